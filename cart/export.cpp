// The binary exporter: arguments, the data pod and the platform folders.
#include "cart/export.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

#include "cart/export_icon.h"
#include "cart/files.h"
#include "cart/image.h"
#include "cart/paths.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/zip.h"
#include "console/console_print.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/filename.h"
#include "framework/image.h"
#include "framework/mem.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/pod_file.h"
#include "record/cart.h"
#include "record/disk.h"

// The one argument record: extract_parameters clears and refills it on each call and returns a
// pointer to it, so a later call replaces what an earlier caller was given.
ParamList param_list0;

namespace {

// Names after the 31st are dropped without a message.
constexpr int MAX_NAMES = 31;
// The loaded cart plus up to 15 further names, checked in check_arguments against name_count.
constexpr int MAX_CARTS = 16;
// Text of -p and -e is cut to 127 characters, and names to 1023, by copy_cut.
constexpr int OPTION_TEXT_MAX = 127;
constexpr int NAME_MAX_CHARS = 1023;
constexpr int STREAM_NAME_MAX = 63;
constexpr int TEMPLATES_ITEM = 7;
constexpr int GUI_ICON_ITEM = 6;
constexpr int GUI_STRINGS_ITEM = 4;
constexpr int GUI_TITLE_LINE = 2;

// Template items: the players and their files.
enum {
    // Slots in the templates pod; slot 4 is not read by this exporter.
    TEMPLATE_WINDOWS = 0,
    TEMPLATE_SDL2_DLL = 1,
    TEMPLATE_LINUX = 2,
    TEMPLATE_MACOS = 3,
    TEMPLATE_FRAMEWORK = 5,
    TEMPLATE_RASPI = 6,
    TEMPLATE_RASPI_DYN = 7,
    TEMPLATE_RASPI_64 = 8,
};

// Copies at most max characters and then a zero, so out must hold max + 1 bytes; a 100-character
// name with max 63 keeps 63 characters and puts the zero at out[63].
void copy_cut(char *out, const std::string &text, int max)
{
    size_t n = std::min(text.size(), (size_t)max);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// A decimal number at the start of the text, 0 when there is none; clamped
// to 32 bits.
int32_t option_value(const std::string &text)
{
    // strtoll stops at the first non-digit: "12abc" gives 12, "abc" gives 0, and "-5000000000" is
    // clamped to INT32_MIN.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return (int32_t)std::clamp<long long>(v, INT32_MIN, INT32_MAX);
}

void print_line(const std::string &text, int colour = 6)
{
    voleta_print_col(text.c_str(), colour);
}

// Only the file name is printed, without its folder.
void print_could_not_write(const std::string &path)
{
    print_line("could not write " + std::string(kesh_get_filename_without_path(path.c_str())));
}

KeshStream *template_item(KeshPod *templates, int slot)
{
    return (KeshStream *)cpod_get_item(templates, slot, KESH_ITEM_FILE);
}

// The runtime templates: the pod in data-file item 7, or null.
KeshPod *load_runtime_templates()
{
    // The position is rewound before loading so the pod is read from its start, and again
    // afterwards so the data-file item is left as it was found for later readers.
    KeshStream *s = (KeshStream *)cpod_get_item(pcart.data_pod, TEMPLATES_ITEM, KESH_ITEM_FILE);
    if (!s || s->kind != KESH_STREAM_MEMORY)
        return nullptr;
    s->pos = 0;
    KeshPod *pod = kesh_load_pod_file(nullptr, s);
    s->pos = 0;
    return pod;
}

// Replaces line n of a file item's text (adding empty lines before it when
// the text is shorter).
void set_pod_text_line(KeshPod *pod, int slot, int line, const char *text)
{
    // A missing or non-memory item leaves the pod unchanged.
    KeshStream *s = (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE);
    if (!s || s->kind != KESH_STREAM_MEMORY)
        return;
    std::string old((const char *)s->data, (size_t)std::max(s->size, 0));
    std::string out;
    size_t at = 0;
    for (int i = 0; i < line; i++) {
        size_t end = old.find('\n', at);
        if (end == std::string::npos) {
            out += old.substr(at) + "\n";
            at = old.size();
        } else {
            out += old.substr(at, end + 1 - at);
            at = end + 1;
        }
    }
    out += text;
    size_t end = at < old.size() ? old.find('\n', at) : std::string::npos;
    if (end != std::string::npos)
        out += old.substr(end);
    KeshStream *fresh = kesh_create_buffer((int)out.size() + 1);
    // When the new buffer cannot be built, the old item stays in place.
    if (!fresh || !cbuffer_add_data(fresh, out.data(), (int)out.size())) {
        kesh_fclose(fresh);
        return;
    }
    std::memcpy(fresh->name, s->name, sizeof fresh->name);
    fresh->pos = 0;
    // The slot points at the new stream before the old one is closed, so the pod never holds a
    // closed stream.
    pod->items[slot] = fresh;
    kesh_fclose(s);
}

// A file item of a new owned buffer named name (cut to 63 characters).
KeshStream *add_file_item(KeshPod *pod, const char *name)
{
    KeshStream *s = kesh_create_buffer(4);
    if (!s)
        return nullptr;
    if (name)
        copy_cut(s->name, name, STREAM_NAME_MAX);
    // A negative result means the pod refused the item; the stream is closed here and null
    // returned.
    if (cpod_add_item(pod, KESH_ITEM_FILE, s) < 0) {
        kesh_fclose(s);
        return nullptr;
    }
    return s;
}

// A pod saved as a pod file into a new file item, with compressed chunks.
bool add_pod_item(KeshPod *pod, KeshPod *source)
{
    // The item is added before the source is checked, so a null source still leaves an empty item
    // in the pod and returns false.
    KeshStream *s = add_file_item(pod, nullptr);
    if (!s || !source)
        return false;
    // The global compression flag is forced on for this one save and restored afterwards, so other
    // pod saves keep the configured setting.
    int compress = cconfig.compress_pod_chunks;
    cconfig.compress_pod_chunks = 1;
    int failed = kesh_save_pod_file(nullptr, source, s);
    cconfig.compress_pod_chunks = compress;
    s->pos = 0;
    return failed == 0;
}

// The loaded cart's file name without folder and without a final ".png".
std::string head_cart_name()
{
    // "games/jump.PNG" gives "jump"; "jump.p8" is left as it is, since only ".png" in any case is
    // removed.
    std::string name = kesh_get_filename_without_path(pcart.cart_file);
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".png") == 0)
        name.resize(name.size() - 4);
    return name;
}

