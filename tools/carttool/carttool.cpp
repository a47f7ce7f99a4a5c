// carttool: whole cart files, in each form their names give (letters in
// any case): "NAME.img" a bare 32768-byte image; a name holding ".png" a
// PNG cart, ".rom" a ROM, ".lua" a code file (read only); anything else a
// cart file read in any form it holds and written as a text cart.
//   carttool convert [-data FILE] [-code-only] IN OUT
//                                      reads IN and writes it as OUT; FILE
//                                      is the data file whose interface
//                                      pod gives a PNG cart's template and
//                                      palette and whose font its texts
//                                      (default: the build's data.pod);
//                                      -code-only writes a ROM's code alone
//   carttool hash IN                   prints the cart hash of IN
//   carttool [-home DIR] save IN TARGET  loads IN by name as the working
//                                      cart, with DIR as the per-user folder,
//                                      and saves it to TARGET
// Reading applies the legacy upgrade and the shared area as installing does,
// so every form of one cart has one hash (its console lines go to standard
// error). Exit status 0, or 1 with the reason on standard error (save: the
// console's messages on standard output, the save's result as the status).
#include "cart/code_tabs.h"
#include "cart/files.h"
#include "cart/image.h"
#include "cart/legacy.h"
#include "cart/png.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/platform/video.h"
#include "framework/string.h"
#include "player/data_pod.h"
#include "record/cart.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: carttool convert [-data FILE] [-code-only] IN OUT\n"
                         "       carttool hash IN\n"
                         "       carttool [-home DIR] save IN TARGET\n");
    return 2;
}

bool names_image(const char *path)
{
    size_t n = std::strlen(path);
    return n >= 4 && std::strcmp(path + n - 4, ".img") == 0;
}

bool names_png(const char *path)
{
    return kesh_strcasestr(path, ".png") != nullptr;
}

// The data file that PNG carts are drawn from, and -code-only.
const char *data_path = CARTTOOL_DATA_POD;
bool code_only = false;
VoletaDataPod data_pod;

// Reads the data file once and makes its interface pod, palette and font
// the ones PNG carts are drawn with. False after saying why.
bool load_data_pod()
{
    if (data_pod.data)
        return true;
    const char *reason = "";
    if (voleta_read_data_pod(data_path, nullptr, 0, &data_pod, &reason)) {
        std::fprintf(stderr, "carttool: %s: %s\n", data_path, reason);
        return false;
    }
    pcart.gui_pod = data_pod.gui;
    font_pod = data_pod.font;
    kesh_set_palette((KeshPalette *)cpod_get_item(data_pod.gui, 1, KESH_ITEM_PALETTE));
    return true;
}

// Why a cart file did not read, from what its readers found.
const char *load_failure(const char *path, const CartLoadResult &result)
{
    if (names_png(path)) {
        switch (result.png.status) {
        case PNG_CART_NOT_PNG: return "not a PNG";
        case PNG_CART_NO_FILE: return "can't read";
        case PNG_CART_FUTURE: return "made by a newer version";
        case PNG_CART_CORRUPTED: return "cartridge data is corrupted";
        case PNG_CART_WRONG_SIZE: return "not a 160x205 PNG cart";
        case PNG_CART_LOADED: break;
        }
    }
    return result.text.status == TEXT_CART_FUTURE          ? "made by a newer version"
           : result.text.status == TEXT_CART_CODE_TOO_LONG ? "code too long"
                                                           : "can't read a cart";
}

int fail(const char *path, const char *reason)
{
    std::fprintf(stderr, "carttool: %s: %s\n", path, reason);
    return 1;
}

// The cart IN holds, upgraded and with its shared area settled as an
// installed cart has it; null after saying why.
VoletaCart *read_cart(const char *path)
{
    VoletaCart *cart = nullptr;
    if (names_image(path)) {
        KeshStream *s = kesh_load_file(path);
        if (!s) {
            fail(path, "can't read");
            return nullptr;
        }
        if (s->size != CART_IMAGE_SIZE) {
            std::fprintf(stderr, "carttool: %s: not an image: %d / %d bytes\n", path, s->size,
                         CART_IMAGE_SIZE);
        } else if ((cart = kesh_create_voleta_cart())) {
            load_voleta_cart_32k(cart, s->data);
            cart->version = 42;
        }
        kesh_fclose(s);
    } else {
        CartLoadResult result;
        cart = load_voleta_cart_any_format(path, &result);
        if (!cart)
            fail(path, load_failure(path, result));
    }
    if (cart) {
        // The upgrade's console lines go to standard error, so that standard
        // output holds only what the command prints.
        std::fflush(stdout);
        int out = dup(1);
        dup2(2, 1);
        if (!cart->legacy_applied)
            apply_legacy_changes(cart);
        std::fflush(stdout);
        dup2(out, 1);
        close(out);
        sync_shared_data_on_load(cart);
    }
    return cart;
}

