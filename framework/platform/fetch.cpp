#include "framework/platform/fetch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "framework/kesh.h"

extern char **environ;

void kesh_create_osx_launch_html_string(const char *url, char *out, size_t size)
{
    static const char *const hex = "0123456789abcdef";
    if (size < 16) {
        if (size > 0) out[0] = 0;
        return;
    }
    size_t n = (size_t)snprintf(out, size, "xdg-open \"");
    size_t start = n;
    for (const unsigned char *p = (const unsigned char *)url; *p; p++) {
        unsigned char c = *p;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    strchr("&-./:=?_", c) != nullptr;
        size_t need = keep ? 1 : 3;
        if (n + need > size - 4) break;
        if (keep) {
            out[n++] = (char)c;
        } else {
            out[n++] = '%';
            out[n++] = hex[c >> 4];
            out[n++] = hex[c & 15];
        }
    }
    if (n - start < 1022) out[n++] = '"';
    out[n] = 0;
}

// Openers started and not yet reaped.
static pid_t launched[32];
static int launched_count;
static bool reap_at_exit;

int kesh_reap_launched()
{
    int kept = 0;
    for (int i = 0; i < launched_count; i++) {
        int status;
        pid_t r = waitpid(launched[i], &status, WNOHANG);
        if (r == 0) launched[kept++] = launched[i];
    }
    launched_count = kept;
    return kept;
}

static void reap_launched_at_exit() { kesh_reap_launched(); }

int kesh_launch_html(const char *text)
{
    if (!reap_at_exit) {
        atexit(reap_launched_at_exit);
        reap_at_exit = true;
    }
    kesh_reap_launched();

    // The argument as the opener gets it: URLs escaped (the command form's
    // quotes taken off again), anything else as given.
    char arg[1024];
    if (strncmp(text, "http:", 5) == 0 || strncmp(text, "https:", 6) == 0) {
        char command[1024];
        kesh_create_osx_launch_html_string(text, command, sizeof command);
        const char *url = command + strlen("xdg-open \"");
        snprintf(arg, sizeof arg, "%s", url);
        size_t len = strlen(arg);
        if (len > 0 && arg[len - 1] == '"') arg[len - 1] = 0;
    } else {
        snprintf(arg, sizeof arg, "%s", text);
    }
    kesh_debugf("launch: [%s] ", arg);

    char program[] = "xdg-open";
    char *argv[] = {program, arg, nullptr};
    pid_t pid = 0;
    int result = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (result == 0) {
        if (launched_count == (int)(sizeof launched / sizeof launched[0])) {
            // Every slot still runs: wait for the oldest rather than lose it.
            waitpid(launched[0], nullptr, 0);
            memmove(launched, launched + 1, sizeof launched - sizeof launched[0]);
            launched_count--;
        }
        launched[launched_count++] = pid;
    }
    kesh_debugf("result: %d\n", result);
    return result;
}
