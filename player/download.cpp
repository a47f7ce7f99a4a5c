// The download client: requests, the worker thread and the browser's poll.
#include "player/download.h"

#include "cart/png.h"
#include "cart/state.h"
#include "cart/working.h"
#include "console/messages.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/fetch.h"
#include "framework/platform/p_common.h"
#include "framework/stable.h"
#include "framework/string.h"
#include "player/state.h"
#include "player/vantry.h"
#include "player/vantry_data.h"
#include "player/vantry_page.h"
#include "runtime/program.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"

#include <lodepng.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// One download as its worker sees it: its own copies, and its generation.
struct DownloadJob {
    // The worker reads only these copies, never app.download_url or app.download_target, which a
    // later request rewrites.
    std::string url, target;
    int generation;
};

// The lock guards the jobs, the generation and the state's changes; the
// jobs wait for the next worker that starts. Both live for the whole
// process, so that a worker still running at exit finds them: made in
// static storage, never destroyed, and without a block of memory asked
// for before main (where a refusal could not be said).
alignas(std::mutex) unsigned char download_lock_storage[sizeof(std::mutex)];
std::mutex &download_lock = *new (download_lock_storage) std::mutex;
alignas(std::list<DownloadJob>) unsigned char waiting_jobs_storage[sizeof(std::list<DownloadJob>)];
std::list<DownloadJob> &waiting_jobs = *new (waiting_jobs_storage) std::list<DownloadJob>;
// Raised by each new request and each cancel. A worker whose job carries an older number stores no
// state.
int generation;
// Where the requests go (see set_bbs_address).
char bbs_address[256] = {};
bool bbs_address_set = false;
// The item that asked for a purpose-2 .nfo: its list and path.
int nfo_list = -1;
// Matched later by find_item_index, so the item is found even if the cursor has moved since the
// request.
char nfo_path[128];

constexpr int MESSAGE_MS = 1500;

// Worker threads started and not yet ended, cancelled ones included: they
// are detached, and run on until their fetch returns.
std::atomic<int> live_workers{0};

// download_state is read through atomic_ref because the worker thread stores it too. Changes are
// made under download_lock, but several reads here are made without it.
int32_t load_state()
{
    return std::atomic_ref<int32_t>(prun.download_state).load();
}

void store_state(int32_t state)
{
    std::atomic_ref<int32_t>(prun.download_state).store(state);
}

// Every shown caller holds download_lock while the handle is destroyed and cleared.
void release_worker()
{
    kesh_destroy_thread(app.worker);
    app.worker = nullptr;
}

void copy_text(char *field, size_t n, const char *text)
{
    // "%s" keeps text from being read as a format; snprintf cuts to n-1 bytes and always
    // terminates.
    std::snprintf(field, n, "%s", text);
}

// "bbs/" + name in the per-user folder, the folder made first.
void bbs_path(const char *name, char *out)
{
    char folder[1024];
    kesh_prefix_with_appdata_path("bbs", folder);
    kesh_mkdir(folder);
    // A name longer than about 295 characters is cut here rather than overflowing.
    char relative[300];
    std::snprintf(relative, sizeof relative, "bbs/%s", name);
    kesh_prefix_with_appdata_path(relative, out);
}

// The download fails at once, as a refused request does: ends nothing that
// runs.
void refuse_request()
{
    // A running or background download is left alone and only the message shows; otherwise the
    // state goes idle under the lock, as a failed request would leave it.
    int32_t state = load_state();
    if (state == DOWNLOAD_RUNNING || state == DOWNLOAD_BACKGROUND) {
        show_message("download failed", MESSAGE_MS);
        return;
    }
    std::lock_guard<std::mutex> hold(download_lock);
    store_state(DOWNLOAD_IDLE);
    release_worker();
    show_message("download failed", MESSAGE_MS);
    pstate.load_pause_frames = 0;
}

bool valid_lid(const char *lid)
{
    return lid && std::strlen(lid) > 1 && vantry_valid_id(lid);
}

bool ends_with(const char *text, const char *end)
{
    // The n >= m test keeps text + n - m from pointing before the string.
    size_t n = std::strlen(text), m = std::strlen(end);
    return n >= m && !std::strcmp(text + n - m, end);
}