// Writes a template item as a player: mode 0775.
int save_player(const std::string &path, KeshStream *stream)
{
    // A failed write returns 1 without touching the mode; a mode that cannot be set is ignored
    // through ec, so it still counts as success.
    if (save_binary_file(path.c_str(), stream))
        return 1;
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms(0775),
                                 std::filesystem::perm_options::replace, ec);
    return 0;
}

int make_folder(const std::string &path)
{
    // A folder that already exists counts as success.
    if (kesh_mkdir(path.c_str()) == 0 || kesh_directory_exists(path.c_str()))
        return 0;
    print_could_not_write(path);
    return 1;
}

int save_png_icon(const std::string &path, KeshBitmap *icon)
{
    if (kesh_save_png(path.c_str(), icon) == 0)
        return 0;
    print_could_not_write(path);
    return 1;
}

// What every platform writes: its data pod, its players and its icon.
struct ExportJob {
    std::string out;   // the export folder
    std::string shown; // its name, as printed
    std::string name;  // the game's name
    // Not owned by the job: export_bin destroys the templates, dat stream and any icon it created.
    KeshPod *templates;
    KeshStream *dat;   // the data pod, saved
    KeshBitmap *icon;
    const ParamList *params;
};

// Creates a platform folder, prints it and copies the extra file into it.
int start_platform(const ExportJob &job, const std::string &sub)
{
    // A folder failure is counted but does not stop the platform; the extra file named by -e goes
    // into the same folder.
    int failures = make_folder(job.out + "/" + sub);
    print_line(job.shown + "/" + sub, 14);
    show_voleta_screen();
    if (job.params->e_text[0])
        failures += save_extras((job.out + "/" + sub).c_str(), job.params->e_text);
    return failures;
}

