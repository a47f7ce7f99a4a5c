// Cart files by name.
#include "cart/files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cart/text.h"
#include "cart/working.h"
#include "console/state.h"
#include "framework/escape.h"
#include "framework/filename.h"
#include "framework/string.h"

namespace {

// Copies text into out (1024 bytes); a text that does not fit leaves out
// empty, since a cut name could name another file.
void store_name(const std::string &text, char *out)
{
    bool fits = text.size() < 1024;
    std::memcpy(out, text.data(), fits ? text.size() : 0);
    out[fits ? text.size() : 0] = 0;
}

} // namespace

void inject_vt_extention(const char *name, char *out)
{
    if (kesh_strcasestr(name, ".vt")) {
        store_name(name, out);
        return;
    }
    char folder[1024], base[1024], extension[1024];
    kesh_split_filename(name, folder, base, extension);
    if (std::strstr(extension, ".png") || std::strstr(extension, ".rom"))
        store_name(std::string(folder) + base + ".vt" + extension, out);
    else
        store_name(std::string(folder) + base + extension + ".vt", out);
}

// Filled by the PNG and ROM forms and code files.
VoletaCart *load_voleta_cart_any_format(const char *path)
{
    if (VoletaCart *cart = kesh_load_voleta_cart(path))
        return cart;
    if (kesh_strcasestr(path, ".lua"))
        return load_voleta_cart_lua(path);
    return nullptr;
}

VoletaCart *load_voleta_cart_lua(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    std::string bytes(0x1FFFF, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return nullptr;

    // The encoding by its byte-order mark: unit size, bytes skipped, and
    // where the unit's lowest-value byte lies (0 first, else last).
    const unsigned char *b = (const unsigned char *)bytes.data();
    size_t n = bytes.size();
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
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        unit = skip = 2;
        big_endian = true;
    }
    std::string text;
    for (size_t pos = skip; pos + unit <= n; pos += unit) {
        const unsigned char *u = b + pos;
        size_t low = big_endian ? unit - 1 : 0;
        bool wide = false;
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
    if (glyphs.size() > 0xFFFE)
        glyphs.resize(0xFFFE);
    glyphs += '\n';
    std::memcpy(cart->code, glyphs.c_str(), glyphs.size() + 1);
    return cart;
}


int load_working_cart(const char *path)
{
    char names[4][1024];
    store_name(path, names[0]);
    inject_vt_extention(path, names[1]);
    store_name(std::string(names[1]) + ".png", names[2]);
    store_name(std::string(path) + ".png", names[3]);
    for (const char *name : names) {
        if (!name[0])
            continue;
        VoletaCart *cart = load_voleta_cart_any_format(name);
        if (cart) {
            prepare_loaded_cart(cart, name);
            return 0;
        }
        // A cart of a newer version was found: no other name is tried.
        if (pstate.cart_load_error == 1)
            return 1;
    }
    return 1;
}

// Filled by the ROM form.
int save_voleta_cart_rom_ex(VoletaCart *, const char *, int)
{
    return 1;
}