// The list of a page file "temp_NAME.pip.png" (fresh) or
// "temp_NAME__.pip.png" (appended): its number, or -1.
int list_of_page(const char *path, int *append)
{
    const char *name = kesh_get_filename_without_path(path);
    if (std::strncmp(name, "temp_", 5) != 0 || !ends_with(name, ".pip.png"))
        return -1;
    // 5 is the length of "temp_" and 8 the length of ".pip.png". For "temp_games__.pip.png" this
    // gives "games__", then append is set and the name is trimmed to "games".
    std::string short_name(name + 5, std::strlen(name) - 5 - 8);
    *append = short_name.size() > 2 && ends_with(short_name.c_str(), "__");
    if (*append)
        short_name.resize(short_name.size() - 2);
    // Lists 7 down to 1 are searched; list 0 never matches.
    for (int i = 7; i >= 1; i--)
        if (vantry_list[i].short_name && short_name == vantry_list[i].short_name)
            return i;
    return -1;
}

void apply_page(const char *target)
{
    int append = 0;
    int list = list_of_page(target, &append);
    if (list < 0)
        return;
    int result = populate_vantry_list_from_png_file(list, target, append);
    if (result != 0)
        show_message("could not connect to bbs", MESSAGE_MS);
    else if (app.download_permanent[0])
        kesh_copy_file(target, app.download_permanent);
    VantryList &l = vantry_list[list_index];
    if (result == 0 && !append && l.count >= 2)
        l.cursor = 1;
    validate_current_list();
}

}  // namespace

const char *get_bbs_address()
{
    return bbs_address_set ? bbs_address : BBS_ADDRESS;
}

int set_bbs_address(const char *text)
{
    // Empty text passes without the checks, and the stored address becomes empty.
    bool ok = !text[0];
    const char *host = nullptr;
    if (!std::strncmp(text, "https://", 8))
        host = text + 8;
    if (!std::strncmp(text, "http://127.0.0.1:", 17) || !std::strncmp(text, "http://localhost:", 17))
        host = std::strchr(text + 7, ':');
    if (host) {
        const char *p = host;
        if (host[0] != ':') {
            while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                   (*p >= '0' && *p <= '9') || *p == '.' || *p == '-')
                p++;
        }
        bool has_host = p > host || host[0] == ':';
        bool port_ok = true;
        bool loopback = host[0] == ':';
        if (*p == ':') {
            long port = 0;
            int digits = 0;
            // At most six digits are read; a seventh leaves *p non-zero and the address fails. A
            // value above 65535 or a port of 0 fails the range check.
            for (p++; *p >= '0' && *p <= '9' && digits < 6; p++, digits++)
                port = port * 10 + (*p - '0');
            port_ok = digits > 0 && port >= 1 && port <= 65535;
        } else if (loopback) {
            port_ok = false;
        }
        // The length check means copy_text never has to cut an accepted address.
        ok = has_host && port_ok && !*p && std::strlen(text) < sizeof bbs_address;
    }
    if (!ok) {
        kesh_debugf("board address refused (https://HOST[:PORT] or a loopback http address): %s\n",
                    text);
        return 1;
    }
    copy_text(bbs_address, sizeof bbs_address, text);
    bbs_address_set = true;
    return 0;
}

int download_file(const char *url, const char *target, int purpose)
{
    std::lock_guard<std::mutex> hold(download_lock);
    // Any nonzero state refuses the new request and hands that state back to the caller.
    if (load_state() != 0)
        return load_state();
    release_worker();
    // The generation is raised before the job is queued, so a worker still running from an earlier
    // request finds its number stale.
    generation++;
    copy_text(app.download_url, sizeof app.download_url, url);
    copy_text(app.download_target, sizeof app.download_target, target);
    app.download_purpose = purpose;
    app.download_start_ms = kesh_get_time();
    waiting_jobs.push_back({url, target, generation});
    store_state(DOWNLOAD_RUNNING);
    // The count is raised before the thread starts, so the worker's own decrement can never run
    // first. If the thread cannot be made, the job and the count are taken back and the state
    // becomes failed.
    live_workers++;
    app.worker = kesh_create_thread(download_worker);
    if (!app.worker) {
        live_workers--;
        waiting_jobs.pop_back();
        store_state(DOWNLOAD_FAILED);
    }
    return load_state();
}