int export_windows(const ExportJob &job)
{
    int failures = start_platform(job, "windows");
    std::string dir = job.out + "/windows/";
    failures += save_binary_file((dir + "data.pod").c_str(), job.dat);
    KeshStream *player = template_item(job.templates, TEMPLATE_WINDOWS);
    KeshStream *copy = nullptr;
    // The player is copied into a new buffer so inject_windows_icon never changes the template;
    // when no buffer can be created, the template is written without the icon.
    if (player && player->kind == KESH_STREAM_MEMORY) {
        copy = kesh_create_buffer(std::max(player->size, 4));
        if (copy && cbuffer_add_data(copy, player->data, player->size))
            inject_windows_icon(job.icon, copy);
    }
    failures += save_player(dir + job.name + ".exe", copy ? copy : player);
    kesh_fclose(copy);
    failures += save_binary_file((dir + "SDL2.dll").c_str(), template_item(job.templates, TEMPLATE_SDL2_DLL));
    return failures;
}

int export_linux(const ExportJob &job)
{
    int failures = start_platform(job, "linux");
    std::string dir = job.out + "/linux/";
    failures += save_binary_file((dir + "data.pod").c_str(), job.dat);
    failures += save_player(dir + job.name, template_item(job.templates, TEMPLATE_LINUX));
    failures += save_png_icon(dir + job.name + ".png", job.icon);
    return failures;
}

int export_macos(const ExportJob &job)
{
    std::string app = job.name + ".app";
    int failures = start_platform(job, app);
    std::string contents = job.out + "/" + app + "/Contents";
    std::string framework = contents + "/Frameworks/SDL2.framework";
    // Listed parents first, so each folder's parent has been made before it.
    for (const std::string &sub : {contents, contents + "/MacOS", contents + "/Resources",
                                   contents + "/Frameworks", framework, framework + "/Versions",
                                   framework + "/Versions/A"})
        failures += make_folder(sub);
    failures += save_binary_file((contents + "/MacOS/data.pod").c_str(), job.dat);
    failures += save_player(contents + "/MacOS/" + job.name, template_item(job.templates, TEMPLATE_MACOS));
    std::string icns = contents + "/Resources/" + job.name + ".icns";
    // save_icns and create_plist_file print nothing themselves, so the failure is printed and
    // counted here.
    if (save_icns(job.icon, icns.c_str())) {
        print_could_not_write(icns);
        failures++;
    }
    KeshStream *pod = template_item(job.templates, TEMPLATE_FRAMEWORK);
    // The framework is written only when slot 5 is a memory stream; otherwise it is skipped
    // without counting a failure.
    if (pod && pod->kind == KESH_STREAM_MEMORY)
        failures += save_osx_framework((framework + "/").c_str(), pod);
    std::string plist = contents + "/Info.plist";
    if (create_plist_file(plist.c_str(), job.name.c_str())) {
        print_could_not_write(plist);
        failures++;
    }
    return failures;
}

int export_raspi(const ExportJob &job)
{
    int failures = start_platform(job, "raspi");
    std::string dir = job.out + "/raspi/";
    failures += save_binary_file((dir + "data.pod").c_str(), job.dat);
    failures += save_player(dir + job.name, template_item(job.templates, TEMPLATE_RASPI));
    // Three players side by side: the name alone, "_dyn" and "_64".
    failures += save_player(dir + job.name + "_dyn", template_item(job.templates, TEMPLATE_RASPI_DYN));
    failures += save_player(dir + job.name + "_64", template_item(job.templates, TEMPLATE_RASPI_64));
    failures += save_png_icon(dir + job.name + ".png", job.icon);
    return failures;
}

