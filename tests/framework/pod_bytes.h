// Pod files as byte vectors: written from a pod, read back into one, and
// built or patched word by word.
#pragma once

#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/pod_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The bytes of one pod file, written with compression as given.
inline Bytes pod_bytes(KeshPod *pod, bool compress, int *result = nullptr)
{
    int saved = cconfig.compress_pod_chunks;
    cconfig.compress_pod_chunks = compress;
    KeshStream *s = kesh_create_buffer(0);
    int r = kesh_save_pod_file("", pod, s);
    if (result)
        *result = r;
    Bytes bytes(s->data, s->data + s->size);
    kesh_fclose(s);
    cconfig.compress_pod_chunks = saved;
    return bytes;
}

inline KeshPod *load_bytes(const Bytes &bytes)
{
    KeshStream *s = kesh_fopen_memory((void *)bytes.data(), (int)bytes.size());
    KeshPod *pod = kesh_load_pod_file("", s);
    kesh_fclose(s);
    return pod;
}

inline int32_t word_at(const Bytes &b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline void put_word(Bytes &b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

inline std::string tag_at(const Bytes &b, size_t at)
{
    return std::string((const char *)b.data() + at, 4);
}

// Little-endian fields appended one by one, for expected chunk bytes.
struct ByteWriter {
    Bytes bytes;

    ByteWriter &tag(const char *t) { return raw(t, 4); }
    ByteWriter &i32(int32_t v) { return raw(&v, 4); }
    ByteWriter &i16(int16_t v) { return raw(&v, 2); }
    ByteWriter &f32(float v) { return raw(&v, 4); }
    ByteWriter &raw(const void *p, size_t n)
    {
        bytes.insert(bytes.end(), (const uint8_t *)p, (const uint8_t *)p + n);
        return *this;
    }
};

// The offset of the first byte where two files differ (the shorter one's
// length when one is a prefix of the other); -1 when they are equal.
inline long first_difference(const Bytes &a, const Bytes &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i])
            return (long)i;
    return a.size() == b.size() ? -1 : (long)std::min(a.size(), b.size());
}
