// The cartridge browser's texts: board ids, clean-up rules, and items
// filled from .nfo files.
#include "framework/filename.h"
#include "framework/stable.h"
#include "player/vantry.h"
#include "player/vantry_data.h"

#include <cstdio>
#include <cstring>

int vantry_valid_id(const char *id)
{
    if (!id)
        return 0;
    size_t n = 0;
    bool digits = true;
    // The scan stops at the first byte outside the set. For example, "ab-1" gives 1 and "Ab" gives
    // 0.
    for (; id[n]; n++) {
        char c = id[n];
        bool digit = c >= '0' && c <= '9';
        if (!digit && !(c >= 'a' && c <= 'z') && c != '-' && c != '_')
            return 0;
        digits = digits && digit;
        // Rejects at the 128th character, so no more of an overlong id is read.
        if (n >= 127)
            return 0;
    }
    // At most 18 digits keeps an all-digit id below 10^18. A 20-digit id gives 0.
    return n >= 1 && (!digits || n <= 18);
}

void vantry_set_id(char *field, const char *id)
{
    // memmove is used because field and id may be the same buffer, as in sanitise_vantry_item.
    if (std::strcmp(id, "0") != 0 && vantry_valid_id(id))
        std::memmove(field, id, std::strlen(id) + 1);  // field may be id itself
    else
        field[0] = 0;
}

const char *strip_lid_version(const char *lid)
{
    static char stripped[256];
    size_t n = 0;
    // A null lid gives "". For example, "game-3" gives "game".
    for (; lid && lid[n] && lid[n] != '-' && n < sizeof stripped - 1; n++)
        stripped[n] = lid[n];
    stripped[n] = 0;
    return stripped;
}

void trim_trailing_space(char *text)
{
    size_t n = std::strlen(text);
    // Only spaces are trimmed; tabs and other blanks stay.
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
}

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Byte values 16-127 but Escape, the characters a text may hold.
bool input_char(char c)
{
    // The signed cast makes bytes 128-255 negative, so they fail along with bytes 0-15.
    return (signed char)c >= 16 && c != 27;
}

}  // namespace

void sanitise_title_string(char *text)
{
    trim_trailing_space(text);
    // Lowering happens first, so the input test sees the lowered byte.
    for (char *p = text; *p; p++) {
        *p = lower(*p);
        if (!input_char(*p))
            *p = ' ';
        else if (*p == '|')
            *p = '_';
    }
}

int sanitise_author_string(char *text)
{
    trim_trailing_space(text);
    int n = 0;
    // n counts every character, so the returned length can exceed 16. For example, "Some Body!"
    // becomes "some_body_" and gives 10.
    for (char *p = text; *p; p++, n++) {
        *p = lower(*p);
        if (!(*p >= 'a' && *p <= 'z') && !(*p >= '0' && *p <= '9'))
            *p = '_';
    }
    if (n > 16)
        text[16] = 0;
    return n;
}

void clean_voleta_string(char *text)
{
    for (char *p = text; *p; p++) {
        *p = lower(*p);
        if (!input_char(*p))
            *p = ' ';
    }
}

void sanitise_vantry_item(VantryItem *item)
{
    trim_trailing_space(item->lid);
    trim_trailing_space(item->mid);
    trim_trailing_space(item->path);
    sanitise_author_string(item->author);
    // The author rule runs before the title rule; the two fields are independent.
    sanitise_title_string(item->title);
    // "0" means no id; an id that could leave the cache folders is none.
    vantry_set_id(item->lid, item->lid);
    vantry_set_id(item->mid, item->mid);
}

void get_title_from_filename(VantryItem *item, const char *path)
{
    std::snprintf(item->title, sizeof item->title, "%s", kesh_get_filename_without_path(path));
    // Drops the last extension, then any two-letter one before it. For example, "dir/x.vt.png"
    // gives "x", and "x.ab.png" also gives "x".
    if (char *dot = std::strrchr(item->title, '.'))
        *dot = 0;
    size_t n = std::strlen(item->title);
    if (n > 3 && item->title[n - 3] == '.')
        item->title[n - 3] = 0;
}

void set_item_from_nfo(VantryItem *item, const KeshStable *nfo)
{
    if (!item || !nfo)
        return;
    // A lid shorter than two characters is only reported; the item is still filled.
    if (std::strlen(kesh_sts(nfo, "lid", 0)) < 2) {
        std::printf("@@ bad lid in set_item_from_nfo");
        std::printf(" lid:%s title:%s\n", item->lid, item->title);
    }
    *item = VantryItem{};
    std::snprintf(item->title, sizeof item->title, "%s", kesh_sts(nfo, "title", 0));
    std::snprintf(item->author, sizeof item->author, "%s", kesh_sts(nfo, "author", 0));
    std::snprintf(item->lid, sizeof item->lid, "%s", kesh_sts(nfo, "lid", 0));
    std::snprintf(item->mid, sizeof item->mid, "%s", kesh_sts(nfo, "mid", 0));
    int catsub = 0;
    // %9d reads at most nine digits, and a missing or non-numeric value leaves catsub 0.
    std::sscanf(kesh_sts(nfo, "catsub", 0), "%9d", &catsub);
    item->catsub = catsub;
    item->kind = VANTRY_CART;
    // The ids go through vantry_set_id, so "0" or an invalid lid ends empty.
    sanitise_vantry_item(item);
}

void set_running_item_from_nfo(const KeshStable *nfo)
{
    if (nfo)
        set_item_from_nfo(&running_item, nfo);
}
