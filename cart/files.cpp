// Cart files by name.
#include "cart/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cart/image.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/escape.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/string.h"

namespace {

// Copies text into out (1024 bytes); a text that does not fit leaves out
// empty, since a cut name could name another file.
void store_name(const std::string &text, char *out)
{
    // Up to 1023 characters fit with the terminator; 1024 or more leave out empty.
    bool fits = text.size() < 1024;
    std::memcpy(out, text.data(), fits ? text.size() : 0);
    out[fits ? text.size() : 0] = 0;
}

// The ROM's code area as two lower-case hex digits a byte, a newline after
// every 32nd byte.
std::string hex_dump(const uint8_t *bytes, int length)
{
    std::string text;
    // Two characters a byte plus one newline every 32 bytes, so the dump never reallocates.
    text.reserve((size_t)length * 2 + (size_t)length / 32 + 1);
    for (int i = 0; i < length; i++) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
        // A 64-byte dump ends with a newline; a 65-byte one ends with the last byte's digits.
        if (i % 32 == 31)
            text += '\n';
    }
    return text;
}

// Whether a path could not be built, so names no file: empty, or in
// KESH_NOWHERE.
bool could_not_be_built(const char *path)
{
    // path must be non-null.
    return !path[0] || kesh_is_nowhere(path);
}

// The reason of the last load_working_cart that failed.
char working_cart_failure[128];

} // namespace

void (*load_working_cart_observer)(const char *name);

bool cart_load_found_newer(const CartLoadResult &result)
{
    return result.text.status == TEXT_CART_FUTURE || result.png.status == PNG_CART_FUTURE;
}

const char *cart_code_size_error(const CartLoadResult &result)
{
    return result.text.status == TEXT_CART_CODE_TOO_LONG ? "code size > 64k" : nullptr;
}

void describe_cart_load_failure(const char *path, const CartLoadResult &result, char *out)
{
    const size_t size = 128;
    struct stat st;
    bool on_disk = stat(path, &st) == 0;
    // errno is saved at once, before later calls can change it.
    int stat_errno = errno;
    if (could_not_be_built(path)) {
        // Too long (empty, or the stand-in of a path that did not fit), or
        // in a per-user folder that cannot be used.
        bool home = path[0] && kesh_home_problem.why && !kesh_home_problem.readable;
        std::snprintf(out, size, "%s", home ? kesh_home_problem.why : "path too long");
    } else if (on_disk && S_ISDIR(st.st_mode)) {
        std::snprintf(out, size, "is a folder");
    } else if (on_disk && !S_ISREG(st.st_mode)) {
        std::snprintf(out, size, "%s", KESH_NOT_REGULAR);
    } else if (!on_disk && stat_errno == ENAMETOOLONG) {
        std::snprintf(out, size, "path too long");
    } else if (!kesh_file_exists(path)) {
        // Virtual-disk files open without being on disk.
        if (on_disk || stat_errno != ENOENT)
            std::snprintf(out, size, "can not be read (%s)",
                          std::strerror(on_disk ? EACCES : stat_errno));
        else
            std::snprintf(out, size, "no such file");
    } else if (on_disk && st.st_size == 0) {
        std::snprintf(out, size, "empty file");
    } else if (result.png.status == PNG_CART_WRONG_SIZE) {
        std::snprintf(out, size, "not a PNG cart (picture is %dx%d, not %dx%d)",
                      (int)result.png.width, (int)result.png.height, PNG_CART_WIDTH,
                      PNG_CART_HEIGHT);
    } else if (cart_load_found_newer(result)) {
        // The PNG's version is shown when the PNG read found the newer cart, else the text read's.
        int version = result.png.status == PNG_CART_FUTURE ? result.png.version : result.text.version;
        std::snprintf(out, size, "made by a newer version (%d)", version);
    } else if (result.png.status == PNG_CART_CORRUPTED) {
        std::snprintf(out, size, "damaged (digest differs)");
    } else if (const char *why = cart_code_size_error(result)) {
        std::snprintf(out, size, "%s", why);
    } else if (result.text.status == TEXT_CART_NO_HEADER) {
        std::snprintf(out, size, "not a cart (no header)");
    } else {
        std::snprintf(out, size, "can not be read");
    }
}

const char *load_working_cart_failure()
{
    return working_cart_failure;
}

