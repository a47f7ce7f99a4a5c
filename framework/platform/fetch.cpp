#include "framework/platform/fetch.h"

#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/video_sdl.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

void *curl_handle;
KeshCurlEasyInit dl_curl_easy_init;
KeshCurlEasySetopt dl_curl_easy_setopt;
KeshCurlEasyPerform dl_curl_easy_perform;
KeshCurlEasyCleanup dl_curl_easy_cleanup;
KeshCurlEasyStrerror dl_curl_easy_strerror;
KeshCurlRequest curl_req[KESH_CURL_REQUESTS];
int curl_req_index;
char remote_file[1024];
char local_file[1024];
void (*wget_on_load)(const char *path);
void (*wget_on_error)(const char *path);
KeshThread *download_thread;

namespace {

// Guards the library, the ring, curl_req_index and the threaded download's
// globals and hand-over queue.
std::mutex fetch_lock;

// A threaded download as handed to its worker.
struct DownloadJob {
    std::string url, path;
    void (*on_load)(const char *);
    void (*on_error)(const char *);
    int id;
};
// A list: unlike a deque, it asks for no memory before main.
std::list<DownloadJob> waiting_jobs;
int last_job_id;

bool is_http_url(const char *url)
{
    return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

// Writes one URL byte as it is kept, or as '%' and two lower-case hex
// digits. lower: capitals are lowered and kept. Returns the bytes written.
int escape_url_byte(unsigned char c, bool lower, char *out)
{
    static const char hex[] = "0123456789abcdef";
    if (lower && c >= 'A' && c <= 'Z')
        c = (unsigned char)(c - 'A' + 'a');
    bool keep = (c >= 'a' && c <= 'z') || (!lower && c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || (c != 0 && std::strchr("&-./:=?_", c));
    if (keep) {
        out[0] = (char)c;
        return 1;
    }
    out[0] = '%';
    out[1] = hex[c >> 4];
    out[2] = hex[c & 15];
    return 3;
}

// The whole content of a file; false when it cannot be read.
bool read_whole_file(const char *path, std::string &out)
{
    FILE *f = kesh_fopen_regular(path, "rb");
    if (!f)
        return false;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        out.append(block, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The download time-out in seconds (the timeout setting, 1 to 240).
int fetch_seconds()
{
    int s = cconfig.timeout;
    return s < 1 ? 1 : s > 240 ? 240 : s;
}

// Loads libcurl and resolves its entry points, unless loaded already.
// Called under fetch_lock. False when it cannot be loaded; the next fetch
// tries again.
bool load_curl()
{
    if (curl_handle)
        return true;
    void *lib = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
    if (lib)
        kesh_debug("found libcurl.so\n");
    for (int version = 3; !lib && version <= 8; version++) {
        char name[32];
        std::snprintf(name, sizeof name, "libcurl.so.%d", version);
        lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (lib)
            kesh_debugf("found %s\n", name);
    }
    if (!lib) {
        kesh_debug("failed to find libcurl.so -> dropping down to wget\n");
        return false;
    }
    static const char *const names[5] = {"curl_easy_init", "curl_easy_setopt", "curl_easy_perform",
                                         "curl_easy_cleanup", "curl_easy_strerror"};
    void *entry[5];
    bool missing = false;
    for (int i = 0; i < 5; i++) {
        dlerror();
        entry[i] = dlsym(lib, names[i]);
        if (!entry[i]) {
            const char *why = dlerror();
            kesh_debugf("libcurl loading error (%d): %s\n", i + 1, why ? why : "");
            missing = true;
        }
    }
    if (missing) {
        dlclose(lib);
        return false;
    }
    dl_curl_easy_init = (KeshCurlEasyInit)entry[0];
    dl_curl_easy_setopt = (KeshCurlEasySetopt)entry[1];
    dl_curl_easy_perform = (KeshCurlEasyPerform)entry[2];
    dl_curl_easy_cleanup = (KeshCurlEasyCleanup)entry[3];
    dl_curl_easy_strerror = (KeshCurlEasyStrerror)entry[4];
    curl_handle = lib;
    return true;
}

// libcurl's write function: a block is written only while the request's
// file is the ring's current one. An overtaken request gets 0, which ends
// its transfer.
size_t write_block(char *data, size_t size, size_t count, void *user)
{
    FILE *file = (FILE *)user;
    {
        std::lock_guard<std::mutex> hold(fetch_lock);
        if (curl_req[curl_req_index].file != file)
            return 0;
    }
    return std::fwrite(data, size, count, file) * size;
}

// Limits the request, and its redirects, to http and https; an https URL
// is redirected to https only. False when the library takes neither form.
bool limit_protocols(KeshCurl *curl, bool https)
{
    const char *redirects = https ? "https" : "http,https";
    long redirect_mask = https ? KESH_CURLPROTO_HTTPS : KESH_CURLPROTO_HTTP | KESH_CURLPROTO_HTTPS;
    bool ok = dl_curl_easy_setopt(curl, KESH_CURLOPT_PROTOCOLS_STR, "http,https") == 0 ||
              dl_curl_easy_setopt(curl, KESH_CURLOPT_PROTOCOLS,
                                  KESH_CURLPROTO_HTTP | KESH_CURLPROTO_HTTPS) == 0;
    return ok && (dl_curl_easy_setopt(curl, KESH_CURLOPT_REDIR_PROTOCOLS_STR, redirects) == 0 ||
                  dl_curl_easy_setopt(curl, KESH_CURLOPT_REDIR_PROTOCOLS, redirect_mask) == 0);
}

// One transfer through libcurl into file. post: the request body, or null.
int fetch_with_curl(const char *url, FILE *file, const std::string *post)
{
    int slot;
    KeshCurl *curl;
    {
        std::lock_guard<std::mutex> hold(fetch_lock);
        slot = (curl_req_index + 1) % KESH_CURL_REQUESTS;
        curl_req_index = slot;
        curl_req[slot] = KeshCurlRequest{};
        curl = dl_curl_easy_init();
        if (!curl)
            return KESH_FETCH_NO_HANDLE;
        curl_req[slot] = KeshCurlRequest{curl, file};
    }
    long seconds = fetch_seconds();
    dl_curl_easy_setopt(curl, KESH_CURLOPT_URL, url);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_FOLLOWLOCATION, 1L);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_MAXREDIRS, 20L);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_NOPROGRESS, 1L);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_FAILONERROR, 1L);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_NOSIGNAL, 1L);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_CONNECTTIMEOUT, seconds);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_TIMEOUT, seconds);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_WRITEFUNCTION, (KeshCurlWrite)write_block);
    dl_curl_easy_setopt(curl, KESH_CURLOPT_WRITEDATA, (void *)file);
    if (post) {
        dl_curl_easy_setopt(curl, KESH_CURLOPT_POSTFIELDSIZE, (long)post->size());
        dl_curl_easy_setopt(curl, KESH_CURLOPT_POSTFIELDS, post->data());
    }
    int result = KESH_FETCH_DONE;
    if (!limit_protocols(curl, std::strncmp(url, "https:", 6) == 0)) {
        kesh_debug("curl: cannot limit the protocols\n");
        result = KESH_FETCH_FAILED;
    } else {
        KeshCurlCode code = dl_curl_easy_perform(curl);
        if (code != 0) {
            kesh_debugf("curl_easy_perform() failed:\n%s\n", dl_curl_easy_strerror(code));
            result = KESH_FETCH_FAILED;
        }
    }
    dl_curl_easy_cleanup(curl);
    std::lock_guard<std::mutex> hold(fetch_lock);
    bool overtaken = curl_req[curl_req_index].file != file;
    if (curl_req[slot].file == file)
        curl_req[slot] = KeshCurlRequest{};
    return overtaken ? KESH_FETCH_SUPERSEDED : result;
}

