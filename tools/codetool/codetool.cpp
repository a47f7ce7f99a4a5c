// codetool: compresses and expands cart code the way cart images store it,
// builds images and hashes them.
//   codetool compress IN OUT     writes what compress_mini gives for IN
//   codetool decompress IN OUT   writes the text decompress_mini gives for IN
//   codetool image CODE OUT      writes the image of a new cart holding CODE
//   codetool hash IMAGE          prints the cart hash of an image
//   codetool tokens [--list] FILE  prints "tokens: N", the token count of FILE;
//                                 --list first prints each token: line, code,
//                                 counted or free, and its text escaped
//   codetool flatten FILE        writes FILE include-flattened, or prints
//                                 "can not #include" and fails
#include "cart/compress.h"
#include "cart/image.h"
#include "cart/include.h"
#include "cart/tokens.h"
#include "cart/working.h"
#include "console/state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The code buffer of a cart: 65536 characters and room for the zero after.
constexpr int CODE_CAPACITY = 65537;

int usage()
{
    std::fprintf(stderr, "usage: codetool compress IN OUT\n"
                         "       codetool decompress IN OUT\n"
                         "       codetool image CODE OUT\n"
                         "       codetool hash IMAGE\n"
                         "       codetool tokens [--list] FILE\n"
                         "       codetool flatten FILE\n");
    return 2;
}

// The whole file, or false when it can't be read.
bool read_file(const char *path, std::vector<uint8_t> *bytes)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "codetool: can't read %s\n", path);
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        std::fprintf(stderr, "codetool: can't read %s\n", path);
    return ok;
}

bool write_file(const char *path, const void *data, size_t length)
{
    FILE *f = std::fopen(path, "wb");
    bool ok = f && std::fwrite(data, 1, length, f) == length;
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "codetool: can't write %s\n", path);
    return ok;
}

int compress(const char *in, const char *out)
{
    std::vector<uint8_t> text;
    if (!read_file(in, &text))
        return 1;
    std::vector<uint8_t> stream(std::max<size_t>(COMPRESS_MINI_OUT_SIZE, text.size()));
    int length = compress_mini(reinterpret_cast<const char *>(text.data()), stream.data(),
                               int(text.size()));
    if (!write_file(out, stream.data(), length))
        return 1;
    std::printf("%zu -> %d\n", text.size(), length);
    return 0;
}

int decompress(const char *in, const char *out)
{
    std::vector<uint8_t> stream;
    if (!read_file(in, &stream))
        return 1;
    std::vector<char> text(CODE_CAPACITY + 1);
    decompress_mini(stream.data(), int(stream.size()), text.data(), CODE_CAPACITY);
    return write_file(out, text.data(), std::strlen(text.data())) ? 0 : 1;
}

int image(const char *in, const char *out)
{
    std::vector<uint8_t> code;
    if (!read_file(in, &code))
        return 1;
    if (code.size() > CART_CODE_SIZE - 2) {
        std::fprintf(stderr, "codetool: %s holds %zu bytes; a cart's code holds at most %d\n", in,
                     code.size(), CART_CODE_SIZE - 2);
        return 1;
    }
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return 1;
    std::copy(code.begin(), code.end(), cart->code);
    std::vector<uint8_t> bytes(CART_IMAGE_SIZE);
    int result = save_voleta_cart_32k(cart, bytes.data());
    kesh_destroy_voleta_cart(cart);
    if (result != 0) {
        std::fprintf(stderr, "codetool: compressed code too large: %d / %d bytes\n",
                     last_save_voleta_cart_32k_ex_comp_len, CART_IMAGE_CODE_SIZE);
        return 1;
    }
    if (!write_file(out, bytes.data(), bytes.size()))
        return 1;
    std::printf("%d / %d bytes\n", last_save_voleta_cart_32k_ex_comp_len, CART_IMAGE_CODE_SIZE);
    return 0;
}

int hash(const char *in)
{
    std::vector<uint8_t> bytes;
    if (!read_file(in, &bytes))
        return 1;
    if (bytes.size() != CART_IMAGE_SIZE) {
        std::fprintf(stderr, "codetool: %s holds %zu bytes, not an image's %d\n", in,
                     bytes.size(), CART_IMAGE_SIZE);
        return 1;
    }
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return 1;
    load_voleta_cart_32k(cart, bytes.data());
    char digest[41];
    hash_cart(cart, digest);
    kesh_destroy_voleta_cart(cart);
    std::printf("%s\n", digest);
    return 0;
}

// The file as a program text: its bytes up to the first zero.
bool read_text(const char *path, std::vector<uint8_t> *text)
{
    if (!read_file(path, text))
        return false;
    text->push_back(0);
    return true;
}

// A token's text with backslashes, control bytes and bytes from 127 escaped.
void print_escaped(const char *p, const char *end)
{
    for (; p < end; p++) {
        unsigned char c = *p;
        if (c == '\\')
            std::fputs("\\\\", stdout);
        else if (c == '\n')
            std::fputs("\\n", stdout);
        else if (c == '\t')
            std::fputs("\\t", stdout);
        else if (c < 32 || c >= 127)
            std::printf("\\x%02x", c);
        else
            std::putchar(c);
    }
}

int tokens(const char *in, bool list)
{
    std::vector<uint8_t> text;
    if (!read_text(in, &text))
        return 1;
    const char *p = reinterpret_cast<const char *>(text.data());
    if (list) {
        int line = 1;
        for (const char *q = get_first_token(p); tok != TOKEN_EOF; q = get_next_token(p)) {
            // The token's text starts after the blanks the scanner skips.
            while (*p == '\b' || *p == '\t' || *p == '\r' || *p == ' ')
                p++;
            std::printf("%d %d %s ", line, tok, is_free_token(tok) ? "free" : "counted");
            print_escaped(p, q);
            std::putchar('\n');
            p = q;
            line = line_num + 1;
        }
        p = reinterpret_cast<const char *>(text.data());
    }
    std::printf("tokens: %d\n", count_tokens(p));
    return 0;
}

int flatten(const char *in)
{
    std::vector<uint8_t> text;
    if (!read_text(in, &text))
        return 1;
    // A tool has no screen: console text goes to standard output.
    pstate.headless_run = 1;
    std::vector<char> out(FLATTEN_OUT_SIZE);
    if (voleta_flatten_includes(reinterpret_cast<const char *>(text.data()), out.data()) != 0)
        return 1;
    std::fwrite(out.data(), 1, std::strlen(out.data()), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "hash") == 0)
        return hash(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "tokens") == 0)
        return tokens(argv[2], false);
    if (argc == 4 && std::strcmp(argv[1], "tokens") == 0 && std::strcmp(argv[2], "--list") == 0)
        return tokens(argv[3], true);
    if (argc == 3 && std::strcmp(argv[1], "flatten") == 0)
        return flatten(argv[2]);
    if (argc != 4)
        return usage();
    if (std::strcmp(argv[1], "compress") == 0)
        return compress(argv[2], argv[3]);
    if (std::strcmp(argv[1], "decompress") == 0)
        return decompress(argv[2], argv[3]);
    if (std::strcmp(argv[1], "image") == 0)
        return image(argv[2], argv[3]);
    return usage();
}