void download_bbs_cart(const char *lid)
{
    const char *url = get_bbs_cart_url(get_bbs_address(), lid);
    if (!url[0]) {
        refuse_request();
        return;
    }
    // The URL is copied because get_bbs_cart_url returns its static buffer, which a later call
    // would overwrite.
    std::string request = url;
    const char *target = get_bbs_cart_filename(lid);
    if (!target[0]) {
        refuse_request();
        return;
    }
    // The permanent path is cleared only when idle, so a running download keeps its own.
    if (load_state() == 0)
        app.download_permanent[0] = 0;
    download_file(request.c_str(), target, 0);
}

void download_list(const char *short_name, const char *query, int first_index)
{
    // Unlike refuse_request, a busy state or a bad list name here returns with no message.
    if (load_state() != 0 || !vantry_valid_id(short_name))
        return;
    char name[256], target[1024];
    // Index 0 writes the fresh page file; any later index writes the "__" page that list_of_page
    // reads as appended.
    std::snprintf(name, sizeof name, first_index == 0 ? "temp_%s.pip.png" : "temp_%s__.pip.png",
                  short_name);
    bbs_path(name, target);
    app.download_permanent[0] = 0;
    if (first_index == 0) {
        std::snprintf(name, sizeof name, "%s.pip.png", short_name);
        bbs_path(name, app.download_permanent);
    }
    char url[2048];
    std::snprintf(url, sizeof url,
                  "%s/bbs/cpost_lister3.php?max=32&start_index=%d&%s&version=%s%c&cfil=%d",
                  get_bbs_address(), first_index, query, BBS_VERSION, get_platform_char(),
                  (int)prun.vantry_filter);
    download_file(url, target, 0);
}

void download_bbs_nfo(const char *lid, int purpose)
{
    // Purpose 1 asks for the lid without its version. A null lid becomes empty and is refused,
    // since valid_lid needs more than one character.
    std::string asked = purpose == 1 ? strip_lid_version(lid) : (lid ? lid : "");
    if (!valid_lid(asked.c_str())) {
        refuse_request();
        return;
    }
    if (load_state() == 0) {
        std::string target = get_bbs_cart_filename_nfo(asked.c_str());
        if (target.empty()) {   // a name that does not fit: never a file elsewhere
            refuse_request();
            return;
        }
        char url[1024];
        std::snprintf(url, sizeof url, "%s/bbs/cpost_lister3.php?nfo=1&version=%s%c&lid=%s",
                      get_bbs_address(), BBS_VERSION, get_platform_char(), asked.c_str());
        app.download_permanent[0] = 0;
        nfo_list = -1;
        // For purpose 2 the current list and the path of its cursor item are kept for
        // mend_local_bbs_favourite_from_nfo.
        if (purpose == 2) {
            nfo_list = list_index;
            copy_text(nfo_path, sizeof nfo_path,
                      get_vantry_item(list_index, vantry_list[list_index].cursor)->path);
        }
        download_file(url, target.c_str(), purpose);
    }
    // Whatever runs now runs in the background.
    std::lock_guard<std::mutex> hold(download_lock);
    // This also applies to a download that was already running before this call, whose request was
    // not made here.
    if (load_state() == 1)
        store_state(DOWNLOAD_BACKGROUND);
}