// One transfer through the wget command into the file at temp, waiting for
// it by pid and killing it at the time-out.
int fetch_with_wget(const char *url, const char *temp, const char *post_path)
{
    std::string post_arg = post_path ? std::string("--post-file=") + post_path : "";
    std::vector<const char *> args = {"wget", "-q", "-O", temp};
    if (post_path)
        args.push_back(post_arg.c_str());
    args.push_back("--");
    args.push_back(url);
    args.push_back(nullptr);

    // Standard output carries a headless run's output: the command gets
    // /dev/null for it and for its input.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int failed = posix_spawnp(&pid, "wget", &actions, nullptr, (char *const *)args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        kesh_debugf("wget could not start: %s\n", std::strerror(failed));
        return KESH_FETCH_FAILED;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(fetch_seconds());
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            kesh_debugf("wget lost: %s\n", std::strerror(errno));
            return KESH_FETCH_FAILED;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            kesh_debug("wget timed out\n");
            return KESH_FETCH_FAILED;
        }
        usleep(10000);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return KESH_FETCH_DONE;
    kesh_debugf("wget failed: %s %d\n", WIFEXITED(status) ? "status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return KESH_FETCH_FAILED;
}

// Whether this fetch goes through libcurl (loading it when needed).
bool use_curl()
{
    if (kesh_platform_rpi)
        return false;
    std::lock_guard<std::mutex> hold(fetch_lock);
    if (cconfig.use_wget && !curl_handle)
        return false;
    return load_curl();
}

}  // namespace

