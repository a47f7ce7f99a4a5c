// Folder watches through inotify.
#include "framework/platform/folder_watch.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr uint32_t WATCHED = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t WATCH_ENDS = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

int notify_fd = -1;
// Each watched folder with its watch; one watch may serve two spellings of
// a folder (a link and its target).
std::vector<std::pair<int, std::string>> watches;

void end_all()
{
    if (notify_fd >= 0)
        close(notify_fd);
    notify_fd = -1;
    watches.clear();
}

// Ends watch wd, its folders noted as lost.
void end_watch(int wd, KeshFolderChanges &changes)
{
    for (size_t i = 0; i < watches.size();) {
        if (watches[i].first == wd) {
            changes.lost.push_back(std::move(watches[i].second));
            watches.erase(watches.begin() + (long)i);
        } else {
            i++;
        }
    }
    inotify_rm_watch(notify_fd, wd);  // already ended by the host: harmless
}

// Reads every event waiting; false when events were missed.
bool read_events(KeshFolderChanges &changes)
{
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = read(notify_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        for (ssize_t at = 0; at < n;) {
            const inotify_event *e = (const inotify_event *)(buffer + at);
            at += (ssize_t)(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW)
                return false;
            if (e->mask & WATCH_ENDS) {
                end_watch(e->wd, changes);
            } else if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) && e->len > 0) {
                for (const auto &[wd, folder] : watches)
                    if (wd == e->wd)
                        changes.gone.push_back(folder + "/" + e->name);
            }
        }
    }
}

}  // namespace

int kesh_watch_folder(const std::string &folder)
{
    for (const auto &w : watches)
        if (w.second == folder)
            return 0;
    if (notify_fd < 0 && (notify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0)
        return 1;
    int wd = inotify_add_watch(notify_fd, folder.c_str(), WATCHED);
    if (wd < 0)
        return 1;
    try {
        watches.emplace_back(wd, folder);
    } catch (const std::bad_alloc &) {
        // Not noted: a watch no other folder shares ends.
        bool shared = false;
        for (const auto &w : watches)
            shared = shared || w.first == wd;
        if (!shared)
            inotify_rm_watch(notify_fd, wd);
        return 1;
    }
    return 0;
}

KeshFolderChanges kesh_folder_changes()
{
    KeshFolderChanges changes;
    if (notify_fd < 0)
        return changes;
    bool whole = false;
    try {
        whole = read_events(changes);
    } catch (const std::bad_alloc &) {
    }
    if (!whole) {
        // What was missed is not known: every folder is lost.
        changes.gone.clear();
        changes.lost.clear();
        changes.all_lost = true;
        end_all();
    }
    return changes;
}

void kesh_unwatch_folders()
{
    end_all();
}