int download_worker()
{
    // Counted out as the last thing this thread does.
    struct Leaving {
        ~Leaving() { live_workers--; }
    } leaving;
    DownloadJob job;
    {
        std::lock_guard<std::mutex> hold(download_lock);
        // With no job waiting the thread ends at once, and Leaving still takes it off the count.
        if (waiting_jobs.empty())
            return 0;
        job = waiting_jobs.front();
        waiting_jobs.pop_front();
    }
    // The transfer goes to a file of this worker's own; it replaces the
    // target only when it passes the check, so a failure leaves the earlier
    // file as it was.
    std::string part = job.target + "." + std::to_string(job.generation) + ".part";
    int result = kesh_wget(job.url.c_str(), part.c_str());
    bool ok = result == KESH_FETCH_DONE && check_bbs_file_ok(part.c_str());
    std::lock_guard<std::mutex> hold(download_lock);
    // A cancel or an end raises the generation or sets the state idle, and either one makes the
    // job stale. A stale job's file never replaces the target.
    bool current = job.generation == generation && load_state() != 0;
    if (current && ok && std::rename(part.c_str(), job.target.c_str()) != 0)
        ok = false;
    // The part file is removed in every case; after a successful rename there is nothing left to
    // remove.
    std::remove(part.c_str());
    if (current && result != KESH_FETCH_SUPERSEDED)
        store_state(ok ? DOWNLOAD_DONE : DOWNLOAD_FAILED);
    return 0;
}

int download_workers_alive()
{
    return live_workers.load();
}

void cancel_download(const char *message)
{
    {
        // The running worker's result will never count.
        std::lock_guard<std::mutex> hold(download_lock);
        // The detached worker is not stopped: it runs until its fetch returns and then finds its
        // generation stale.
        generation++;
        store_state(DOWNLOAD_IDLE);
        release_worker();
    }
    if (message)
        show_message(message, MESSAGE_MS);
    pstate.load_pause_frames = 0;
}

void end_download()
{
    std::lock_guard<std::mutex> hold(download_lock);
    // Unlike cancel_download the generation is kept, because this is called after the worker has
    // already stored its result.
    store_state(DOWNLOAD_IDLE);
    release_worker();
}

void update_vantry_download()
{
    int now = kesh_get_time();
    int32_t state = load_state();
    // Only a running download times out: with a timeout of 10 it is cancelled after 10000 ms. A
    // background one never times out here.
    if (state == DOWNLOAD_RUNNING && now - app.download_start_ms > cconfig.timeout * 1000) {
        cancel_download("timeout");
        return;
    }
    // A result is acted on no sooner than 500 ms after the request started.
    if (now < app.download_start_ms + 500)
        return;
    if (state == DOWNLOAD_FAILED) {
        end_download();
        show_message("could not connect to bbs.", MESSAGE_MS);
        return;
    }
    if (state != DOWNLOAD_DONE)
        return;
    end_download();
    const char *target = app.download_target;
    // ".pip" is matched case-sensitively and is tested first; the other kinds are matched
    // case-insensitively.
    if (std::strstr(target, ".pip")) {
        apply_page(target);
    } else if (kesh_strcasestr(target, ".nfo")) {
        if (app.download_purpose == 2)
            mend_local_bbs_favourite_from_nfo(target);
        else if (app.download_purpose == 1)
            check_cart_update_nfo(target);
    } else if (kesh_strcasestr(target, ".vt.png")) {
        PngCartLoad load;
        VoletaCart *cart = load_voleta_cart_png(target, &load);
        if (cart) {
            prepare_loaded_cart(cart, target);
            return;
        }
        static const char *const reasons[] = {
            nullptr, "could not connect to bbs", "could not load", "future version. please update!",
            "cartridge data is corrupted", "wrong size for a voleta cart"};
        // Only statuses 1 to 5 have a message; any other failed status shows nothing.
        int status = load.status;
        if (status >= 1 && status <= 5)
            show_message(reasons[status], MESSAGE_MS);
    }
}

int check_cart_update_nfo(const char *path)
{
    KeshStable *nfo = kesh_load_stable_config(path);
    if (!nfo)
        return 0;
    // The lid is copied into a std::string before kesh_destroy_stable, so later uses read the
    // copy.
    std::string lid = kesh_sts(nfo, "lid", 0);
    kesh_destroy_stable(nfo);
    if (!valid_lid(lid.c_str()))
        return 0;
    std::string cached = get_bbs_cart_filename(lid.c_str());
    // Nothing is done while no cart runs, while a run chain label is set, or when the cached file
    // is already the running cart.
    if (prun.sub_mode == SUB_MODE_NONE || get_run_chain_label() || cached == pcart.cart_file)
        return 0;
    // Another version of the running cart: lids that differ only after "-".
    std::string cached_lid = get_lid_from_filename(cached.c_str());
    std::string running_lid = get_lid_from_filename(pcart.cart_file);
    std::string cached_name = strip_lid_version(cached_lid.c_str());
    std::string running_name = strip_lid_version(running_lid.c_str());
    if (cached_lid == running_lid || cached_name != running_name)
        return 0;
    // Returns 1 and asks for a pause rebuild only when the two lids differ but strip to the same
    // name.
    app.pause_rebuild_request = 1;
    return 1;
}