int write_cart(VoletaCart *cart, const char *path)
{
    if (names_image(path)) {
        std::vector<uint8_t> image(CART_IMAGE_SIZE);
        if (save_voleta_cart_32k(cart, image.data())) {
            std::fprintf(stderr, "carttool: %s: code does not fit: %d / %d bytes\n", path,
                         last_save_voleta_cart_32k_ex_comp_len, CART_IMAGE_CODE_SIZE);
            return 1;
        }
        KeshStream *s = kesh_fopen_atomic(path);
        if (!s)
            return fail(path, "can't write");
        if (kesh_fwrite(image.data(), 1, CART_IMAGE_SIZE, s) != CART_IMAGE_SIZE) {
            kesh_fclose(s);
            return fail(path, "can't write");
        }
        return kesh_fclose_atomic(s) ? fail(path, "can't write") : 0;
    }
    if (kesh_strcasestr(path, ".lua"))
        return fail(path, "code files are read only");
    if (names_png(path)) {
        if (!load_data_pod())
            return 1;
        return save_voleta_cart_png(cart, path) ? fail(path, "can't write") : 0;
    }
    if (kesh_strcasestr(path, ".rom"))
        return save_voleta_cart_rom_ex(cart, path, code_only) ? fail(path, "can't write") : 0;
    return kesh_save_voleta_cart(cart, path) ? fail(path, "can't write") : 0;
}

int convert(const char *in, const char *out)
{
    VoletaCart *cart = read_cart(in);
    if (!cart)
        return 1;
    int result = write_cart(cart, out);
    kesh_destroy_voleta_cart(cart);
    return result;
}

int hash(const char *in)
{
    VoletaCart *cart = read_cart(in);
    if (!cart)
        return 1;
    char digest[41];
    hash_cart(cart, digest);
    kesh_destroy_voleta_cart(cart);
    std::printf("%s\n", digest);
    return 0;
}

int save(const char *in, const char *target)
{
    if (names_png(target) && !load_data_pod())
        return 1;
    if (create_code_tabs(1))
        return fail(in, "out of memory");
    int result = load_working_cart(in) ? fail(in, "can't load") : save_working_cart(target);
    destroy_code_tabs();
    return result ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    kesh_config_default();
    if (voleta_create_console_state())
        return 1;
    // Console lines go to standard output.
    pstate.headless_run = 1;
    // -home DIR comes before save; -data FILE and -code-only after convert.
    const char *home = nullptr;
    int i = 1;
    if (argc > 2 && std::strcmp(argv[1], "-home") == 0) {
        home = argv[2];
        i = 3;
    }
    const char *command = i < argc ? argv[i++] : "";
    bool converting = std::strcmp(command, "convert") == 0;
    for (; converting && i < argc; i++) {
        if (std::strcmp(argv[i], "-data") == 0 && i + 1 < argc)
            data_path = argv[++i];
        else if (std::strcmp(argv[i], "-code-only") == 0)
            code_only = true;
        else
            break;
    }
    int left = argc - i;
    int result;
    if (home && std::strcmp(command, "save") != 0) {
        result = usage();
    } else if (left == 2 && std::strcmp(command, "save") == 0) {
        if (home)
            std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home);
        result = save(argv[i], argv[i + 1]);
    } else if (left == 2 && converting) {
        result = convert(argv[i], argv[i + 1]);
    } else if (left == 1 && std::strcmp(command, "hash") == 0) {
        result = hash(argv[i]);
    } else {
        result = usage();
    }
    pcart.gui_pod = nullptr;
    font_pod = nullptr;
    voleta_free_data_pod(&data_pod);
    std::fflush(stdout);
    voleta_destroy_console_state();
    return result;
}
