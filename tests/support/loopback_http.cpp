/*
 * Runs an HTTP/1.1 test server on a loopback port. The constructor binds a port the kernel picks
 * and starts serve() on its own thread. serve() accepts connections until the request count, the
 * time limit or stop() ends it, and hands each connection to a worker thread running answer().
 * answer() reads one request, records it in requests_ under lock_, picks the route whose path
 * matches the target without its query (404 "missing" otherwise), and writes a Connection: close
 * reply, whole or in pieces. stopping_, guarded by lock_ and signalled through stopped_, ends
 * serve(), pending reads and stalled answers; stop() sets it and joins every thread.
 */
#include "tests/support/loopback_http.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int bound_socket(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (sockaddr *)&a, &n) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// The reason phrase for the status line; any unlisted status still gets a non-empty phrase, so the
// line keeps its three parts.
const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The value of a header in a request head, or empty.
std::string header(const std::string &head, const char *name)
{
    size_t at = 0;
    size_t n = std::strlen(name);
    // Matches only right after a CRLF, so the request line is never taken for a header. The name
    // compare ignores case and needs a colon right after the name, so "Content-Length-X:" does not
    // match. Leading spaces of the value are skipped: "\r\nContent-Length:  12\r\n" gives "12".
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (strncasecmp(head.c_str() + at, name, n) == 0 && head.size() > at + n &&
            head[at + n] == ':') {
            size_t start = head.find_first_not_of(' ', at + n + 1);
            size_t end = head.find("\r\n", at);
            return start < end ? head.substr(start, end - start) : "";
        }
    }
    return "";
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE; an error or a zero-byte write gives false.
bool send_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w, n -= (size_t)w;
    }
    return true;
}

}  // namespace

LoopbackHttp::LoopbackHttp(std::vector<LoopbackRoute> routes, int max_requests, int max_seconds)
    : routes_(std::move(routes)), max_requests_(max_requests), max_seconds_(max_seconds)
{
    // These changes affect the whole process and are not undone by the destructor.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY"})
        unsetenv(name);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // When bind or listen fails, no server thread starts and url() gets no answer; stop() still
    // closes the socket.
    listener_ = bound_socket(&port_);
    if (listener_ >= 0 && listen(listener_, 16) == 0)
        server_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp()
{
    stop();
}

std::string LoopbackHttp::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackRequest> LoopbackHttp::requests()
{
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

// stopping_ is set under lock_ so that a waiter in serve() or a stalled answer cannot miss it
// between testing its predicate and sleeping. The server thread is joined before the workers
// because serve() is what adds to workers_. A second call finds nothing joinable and listener_ at
// -1.
void LoopbackHttp::stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (server_.joinable())
        server_.join();
    for (std::thread &t : workers_)
        if (t.joinable())
            t.join();
    if (listener_ >= 0)
        close(listener_);
    listener_ = -1;
}

void LoopbackHttp::serve()
{
    // Polling in 50 ms steps means stopping_, the deadline and the count are checked at least that
    // often. Each accepted connection counts, whether or not it sends a request. With max_requests
    // 1, the second connection is refused.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(max_seconds_);
    int accepted = 0;
    while (!stopping_ && Clock::now() < deadline && accepted < max_requests_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        accepted++;
        workers_.emplace_back([this, client] { answer(client); });
    }
    // Later connections are refused; answers under way go on.
    close(listener_);
    listener_ = -1;
    std::unique_lock<std::mutex> hold(lock_);
    // Without stop(), this returns only when max_seconds_ have passed since serving began.
    stopped_.wait_until(hold, deadline, [this] { return stopping_.load(); });
    // The time is up: stalled answers end too.
    stopping_ = true;
    hold.unlock();
    stopped_.notify_all();
}

void LoopbackHttp::answer(int client)
{
    // Reads until the predicate holds, the peer closes, the server stops or
    // five seconds pass.
    std::string in;
    // One limit covers both the head and the body. read_until gives false when the peer closes or
    // fails; on timeout or stop it gives done() for whatever has arrived.
    Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
    auto read_until = [&](auto done) {
        while (!done() && !stopping_ && Clock::now() < give_up) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char block[4096];
            ssize_t n = recv(client, block, sizeof block, 0);
            if (n <= 0)
                return false;
            in.append(block, (size_t)n);
        }
        return done();
    };
    // A connection without a complete head is closed and is not recorded.
    if (!read_until([&] { return in.find("\r\n\r\n") != std::string::npos; })) {
        close(client);
        return;
    }
    size_t head_end = in.find("\r\n\r\n") + 4;
    // head keeps the CRLF after the last header line, so header() finds where that line ends. For
    // "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", head_end is 28 and head is the first 26 characters.
    std::string head = in.substr(0, head_end - 2);
    LoopbackRequest request;
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    request.method = head.substr(0, sp1);
    request.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    request.head = head;
    // A missing or unparsable Content-Length gives 0, so the body is empty.
    size_t length = std::strtoul(header(head, "Content-Length").c_str(), nullptr, 10);
    // A client that sends this header waits for the interim reply before sending the body; 25 is
    // that reply's length.
    if (strcasecmp(header(head, "Expect").c_str(), "100-continue") == 0)
        send_all(client, "HTTP/1.1 100 Continue\r\n\r\n", 25);
    // A body cut short by close, stop or the time limit is recorded as far as it arrived; bytes
    // past the length are dropped.
    read_until([&] { return in.size() >= head_end + length; });
    request.body = in.substr(head_end, length);
    {
        // The request is recorded before any reply is sent, so requests() shows it even while the
        // answer stalls.
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
    }

    LoopbackRoute missing;
    missing.status = 404;
    missing.body = "missing";
    const LoopbackRoute *route = &missing;
    std::string path = request.target.substr(0, request.target.find('?'));
    // When several routes match, the last one wins. The target is cut at its first '?', so
    // "/list?page=2" uses route "/list".
    for (const LoopbackRoute &r : routes_)
        if (r.path == path)
            route = &r;

    // Content-Length always states the full body, so a stalled answer announces more bytes than it
    // sends.
    std::string out = "HTTP/1.1 " + std::to_string(route->status) + " " + reason(route->status) +
                      "\r\nContent-Length: " + std::to_string(route->body.size()) +
                      "\r\nConnection: close\r\n";
    if (!route->location.empty())
        out += "Location: " + route->location + "\r\n";
    out += "\r\n";
    bool ok = send_all(client, out.data(), out.size());
    // A stalled answer sends its first piece (nothing when it has no pieces)
    // and then holds the connection until the server stops.
    size_t chunk = route->chunk ? route->chunk : route->body.size();
    int pieces = 0;
    for (size_t at = 0; ok && at < route->body.size() && !stopping_; at += chunk) {
        if (route->stall && (pieces == 1 || route->chunk == 0))
            break;
        if (at > 0 && route->chunk_delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(route->chunk_delay_ms));
        ok = send_all(client, route->body.data() + at, std::min(chunk, route->body.size() - at));
        pieces++;
    }
    if (route->stall) {
        std::unique_lock<std::mutex> hold(lock_);
        stopped_.wait(hold, [this] { return stopping_.load(); });
    }
    // Shutting down both directions ends the stream for the client before the descriptor is
    // closed.
    shutdown(client, SHUT_RDWR);
    close(client);
}

// The port is bound and then closed without listening, so connections to it are refused unless
// something binds it meanwhile. Gives 0 when binding fails.
int loopback_closed_port()
{
    int port = 0;
    int fd = bound_socket(&port);
    if (fd >= 0)
        close(fd);
    return port;
}
