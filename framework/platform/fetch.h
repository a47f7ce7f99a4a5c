// Host fetches and the desktop's opener.
//
// A fetch copies an http or https URL into a file, through libcurl (loaded
// at run time by name) or else the wget command, started without a shell.
// The target is replaced only by a whole download: the transfer goes to a
// temporary file beside it that is renamed over it on success. Every
// transfer ends within the framework's timeout setting.
#pragma once

#include "framework/platform/curl_api.h"
#include "framework/platform/thread.h"

#include <cstddef>
#include <cstdio>

// Results of a fetch.
enum {
    KESH_FETCH_DONE = 0,
    KESH_FETCH_REFUSED = 1,     // URL too long or not http(s), target or post file unusable
    KESH_FETCH_NO_HANDLE = 2,   // libcurl made no handle
    KESH_FETCH_FAILED = 3,      // the transfer failed (status 400 or above included)
    KESH_FETCH_SUPERSEDED = 4,  // a newer libcurl fetch took the ring's current slot
};

// One libcurl request: its handle and the file it writes.
struct KeshCurlRequest {
    KeshCurl *curl;
    FILE *file;
};

constexpr int KESH_CURL_REQUESTS = 256;
constexpr int KESH_FETCH_URL_MAX = 256;  // longer URLs are refused

// The loaded library and its five entry points; null until a load succeeds.
extern void *curl_handle;
extern KeshCurlEasyInit dl_curl_easy_init;
extern KeshCurlEasySetopt dl_curl_easy_setopt;
extern KeshCurlEasyPerform dl_curl_easy_perform;
extern KeshCurlEasyCleanup dl_curl_easy_cleanup;
extern KeshCurlEasyStrerror dl_curl_easy_strerror;
// The ring of libcurl requests; curl_req_index is the latest one's slot.
// Both are shared with worker threads and guarded inside the fetch.
extern KeshCurlRequest curl_req[KESH_CURL_REQUESTS];
extern int curl_req_index;
// The latest threaded download (cut to 1023 characters; the worker keeps
// its own whole copies).
extern char remote_file[1024];
extern char local_file[1024];
extern void (*wget_on_load)(const char *path);
extern void (*wget_on_error)(const char *path);
extern KeshThread *download_thread;

// Fetches url into the file at path, posting the bytes of the file at
// post_path when it is not null. Returns a KESH_FETCH_ result; on anything
// but KESH_FETCH_DONE the target is left as it was.
int kesh_wget_ex(const char *url, const char *path, const char *post_path);
// kesh_wget_ex without a post file.
int kesh_wget(const char *url, const char *path);

// Starts kesh_wget_worker on a new thread for url and path and keeps the
// record in download_thread (a record still there is detached and freed
// first; whoever destroys download_thread sets it to null). The worker calls
// on_load(path) after a whole download, nothing when superseded, and
// on_error(path) otherwise, from its own thread. Returns 0, or 1 when no
// thread could be started (nothing is called then).
int kesh_wget_with_callbacks(const char *url, const char *path, void (*on_load)(const char *),
                             void (*on_error)(const char *));
// The threaded download's body: fetches the oldest download handed over by
// kesh_wget_with_callbacks (the globals when none is waiting). Returns 1 when
// superseded, else 0.
int kesh_wget_worker();

// Writes the opener's command line for a URL into out (size bytes): xdg-open,
// a space and the URL in double quotes, every byte but letters, digits and
// & - . / : = ? _ as '%' and two lower-case hex digits. The escaped URL stops
// at size - 4 characters; the closing quote is left off when it reaches 1022.
// Returns 0 when the whole URL went in, 1 when it was cut.
int kesh_create_osx_launch_html_string(const char *url, char *out, size_t size);

// Opens a URL or folder with xdg-open in the background, started directly
// (no shell) with one argument: the URL escaped as above for a text
// beginning with "http:" or "https:" (refused when its command would not
// fit 1024 bytes), else the text itself, which must name an existing folder
// and not begin with '-'. Returns 0 when the opener started, nonzero when
// the text was refused or the opener could not start.
int kesh_launch_html(const char *text);

// Reaps openers that have ended, without waiting. Returns how many still run.
int kesh_reap_launched();
