// carttool: whole cart files, in each form their names give ("NAME.img" a
// bare 32768-byte image, anything else a cart file read in any form it
// holds and written as a text cart).
//   carttool convert IN OUT            reads IN and writes it as OUT
//   carttool hash IN                   prints the cart hash of IN
//   carttool [-home DIR] save IN TARGET  loads IN by name as the working
//                                      cart, with DIR as the per-user folder,
//                                      and saves it to TARGET
// Reading applies the legacy upgrade and the shared area as installing does,
// so every form of one cart has one hash (its console lines go to standard
// error). Exit status 0, or 1 with the reason on standard error (save: the
// console's messages on standard output, the save's result as the status).
#include "cart/cart.h"
#include "cart/files.h"
#include "cart/image.h"
#include "cart/legacy.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/code_tabs.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/string.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: carttool convert IN OUT\n"
                         "       carttool hash IN\n"
                         "       carttool [-home DIR] save IN TARGET\n");
    return 2;
}

bool names_image(const char *path)
{
    size_t n = std::strlen(path);
    return n >= 4 && std::strcmp(path + n - 4, ".img") == 0;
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
        cart = load_voleta_cart_any_format(path);
        if (!cart)
            fail(path, pstate.cart_load_error == 1   ? "made by a newer version"
                       : pstate.cart_load_error == 2 ? "code too long"
                                                     : "can't read a cart");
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
    if (kesh_strcasestr(path, ".png") || kesh_strcasestr(path, ".rom") ||
        kesh_strcasestr(path, ".lua"))
        return fail(path, "can't write that form yet");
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
    int result;
    if (argc == 6 && std::strcmp(argv[1], "-home") == 0 && std::strcmp(argv[3], "save") == 0) {
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", argv[2]);
        result = save(argv[4], argv[5]);
    } else if (argc == 4 && std::strcmp(argv[1], "save") == 0) {
        result = save(argv[2], argv[3]);
    } else if (argc == 4 && std::strcmp(argv[1], "convert") == 0) {
        result = convert(argv[2], argv[3]);
    } else if (argc == 3 && std::strcmp(argv[1], "hash") == 0) {
        result = hash(argv[2]);
    } else {
        result = usage();
    }
    std::fflush(stdout);
    voleta_destroy_console_state();
    return result;
}
