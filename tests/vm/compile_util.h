// Compiling a text held in memory, for the compiler's tests and benchmark.
#pragma once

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
