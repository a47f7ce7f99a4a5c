// A small HTTP server on 127.0.0.1 for tests of the download clients. It
// serves a route table the test gives, records every request, and stops by
// itself after a set number of requests or seconds, and at destruction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One route: the answer to requests for a path (without the query).
struct LoopbackRoute {
    std::string path;
    int status = 200;
    std::string body;
    std::string location;   // a Location header for redirects, when not empty
    size_t chunk = 0;       // the body goes out in pieces of this size (0: whole)
    int chunk_delay_ms = 0; // pause before each piece after the first
    bool stall = false;     // after the first piece nothing more is sent
};

// One request as the server read it.
struct LoopbackRequest {
    std::string method;
    std::string target;  // path with query
    std::string head;    // the request line and headers
    std::string body;
};

class LoopbackHttp {
public:
    // Serves routes: after max_requests connections further ones are
    // refused, and after max_seconds everything stops, stalled answers
    // included. Clears the proxy variables of this process (both letter
    // cases) and sets no_proxy, so nothing leaves 127.0.0.1.
    explicit LoopbackHttp(std::vector<LoopbackRoute> routes, int max_requests = 100,
                          int max_seconds = 60);
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp &) = delete;
    LoopbackHttp &operator=(const LoopbackHttp &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path
    std::string url(const std::string &path) const;
    // The requests read so far.
    std::vector<LoopbackRequest> requests();
    // Stops serving: stalled answers end and every connection closes.
    void stop();

private:
    void serve();
    void answer(int client);

    std::vector<LoopbackRoute> routes_;
    int max_requests_;
    int max_seconds_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable stopped_;
    std::vector<LoopbackRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread server_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
int loopback_closed_port();