int export_archive(const ExportJob &job, const std::string &archive, const std::string &folder,
                   const std::string &prefix)
{
    print_line(archive, 12);
    // Zips the folder the platform step already wrote, with entries under prefix such as
    // "jump_windows/", so it must run after that platform's export.
    int failed = generate_zip_file((job.out + "/" + archive).c_str(), (job.out + "/" + folder).c_str(),
                                   prefix.c_str());
    show_voleta_screen();
    return failed;
}

// The checks of the arguments, in order: 0 when the export may go on.
int check_arguments(const ParamList *p)
{
    // The first name is the output path; without it nothing can be written.
    if (p->name_count == 0) {
        print_line("no output file");
        return 1;
    }
    VoletaCart *cart = pitem[0].cart;
    // An option not given stays -1, so without -i the loaded cart must carry a captured label.
    if (param_option(p, 'i') == -1 && !(cart && cart->label)) {
        print_line("no icon found");
        print_line("please capture a label or use -i");
        return 1;
    }
    // Counts the output name as the loaded cart's place: 16 names allow the loaded cart and 15
    // further carts.
    if (p->name_count > MAX_CARTS) {
        print_line("too many carts! max: 16");
        return 1;
    }
    if (p->name_count > 1)
        voleta_print_2("exporting %d carts\n", p->name_count, 0);
    return 0;
}

// The interface pod's icon, or null when it is not a 128x128 32-bit bitmap.
KeshBitmap *interface_icon()
{
    // Borrowed from the interface pod; export_bin only destroys an icon it created itself.
    KeshBitmap *b = (KeshBitmap *)cpod_get_item(pcart.gui_pod, GUI_ICON_ITEM, KESH_ITEM_BITMAP);
    return b && b->bits == 32 && b->width == 128 && b->height == 128 ? b : nullptr;
}

} // namespace

ParamList *extract_parameters(const char *text)
{
    ParamList &p = param_list0;
    // Options start at -1 (not given); flags given become 1 and valued options take their number.
    std::memset(&p, 0, sizeof p);
    std::fill(std::begin(p.options), std::end(p.options), -1);
    std::string copy = text ? text : "";
    int waiting = 0;
    size_t at = 0;
    while (at < copy.size()) {
        // Pieces end at a space or comma; empty pieces from doubled separators are skipped.
        // "game.bin -i 3,a.p8" gives names game.bin and a.p8 with options['i'] = 3.
        size_t end = copy.find_first_of(" ,", at);
        if (end == std::string::npos)
            end = copy.size();
        std::string piece = copy.substr(at, end - at);
        at = end + 1;
        if (piece.empty())
            continue;
        if (waiting) {
            // Indexed by the letter's character code; -p and -e also keep their text, since a
            // non-numeric value stores 0.
            p.options[waiting] = option_value(piece);
            if (waiting == 'p')
                copy_cut(p.p_text, piece, OPTION_TEXT_MAX);
            if (waiting == 'e')
                copy_cut(p.e_text, piece, OPTION_TEXT_MAX);
            waiting = 0;
        } else if (piece[0] == '-') {
            // A lone "-", an upper-case or non-letter character is refused; characters after the
            // letter are ignored.
            int letter = piece.size() > 1 ? (unsigned char)piece[1] : 0;
            if (letter < 'a' || letter > 'z') {
                print_line("bad argument");
                return nullptr;
            }
            // These letters are flags without a value; any other letter takes the next piece, and
            // one left waiting at the end is dropped.
            if (std::strchr("fjltw", letter))
                p.options[letter] = 1;
            else
                waiting = letter;
        } else if (p.name_count < MAX_NAMES) {
            copy_cut(p.names[p.name_count++], piece, NAME_MAX_CHARS);
        }
    }
    return &p;
}