void mend_local_bbs_favourite_from_nfo(const char *path)
{
    KeshStable *nfo = kesh_load_stable_config(path);
    if (!nfo)
        return;
    // at stays -1 when no list was recorded or the path is no longer in it, and then nothing is
    // changed or saved.
    int at = nfo_list >= 0 ? find_item_index(nfo_list, "", nfo_path) : -1;
    if (valid_lid(kesh_sts(nfo, "lid", 0)) && at >= 0) {
        set_item_from_nfo(get_vantry_item(nfo_list, at), nfo);
        save_vantry_favourites();
    }
    kesh_destroy_stable(nfo);
}

void vantry_update_cartridge_to_newer_version()
{
    KeshStable *nfo = kesh_load_stable_config(app.download_target);
    if (!nfo)
        return;
    VantryItem *item = get_vantry_item(list_index, vantry_list[list_index].cursor);
    if (item != &dummy_vantry_item) {
        // The label pointer is put back after set_item_from_nfo, so the item keeps the label it
        // had.
        KeshBitmap *label = item->label;
        set_item_from_nfo(item, nfo);
        item->label = label;
        if (list_index == VANTRY_FAVOURITES)
            save_vantry_favourites();
    }
    kesh_destroy_stable(nfo);
    // The suspend and the action run even when the cursor is on the dummy item.
    suspend_program();
    action_current_vantry_item();
}

const char *get_bbs_cart_url(const char *address, const char *lid)
{
    // The static buffer is rewritten by each call and stays empty for an invalid lid; callers test
    // url[0].
    static char url[1024];
    url[0] = 0;
    if (valid_lid(lid))
        std::snprintf(url, sizeof url, "%s/bbs/get_cart.php?cat=7&play_src=%d&lid=%s", address,
                      (int)app.play_src, lid);
    return url;
}

int check_bbs_file_ok(const char *path)
{
    FILE *f = kesh_fopen_regular(path, "rb");
    if (!f)
        return 0;
    // A file that opens and is not a .png passes without any further check.
    if (!kesh_strcasestr(path, ".png")) {
        std::fclose(f);
        return 1;
    }
    // The header first: a picture over 1024x1024 is not decoded.
    std::vector<unsigned char> bytes(33);
    bool header = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned e = header ? lodepng_inspect(&w, &h, &state, bytes.data(), bytes.size()) : 1;
    lodepng_state_cleanup(&state);
    if (e || w > 1024 || h > 1024) {
        std::fclose(f);
        return 0;
    }
    unsigned char block[65536];
    size_t n;
    // The buffer stops growing once it holds 64 MiB, so only the first part of a larger file is
    // decoded.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0 && bytes.size() < (64u << 20))
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    unsigned char *rgba = nullptr;
    // A full decode to RGBA is the test; the pixels are freed at once and only the error code
    // counts.
    e = lodepng_decode32(&rgba, &w, &h, bytes.data(), bytes.size());
    std::free(rgba);
    return e == 0;
}

void dl_on_load(const char *path)
{
    bool ok = check_bbs_file_ok(path);
    std::lock_guard<std::mutex> hold(download_lock);
    // A state already set idle by a cancel or an end is left as it is.
    if (load_state() != 0)
        store_state(ok ? DOWNLOAD_DONE : DOWNLOAD_FAILED);
}

void dl_on_error(const char *)
{
    std::lock_guard<std::mutex> hold(download_lock);
    if (load_state() != 0)
        store_state(DOWNLOAD_FAILED);
}
