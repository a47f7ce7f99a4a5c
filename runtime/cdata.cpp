// Cart data persistence: the 64 data words of a cart in their file.
#include "runtime/cdata.h"

#include <cstdio>
#include <cstring>

#include "console/state.h"
#include "framework/disk.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/string.h"
#include "runtime/api_args.h"
#include "runtime/state.h"

namespace {
// A failed write is logged once a run of the player.
bool write_failure_logged = false;

// The file of an id that passed the checks; false when it does not fit.
bool cdata_file_name(char out[1024])
{
    int n = snprintf(out, 1024, "%s%s.vtd.txt", prun.cdata_path, prun.cart_data_id);
    return n > 0 && n < 1024;
}
}  // namespace

bool is_legal_cdata_cart_label_char(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

void cdata_read_words(const uint8_t *bytes, size_t n, int32_t words[64])
{
    std::memset(words, 0, 64 * sizeof(int32_t));
    if (n > 1024)
        n = 1024;
    uint32_t word = 0;
    int digits = 0;
    for (size_t i = 0; i < n && digits < 512; i++) {
        int d = kesh_hex_digit(bytes[i]);
        if (d < 0)
            continue;
        word = word << 4 | (uint32_t)d;
        digits++;
        if (digits % 8 == 0) {
            words[digits / 8 - 1] = (int32_t)word;
            word = 0;
        }
    }
    if (digits % 8)
        words[digits / 8] = (int32_t)word;
}

void cdata_format(const int32_t words[64], char out[CDATA_FILE_SIZE + 1])
{
    char *p = out;
    for (int line = 0; line < 8; line++) {
        for (int k = 0; k < 8; k++)
            p += snprintf(p, 9, "%08x", (uint32_t)words[line * 8 + k]);
        *p++ = '\n';
    }
    *p = 0;
}

int load_cdata(LuaState *L, const char *id, size_t len)
{
    if (!id)
        return 3;
    if (!voleta_cart_runs())
        return 1;
    if (prun.cart_data_id[0]) {
        voleta_runtime_error(L, "cartdata() can only be called once");
        return 2;
    }
    if (len == 0 || len > 64) {
        voleta_runtime_error(L, "cart data id too long");
        return 2;
    }
    // Every byte of the full length: a zero byte is a bad character too.
    for (size_t i = 0; i < len; i++)
        if (!is_legal_cdata_cart_label_char((unsigned char)id[i])) {
            voleta_runtime_error(L, "cart data id: bad char");
            return 2;
        }
    // A reserved device name ("con", "lpt1"...) can never be the file's
    // name: the save would fail at every try, so the id is refused now.
    char name[65];
    std::memcpy(name, id, len);
    name[len] = 0;
    if (!kesh_is_legal_filename(name)) {
        voleta_runtime_error(L, "cart data id: bad char");
        return 2;
    }
    std::memcpy(prun.cart_data_id, id, len);
    prun.cart_data_id[len] = 0;
    std::memset(pstate.cart_data, 0, sizeof pstate.cart_data);

    char path[1024];
    if (!cdata_file_name(path))
        return 1;
    // The C library alone: cart data never comes from the virtual disk.
    FILE *f = kesh_fopen_regular(path, "rb");
    if (!f)
        return 1;
    uint8_t bytes[1024];
    size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    cdata_read_words(bytes, n, pstate.cart_data);
    return 0;
}

int save_cdata()
{
    pstate.cart_data_dirty = 0;
    size_t len = strnlen(prun.cart_data_id, sizeof prun.cart_data_id);
    if (!voleta_cart_runs() || len == 0 || len > 64)
        return 0;
    char path[1024], text[CDATA_FILE_SIZE + 1];
    cdata_format(pstate.cart_data, text);
    // Written beside the old file and renamed over it: a failure at any
    // point keeps the old words, and the next autosave tries again.
    KeshStream *s = cdata_file_name(path) ? kesh_fopen_atomic(path) : nullptr;
    if (s)
        kesh_fwrite(text, 1, CDATA_FILE_SIZE, s);
    if (!s || kesh_fclose_atomic(s)) {
        pstate.cart_data_dirty = 1;
        if (!write_failure_logged) {
            write_failure_logged = true;
            kesh_debugf("cart data: could not write %s\n", path);
        }
        return 1;
    }
    return 0;
}
