// Compiling a text held in memory, for the compiler's tests and benchmark.
#pragma once

#include <cstdio>
#include <string>

#include "vm/ldo.h"

namespace compile_util {

struct Text {
    const std::string* s;
    bool given;
};

inline const char* read_text(LuaState*, void* ud, size_t* size)
{
    Text* t = static_cast<Text*>(ud);
    if (t->given) return nullptr;
    t->given = true;
    *size = t->s->size();
    return t->s->data();
}

}  // namespace compile_util

// Compiles text as chunk name, pushing the closure or the message; returns
// the status of luaD_protectedparser.
inline int compile_text(LuaState* L, const std::string& text, const char* name, const char* mode = "t")
{
    compile_util::Text t{&text, false};
    LuaZIO z;
    luaZ_init(L, &z, compile_util::read_text, &t);
    return luaD_protectedparser(L, &z, name, mode);
}

// The bytes of a file; empty when it cannot be read.
inline std::string read_file_text(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
    fclose(f);
    return text;
}