void inject_vt_extention(const char *name, char *out)
{
    // Any ".vt" in any case keeps the name: "a.VT.png" stays as it is.
    if (kesh_strcasestr(name, ".vt")) {
        store_name(name, out);
        return;
    }
    char folder[1024], base[1024], extension[1024];
    kesh_split_filename(name, folder, base, extension);
    // strstr is case-sensitive, so "game.png" becomes "game.vt.png" but "game.PNG" takes the other
    // branch and has ".vt" appended.
    if (std::strstr(extension, ".png") || std::strstr(extension, ".rom"))
        store_name(std::string(folder) + base + ".vt" + extension, out);
    else
        store_name(std::string(folder) + base + extension + ".vt", out);
}

VoletaCart *load_voleta_cart_any_format(const char *path, CartLoadResult *result)
{
    CartLoadResult unused;
    if (!result)
        result = &unused;
    *result = CartLoadResult{};
    // The first reader that gives a cart wins, so a file the PNG reader accepts never reaches the
    // text reader.
    if (VoletaCart *cart = load_voleta_cart_png(path, &result->png))
        return cart;
    if (VoletaCart *cart = kesh_load_voleta_cart(path, &result->text))
        return cart;
    if (kesh_strcasestr(path, ".rom")) {
        if (VoletaCart *cart = load_voleta_cart_rom(path))
            return cart;
    }
    if (kesh_strcasestr(path, ".lua"))
        return load_voleta_cart_lua(path);
    return nullptr;
}

VoletaCart *load_voleta_cart_rom_bytes(const uint8_t *bytes, int size)
{
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    // The size is clamped to 0..CART_IMAGE_SIZE, so negative sizes copy nothing and longer input
    // is cut.
    int n = size < 0 ? 0 : size > CART_IMAGE_SIZE ? CART_IMAGE_SIZE : size;
    // A file of at most a code area's size is the code alone.
    int at = n <= CART_IMAGE_CODE_SIZE ? CART_IMAGE_CODE : 0;
    if (n > 0)
        std::memcpy(image.data() + at, bytes, (size_t)n);
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return nullptr;
    load_voleta_cart_32k(cart, image.data());
    // The version is set after load_voleta_cart_32k, so it holds whatever that call left.
    cart->version = VOLETA_CART_VERSION;
    return cart;
}

VoletaCart *load_voleta_cart_rom(const char *path)
{
    FILE *f = kesh_fopen_regular(path, "rb");
    if (!f)
        return nullptr;
    std::vector<uint8_t> bytes(CART_IMAGE_SIZE);
    // Files longer than the image have their tail ignored; shorter ones leave the rest zero.
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? nullptr : load_voleta_cart_rom_bytes(bytes.data(), (int)n);
}

VoletaCart *load_voleta_cart_lua(const char *path)
{
    FILE *f = kesh_fopen_regular(path, "rb");
    if (!f)
        return nullptr;
    std::string bytes(0x1FFFF, '\0');
    // The string shrinks to the bytes actually read; a read error just gives fewer bytes.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return load_voleta_cart_lua_bytes((const uint8_t *)bytes.data(), bytes.size());
}

VoletaCart *load_voleta_cart_lua_bytes(const uint8_t *bytes, size_t size)
{
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return nullptr;

    // The encoding by its byte-order mark: unit size, bytes skipped, and
    // where the unit's lowest-value byte lies (0 first, else last).
    const unsigned char *b = bytes;
    size_t n = size < 0x1FFFF ? size : 0x1FFFF;
    size_t unit = 1, skip = 0;
    bool big_endian = false;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        skip = 3;
    } else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
        unit = skip = 4;
        big_endian = true;
    } else if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
        unit = skip = 4;
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        unit = skip = 2;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF && !(n >= 4 && !b[2] && !b[3])) {
        unit = skip = 2;
        big_endian = true;
    }
    std::string text;
    for (size_t pos = skip; pos + unit <= n; pos += unit) {
        const unsigned char *u = b + pos;
        size_t low = big_endian ? unit - 1 : 0;
        bool wide = false;
        // A unit is wide when any byte but the low one is set: UTF-16LE E9 00 gives the byte E9,
        // while AC 20 gives "_xac20", bytes in file order.
        for (size_t k = 0; k < unit; k++)
            if (k != low && u[k])
                wide = true;
        if (wide) {
            text += "_x";
            for (size_t k = 0; k < unit; k++) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", u[k]);
                text += hex;
            }
        } else if (u[low] != '\r') {
            text += (char)u[low];
        }
    }
    text += '\n';
    // Escapes never grow into more glyph bytes than they had characters.
    std::string glyphs(text.size() + 1, '\0');
    convert_escaped_to_glyphs(text.c_str(), glyphs.data());
    glyphs.resize(std::strlen(glyphs.c_str()));
    // Cut at 0xFFFE so that, with the added line break, cart->code receives at most 0xFFFF
    // characters and a terminator.
    if (glyphs.size() > 0xFFFE)
        glyphs.resize(0xFFFE);
    glyphs += '\n';
    std::memcpy(cart->code, glyphs.c_str(), glyphs.size() + 1);
    return cart;
}