int kesh_wget_ex(const char *url, const char *path, const char *post_path)
{
    if (std::strlen(url) > KESH_FETCH_URL_MAX)
        return KESH_FETCH_REFUSED;
    if (!is_http_url(url)) {
        kesh_debug("fetch refused: not an http or https URL\n");
        return KESH_FETCH_REFUSED;
    }
    char escaped[3 * KESH_FETCH_URL_MAX + 1];
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)url; *p; p++)
        n += escape_url_byte(*p, true, escaped + n);
    escaped[n] = 0;

    std::string post;
    if (post_path && !read_whole_file(post_path, post)) {
        kesh_debug("fetch refused: cannot read the post file\n");
        return KESH_FETCH_REFUSED;
    }
    // The transfer goes to a temporary file beside the target.
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        kesh_debug("fetch refused: cannot write beside the target\n");
        return KESH_FETCH_REFUSED;
    }
    fchmod(fd, 0644);
    int result;
    if (use_curl()) {
        FILE *file = fdopen(fd, "wb");
        if (!file) {
            close(fd);
            result = KESH_FETCH_REFUSED;
        } else {
            result = fetch_with_curl(escaped, file, post_path ? &post : nullptr);
            if (std::fclose(file) != 0 && result == KESH_FETCH_DONE)
                result = KESH_FETCH_FAILED;
        }
    } else {
        close(fd);
        result = fetch_with_wget(escaped, temp.c_str(), post_path);
    }
    if (result == KESH_FETCH_DONE && std::rename(temp.c_str(), path) != 0)
        result = KESH_FETCH_REFUSED;
    if (result != KESH_FETCH_DONE)
        unlink(temp.c_str());
    return result;
}

int kesh_wget(const char *url, const char *path)
{
    return kesh_wget_ex(url, path, nullptr);
}

int kesh_wget_with_callbacks(const char *url, const char *path, void (*on_load)(const char *),
                             void (*on_error)(const char *))
{
    KeshThread *previous;
    int id;
    {
        std::lock_guard<std::mutex> hold(fetch_lock);
        std::snprintf(remote_file, sizeof remote_file, "%s", url);
        std::snprintf(local_file, sizeof local_file, "%s", path);
        wget_on_load = on_load;
        wget_on_error = on_error;
        id = ++last_job_id;
        waiting_jobs.push_back(DownloadJob{url, path, on_load, on_error, id});
        previous = download_thread;
        download_thread = nullptr;
    }
    kesh_destroy_thread(previous);
    KeshThread *thread = kesh_create_thread(kesh_wget_worker);
    std::lock_guard<std::mutex> hold(fetch_lock);
    if (!thread) {
        // Nothing will take the job: it goes.
        for (auto it = waiting_jobs.begin(); it != waiting_jobs.end(); ++it)
            if (it->id == id) {
                waiting_jobs.erase(it);
                break;
            }
        kesh_debug("download thread could not start\n");
        return 1;
    }
    download_thread = thread;
    return 0;
}

