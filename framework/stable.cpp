// String tables.
#include "framework/stable.h"

#include "framework/kesh.h"
#include "framework/mem.h"

#include <cstring>

const char kesh_no_stable_string[] = " ";

namespace {

constexpr int LINE_SIZE = 1024;  // lines of up to 1023 characters; longer ones come in pieces

KeshStable *new_table()
{
    KeshStable *t = (KeshStable *)kesh_calloc(sizeof(KeshStable));
    if (t)
        kesh_items_created++;
    return t;
}

// Appends one entry to an array that grows by one entry per addition;
// false when the array cannot grow.
template <typename T>
bool append(T *&array, int32_t count, T value)
{
    T *grown = (T *)kesh_realloc(array, sizeof(T) * ((size_t)count + 1));
    if (!grown)
        return false;
    grown[count] = value;
    array = grown;
    return true;
}

// A block of its own holding n bytes of text and a zero.
char *copy_text(const char *text, size_t n)
{
    char *copy = (char *)kesh_calloc(n + 1);
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// A new key, unless it equals the key added just before it: its strings
// then continue that key's list.
void add_key(KeshStable *t, const char *key, size_t n)
{
    if (t->key_count > 0) {
        const char *last = t->keys[t->key_count - 1];
        if (std::strlen(last) == n && std::memcmp(last, key, n) == 0)
            return;
    }
    char *copy = copy_text(key, n);
    if (!copy || !append(t->first_string, t->key_count, t->string_count) ||
        !append(t->keys, t->key_count, copy)) {
        kesh_free(copy);
        return;
    }
    t->key_count++;
}

void add_string(KeshStable *t, const char *text, size_t n)
{
    char *copy = copy_text(text, n);
    if (!copy || !append(t->strings, t->string_count, copy)) {
        kesh_free(copy);
        return;
    }
    t->string_count++;
}

// The run of key characters at p; p moves past it.
void read_key(KeshStable *t, const char *&p)
{
    const char *key = p;
    while (is_key_char(*p))
        p++;
    add_key(t, key, (size_t)(p - key));
}

// Moves p to the first key character of the line; false when a '/' or the
// line's end comes first.
bool find_key(const char *&p)
{
    while (*p && *p != '/' && !is_key_char(*p))
        p++;
    return *p && *p != '/';
}

// The index of the key in the table, -1 when missing.
int find_entry(const KeshStable *t, const char *key)
{
    if (!t || !key)
        return -1;
    for (int i = 0; i < t->key_count; i++)
        if (std::strcmp(t->keys[i], key) == 0)
            return i;
    return -1;
}

int strings_of(const KeshStable *t, int i)
{
    int end = i + 1 < t->key_count ? t->first_string[i + 1] : t->string_count;
    return end - t->first_string[i];
}

}  // namespace

int is_key_char(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

KeshStable *kesh_load_stable_from_file(KeshStream *s)
{
    if (!s)
        return nullptr;
    KeshStable *t = new_table();
    if (!t)
        return nullptr;
    char line[LINE_SIZE];
    bool inside = false;
    while (kesh_fgets_sensitive(line, sizeof line, s)) {
        // A '/' or the line's end at the position: on to the next line.
        const char *p = line;
        while (*p && *p != '/') {
            if (!inside) {
                if (find_key(p)) {
                    read_key(t, p);
                    inside = true;
                }
                break;
            }
            if (std::strchr(p, '}')) {
                inside = false;
                break;
            }
            const char *open = std::strchr(p, '"');
            if (!open)
                break;
            const char *text = open + 1;
            const char *close = std::strchr(text, '"');
            size_t n = close ? (size_t)(close - text) : std::strlen(text);
            add_string(t, text, n);
            p = close ? close + 1 : text + n;
        }
    }
    return t;
}

KeshStable *kesh_load_stable(const char *path)
{
    KeshStream *s = kesh_fopen(path, "r");
    if (!s)
        return nullptr;
    KeshStable *t = kesh_load_stable_from_file(s);
    kesh_fclose(s);
    return t;
}

KeshStable *kesh_load_stable_config(const char *path)
{
    KeshStream *s = kesh_fopen(path, "r");
    if (!s)
        return nullptr;
    KeshStable *t = new_table();
    char line[LINE_SIZE];
    while (t && kesh_fgets_sensitive(line, sizeof line, s)) {
        const char *p = line;
        if (!find_key(p))
            continue;
        read_key(t, p);
        if (p[0] == ':' && p[1] == ':') {
            // A list: words separated by runs of spaces.
            while (*p == ' ' || *p == ':')
                p++;
            while (*p) {
                const char *word = p;
                while (*p && *p != ' ')
                    p++;
                add_string(t, word, (size_t)(p - word));
                while (*p == ' ')
                    p++;
            }
            continue;
        }
        if (*p == ':' || *p == ' ') {
            while (*p == ' ' || *p == ':')
                p++;
        }
        // Any other character after the key starts the value itself.
        if (*p)
            add_string(t, p, std::strlen(p));
    }
    kesh_fclose(s);
    return t;
}

const char *kesh_sts(const KeshStable *t, const char *key, int n)
{
    int i = find_entry(t, key);
    if (i < 0 || n < 0 || n >= strings_of(t, i))
        return kesh_no_stable_string;
    return t->strings[t->first_string[i] + n];
}

int cdict_entries(const KeshStable *t, const char *key)
{
    int i = find_entry(t, key);
    return i < 0 ? 0 : strings_of(t, i);
}

void kesh_destroy_stable(KeshStable *t)
{
    if (!t)
        return;
    for (int i = 0; i < t->key_count; i++)
        kesh_free(t->keys[i]);
    for (int i = 0; i < t->string_count; i++)
        kesh_free(t->strings[i]);
    kesh_free(t->keys);
    kesh_free(t->strings);
    kesh_free(t->first_string);
    kesh_free(t);
    kesh_items_created--;
}