int export_write_file(const char *path, const void *data, int size)
{
    // A size of zero or less creates an empty file.
    KeshStream *s = kesh_fopen_atomic(path);
    if (!s)
        return 1;
    if (size > 0 && kesh_fwrite(data, 1, size, s) != size) {
        kesh_fclose(s);
        return 1;
    }
    return kesh_fclose_atomic(s);
}

int save_binary_file(const char *path, KeshStream *stream)
{
    // A null or non-memory stream, such as a missing template slot, writes the five-byte
    // placeholder and is not counted as a failure.
    bool have = stream && stream->kind == KESH_STREAM_MEMORY;
    int failed = have ? export_write_file(path, stream->data, stream->size)
                      : export_write_file(path, "empty", 5);
    if (failed)
        print_could_not_write(path);
    return failed;
}

int save_extras(const char *folder, const char *file)
{
    // A source that cannot be read is skipped silently with 0.
    KeshStream *s = kesh_load_file(resolve_to_host_filename(file));
    if (!s)
        return 0;
    std::string target = std::string(folder) + "/" + kesh_get_filename_without_path(file);
    int failed = save_binary_file(target.c_str(), s);
    kesh_fclose(s);
    return failed;
}

int save_cart_to_file_as_32k_flattened_block(VoletaCart *cart, KeshStream *stream)
{
    // A non-zero result of kesh_allocate_buffer_size is treated as failure.
    if (!cart || !stream || kesh_allocate_buffer_size(stream, CART_IMAGE_SIZE))
        return 1;
    // The block is zeroed and its size fixed at CART_IMAGE_SIZE however much the image uses, so
    // its tail is always zero.
    std::memset(stream->data, 0, CART_IMAGE_SIZE);
    stream->size = CART_IMAGE_SIZE;
    stream->pos = 0;
    return save_voleta_cart_32k_flattened(cart, stream->data);
}

KeshPod *generate_dat_file(const ParamList *params)
{
    // Room for the system cart, the two pods, the loaded cart and each name after the first.
    KeshPod *pod = kesh_create_pod(4 + params->name_count);
    if (!pod)
        return nullptr;
    KeshStream *system = add_file_item(pod, nullptr);
    // Each step runs even after an earlier failure because the call comes before "&& ok"; the pod
    // is only given up once all three are tried.
    bool ok = system && kesh_save_voleta_cart_to_file(pcart.system_cart, system, 0) == 0;
    if (system)
        system->pos = 0;
    ok = add_pod_item(pod, pcart.gui_pod) && ok;
    ok = add_pod_item(pod, font_pod) && ok;
    if (!ok) {
        kesh_destroy_pod(pod);
        return nullptr;
    }
    // Every failure here, including an item that could not be added, is reported as an oversized
    // code block.
    KeshStream *head = add_file_item(pod, head_cart_name().c_str());
    if (!head || save_cart_to_file_as_32k_flattened_block(pitem[0].cart, head)) {
        print_line("failed: code block too large");
        kesh_destroy_pod(pod);
        return nullptr;
    }
    for (int i = 1; i < params->name_count; i++) {
        const char *name = params->names[i];
        // Each further cart is loaded from its host path and destroyed once its image is in the
        // pod.
        VoletaCart *cart = load_voleta_cart_any_format(resolve_to_host_filename(name));
        if (!cart) {
            print_line(std::string("** ") + name + " not found");
            kesh_destroy_pod(pod);
            return nullptr;
        }
        KeshStream *item = add_file_item(pod, kesh_get_filename_without_path(name));
        int failed = !item || save_cart_to_file_as_32k_flattened_block(cart, item);
        kesh_destroy_voleta_cart(cart);
        if (failed) {
            print_line("failed: code block too large");
            voleta_print_2("  (cart #%d)\n", i, 0);
            kesh_destroy_pod(pod);
            return nullptr;
        }
    }
    return pod;
}

void show_voleta_screen()
{
    // Headless runs, or runs without a back page or first display, skip the redraw and the host's
    // events.
    if (pstate.headless_run || !kesh_back_page || !pstate.displays[0])
        return;
    kesh_blit(pstate.displays[0], kesh_back_page, 0, 0, 0, 0, 128, 128);
    kesh_blit_back_page();
    kesh_handle_system_messages();
}