int kesh_wget_worker()
{
    DownloadJob job;
    {
        std::lock_guard<std::mutex> hold(fetch_lock);
        if (!waiting_jobs.empty()) {
            job = waiting_jobs.front();
            waiting_jobs.pop_front();
        } else {
            job = DownloadJob{remote_file, local_file, wget_on_load, wget_on_error, 0};
        }
    }
    // A URL or path that did not fit the 1023-character buffers is not cut:
    // a cut path names another file.
    int result = KESH_FETCH_REFUSED;
    if (job.url.size() <= KESH_FETCH_URL_MAX && job.path.size() < sizeof local_file)
        result = kesh_wget(job.url.c_str(), job.path.c_str());
    if (result == KESH_FETCH_SUPERSEDED)
        return 1;
    void (*call)(const char *) = result == KESH_FETCH_DONE ? job.on_load : job.on_error;
    if (call)
        call(job.path.c_str());
    return 0;
}

// ---- the desktop's opener ----

int kesh_create_osx_launch_html_string(const char *url, char *out, size_t size)
{
    if (size < 16) {
        if (size > 0)
            out[0] = 0;
        return url[0] != 0;
    }
    size_t n = (size_t)std::snprintf(out, size, "xdg-open \"");
    size_t start = n;
    const unsigned char *p = (const unsigned char *)url;
    for (; *p; p++) {
        char form[3];
        int need = escape_url_byte(*p, false, form);
        if (n + need > size - 4)
            break;
        std::memcpy(out + n, form, need);
        n += need;
    }
    if (n - start < 1022)
        out[n++] = '"';
    out[n] = 0;
    return *p != 0;
}

namespace {

// Openers started and not yet reaped, under launch_lock.
std::mutex launch_lock;
pid_t launched[32];
int launched_count;
bool reap_at_exit;

void reap_launched_at_exit()
{
    kesh_reap_launched();
}

}  // namespace

int kesh_reap_launched()
{
    std::lock_guard<std::mutex> hold(launch_lock);
    int kept = 0;
    for (int i = 0; i < launched_count; i++) {
        int status;
        if (waitpid(launched[i], &status, WNOHANG) == 0)
            launched[kept++] = launched[i];
    }
    launched_count = kept;
    return kept;
}

namespace {

// Whether a folder of PATH holds an executable NAME. posix_spawnp reports
// a missing program only where the C library sees the child's failed exec,
// which qemu-user hides, so the opener is looked up first.
bool on_path(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string file = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

int kesh_launch_html(const char *text)
{
    {
        std::lock_guard<std::mutex> hold(launch_lock);
        if (!reap_at_exit) {
            std::atexit(reap_launched_at_exit);
            reap_at_exit = true;
        }
    }
    kesh_reap_launched();

    // The opener's one argument: a URL escaped (the command's quotes taken
    // off again), else a folder as given. The command text is for the log.
    char command[1024];
    char url[1024];
    const char *arg = text;
    if (std::strncmp(text, "http:", 5) == 0 || std::strncmp(text, "https:", 6) == 0) {
        if (kesh_create_osx_launch_html_string(text, command, sizeof command) != 0) {
            kesh_debug("launch refused: the URL is too long\n");
            return 1;
        }
        std::snprintf(url, sizeof url, "%s", command + std::strlen("xdg-open \""));
        url[std::strlen(url) - 1] = 0;
        arg = url;
    } else {
        // Only a folder: the opener would run a file.
        struct stat st;
        if (text[0] == '-' || stat(text, &st) != 0 || !S_ISDIR(st.st_mode)) {
            kesh_debugf("launch refused: [%s] is not a folder\n", text);
            return 1;
        }
        std::snprintf(command, sizeof command, "xdg-open \"%s\"", text);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-open";
    char *argv[] = {program, (char *)arg, nullptr};
    pid_t pid = 0;
    int result = on_path(program) ? posix_spawnp(&pid, program, &actions, nullptr, argv, environ)
                                  : ENOENT;
    posix_spawn_file_actions_destroy(&actions);
    if (result == 0) {
        std::lock_guard<std::mutex> hold(launch_lock);
        if (launched_count == (int)(sizeof launched / sizeof launched[0])) {
            // Every slot still runs: wait for the oldest rather than lose it.
            waitpid(launched[0], nullptr, 0);
            std::memmove(launched, launched + 1, sizeof launched - sizeof launched[0]);
            launched_count--;
        }
        launched[launched_count++] = pid;
    }
    kesh_debugf("launch: [%s] result: %d\n", command, result);
    return result;
}