int load_working_cart(const char *path, CartLoadResult *result)
{
    CartLoadResult unused;
    if (!result)
        result = &unused;
    *result = CartLoadResult{};
    std::snprintf(working_cart_failure, sizeof working_cart_failure, "no such file");
    // No name is tried, on disk or on the virtual disk: the empty path's
    // ".vt" variant would be a file of the current folder.
    if (could_not_be_built(path)) {
        describe_cart_load_failure(path, *result, working_cart_failure);
        return 1;
    }
    bool described = false;
    char names[4][1024];
    // For "game" the names are "game", "game.vt", "game.vt.png" and "game.png"; any that did not
    // fit is empty and skipped.
    store_name(path, names[0]);
    inject_vt_extention(path, names[1]);
    store_name(std::string(names[1]) + ".png", names[2]);
    store_name(std::string(path) + ".png", names[3]);
    for (const char *name : names) {
        if (!name[0])
            continue;
        if (load_working_cart_observer)
            load_working_cart_observer(name);
        VoletaCart *cart = load_voleta_cart_any_format(name, result);
        if (cart) {
            working_cart_failure[0] = 0;
            prepare_loaded_cart(cart, name);
            return 0;
        }
        if (!described) {
            describe_cart_load_failure(name, *result, working_cart_failure);
            // described stays false while reasons are "no such file", so the first name that names
            // a file fixes the reason and later names cannot overwrite it.
            described = std::strcmp(working_cart_failure, "no such file") != 0;
        }
        // A cart of a newer version, or one whose code is too long, was
        // found: no other name is tried (its read would hide the reason).
        // The caller logs the reason (load_working_cart_failure).
        if (cart_load_found_newer(*result) || cart_code_size_error(*result))
            return 1;
    }
    return 1;
}

int save_voleta_cart_rom_ex(VoletaCart *cart, const char *path, int code_only)
{
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    if (!cart || save_voleta_cart_32k_flattened(cart, image.data())) {
        voleta_print_col("could not compress code\n", 8);
        return 1;
    }
    // The code length is read from last_save_voleta_cart_32k_ex_comp_len directly after the save.
    int code_length = last_save_voleta_cart_32k_ex_comp_len;
    const uint8_t *code = image.data() + CART_IMAGE_CODE;
    // "@clip" anywhere in the path turns the save into a clipboard dump of the code area; no file
    // is written.
    if (std::strstr(path, "@clip")) {
        kesh_set_clipboard_text(hex_dump(code, code_length).c_str());
        voleta_print_2("hexdump %d bytes to clipboard", code_length, 0);
        return 0;
    }
    KeshStream *out = kesh_fopen_atomic(path);
    if (!out)
        return 1;
    const uint8_t *bytes = code_only ? code : image.data();
    int length = code_only ? code_length : CART_IMAGE_SIZE;
    // A zero-length code area skips the write and still closes and replaces the file.
    if (length > 0 && kesh_fwrite(bytes, 1, length, out) != length) {
        kesh_fclose(out);
        return 1;
    }
    if (kesh_fclose_atomic(out))
        return 1;
    if (code_only)
        voleta_print_2("writing %d bytes (code only)", length, 0);
    else
        voleta_print_2("writing %d bytes", length, 0);
    return 0;
}

int save_voleta_cart_rom(VoletaCart *cart, const char *path)
{
    return save_voleta_cart_rom_ex(cart, path, 0);
}