int export_bin(const char *text)
{
    ParamList *params = extract_parameters(text);
    if (!params || check_arguments(params))
        return 1;

    KeshBitmap *own_icon = nullptr;
    // own_icon is set only when the interface pod has no usable icon, and only that bitmap is
    // destroyed at the end.
    KeshBitmap *icon = interface_icon();
    if (!icon)
        icon = own_icon = kesh_create_bitmap(128, 128, 32);
    if (!icon) {
        print_line("out of memory", 8);
        return 1;
    }
    // The icon is drawn with the interface pod's palette item when there is one, else the default
    // palette.
    const KeshPalette *palette = (const KeshPalette *)cpod_get_item(pcart.gui_pod, 1, KESH_ITEM_PALETTE);
    make_export_icon(params, pitem[0].cart, palette ? palette : kesh_palette, icon);
    generate_shadow(icon);

    KeshPod *templates = load_runtime_templates();
    if (!templates) {
        print_line("runtime templates not found", 8);
        kesh_destroy_bitmap(own_icon);
        return 1;
    }
    // The first name's folder and name, as a host path under the root.
    std::string first = resolve_to_host_filename(params->names[0]);
    char folder[1024], name[1024], extension[1024];
    kesh_split_filename(first.c_str(), folder, name, extension);
    int failures = 0;
    KeshPod *dat = nullptr;
    KeshStream *dat_bytes = nullptr;
    // An empty host path or missing name counts as one failure; nothing is written but cleanup
    // still runs.
    if (first.empty() || !name[0]) {
        print_could_not_write(params->names[0]);
        failures = 1;
    } else {
        ExportJob job;
        job.name = name;
        job.shown = job.name + ".bin";
        job.out = std::string(folder) + job.shown;
        job.templates = templates;
        job.icon = icon;
        job.params = params;
        // The result is ignored; a folder that cannot be made shows up as the writes into it
        // failing.
        kesh_mkdir(job.out.c_str());
        print_line(job.shown, 12);

        // Done before the data pod is built so the exported interface shows the game's name; the
        // change stays in pcart.gui_pod after the export.
        set_pod_text_line(pcart.gui_pod, GUI_STRINGS_ITEM, GUI_TITLE_LINE, name);
        pstate.pen = 12;

        dat = generate_dat_file(params);
        // generate_dat_file has already printed its reason, so this returns without "export
        // incomplete".
        if (!dat) {
            kesh_destroy_pod(templates);
            kesh_destroy_bitmap(own_icon);
            return 1;
        }
        dat_bytes = kesh_create_buffer(4096);
        // A data pod that cannot be saved is counted, but the platforms are still written, each
        // getting whatever dat_bytes holds, or the five-byte placeholder when no buffer was
        // created.
        if (!dat_bytes || kesh_save_pod_file(nullptr, dat, dat_bytes))
            failures++;
        job.dat = dat_bytes;
        failures += export_windows(job);
        failures += export_linux(job);
        failures += export_macos(job);
        failures += export_raspi(job);
        // Archives come after all four platform folders exist.
        failures += export_archive(job, job.name + "_windows.zip", "windows", job.name + "_windows/");
        failures += export_archive(job, job.name + "_linux.zip", "linux", job.name + "_linux/");
        failures += export_archive(job, job.name + "_osx.zip", job.name + ".app", job.name + ".app/");
        failures += export_archive(job, job.name + "_raspi.zip", "raspi", job.name + "_raspi/");
    }
    if (failures)
        print_line("export incomplete", 8);
    else
        print_line("ok", 6);
    kesh_fclose(dat_bytes);
    kesh_destroy_pod(dat);
    kesh_destroy_pod(templates);
    kesh_destroy_bitmap(own_icon);
    // Every counted failure collapses to 1.
    return failures ? 1 : 0;
}
