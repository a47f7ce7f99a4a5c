// vmrun: runs the cart language's compiler and interpreter on a file.
//
//   vmrun --tokens FILE.lua   one line per token: LINE, CODE and TEXT
//   vmrun --list FILE.lua     the compiled prototypes, as luac5.2 -l -l lists them
//   vmrun [--budget N] [--cycles] FILE.lua
//                             runs the program in slices of N cycles (279620;
//                             0: no limit); --cycles ends the output with
//                             "cycles: C slices: S"
//   --reload                  before --list, or among a run's options: the
//                             compiled program is dumped as a precompiled
//                             chunk and loaded back from it before it is
//                             listed or run (FILE itself is always text)
//
// Errors go to standard error: status 1 for a lexical or syntax error, a
// run-time error ("runtime error line N: MESSAGE", the assert message and
// the traceback) or an unreadable file, 2
// for a usage error, 3 when a run leaves blocks allocated after lua_close.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/vmrun/listing.h"
#include "tools/vmrun/run.h"
#include "vm/ldo.h"
#include "vm/llex.h"
#include "vm/lmem.h"
#include "vm/lparser.h"
#include "vm/lstate.h"
#include "vm/lstring.h"
#include "vm/ltable.h"

namespace {

struct Source {
    std::string text;
    bool given;   // the reader has handed the text over
};

const char* read_source(LuaState*, void* ud, size_t* size)
{
    Source* s = static_cast<Source*>(ud);
    if (s->given) return nullptr;
    s->given = true;
    *size = s->text.size();
    return s->text.data();
}

bool read_file(const char* path, std::string* out)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) out->append(block, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// ---- --tokens ----

struct TokenRun {
    LuaZIO* z;
    const char* chunkname;
};

void print_token(LuaLexer* ls)
{
    const LuaToken& t = ls->t;
    printf("%d\t%d\t", ls->linenumber, t.token);
    switch (t.token) {
    case TK_NUMBER: printf("0x%08X", (unsigned)t.seminfo.r); break;
    case TK_NAME: fwrite(getstr(t.seminfo.ts), 1, t.seminfo.ts->len, stdout); break;
    case TK_STRING: vmrun_print_string(stdout, getstr(t.seminfo.ts), t.seminfo.ts->len); break;
    default: {
        LuaValue* top = ls->L->top;
        const char* text = luaX_token2str(ls, t.token);
        if (t.token < FIRST_RESERVED) fwrite(text, 1, 3, stdout);   // the byte may be 0
        else fputs(text, stdout);
        ls->L->top = top;
    }
    }
    putchar('\n');
}

// The lexer alone, with a function builder that only anchors its strings.
void f_tokens(LuaState* L, void* ud)
{
    TokenRun* run = static_cast<TokenRun*>(ud);
    LuaMBuffer buff;
    luaZ_initbuffer(&buff);
    LuaLexer ls;
    LuaFuncBuilder fs{};
    ls.buff = &buff;
    fs.h = luaH_new(L);
    sethvalue(L->top, fs.h);
    incr_top(L);
    LuaString* source = luaS_new(L, run->chunkname);
    setsvalue(L->top, source);
    incr_top(L);
    try {
        luaX_setinput(L, &ls, run->z, source, zgetc(run->z));
        ls.fs = &fs;
        do {
            luaX_next(&ls);
            print_token(&ls);
        } while (ls.t.token != TK_EOS);
    } catch (...) {
        luaZ_freebuffer(L, &buff);
        throw;
    }
    luaZ_freebuffer(L, &buff);
}

int usage()
{
    fputs("usage: vmrun --tokens FILE.lua | [--reload] --list FILE.lua |\n"
          "       vmrun [--reload] [--budget N] [--cycles] FILE.lua\n"
          "  --reload: list or run the program loaded back from its precompiled dump\n",
          stderr);
    return 2;
}

// vmrun [--budget N] [--cycles] FILE.lua
int run_main(int argc, char** argv)
{
    VmrunOptions options;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--cycles") == 0) {
            options.cycles = true;
        } else if (strcmp(argv[i], "--reload") == 0) {
            options.reload = true;
        } else if (strcmp(argv[i], "--budget") == 0 && i + 1 < argc) {
            char* end;
            long n = strtol(argv[++i], &end, 10);
            if (*end || n < 0 || n > 0x7FFFFFFF) return usage();
            options.budget = (int)n;
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();
    std::string text;
    if (!read_file(path, &text)) {
        fprintf(stderr, "vmrun: cannot read %s\n", path);
        return 1;
    }
    VmrunResult r = vmrun_run(path, text, options, stdout, stderr);
    fflush(stdout);
    if (r.leaked_bytes) {
        fprintf(stderr, "vmrun: %zu bytes not freed\n", r.leaked_bytes);
        return 3;
    }
    return r.status;
}

}  // namespace

int main(int argc, char** argv)
{
    bool reload = argc >= 2 && strcmp(argv[1], "--reload") == 0;
    int mode = reload ? 2 : 1;   // where --tokens or --list would be
    bool tokens = argc > mode && strcmp(argv[mode], "--tokens") == 0;
    if (!tokens && !(argc > mode && strcmp(argv[mode], "--list") == 0)) return run_main(argc, argv);
    if (argc != mode + 2 || (tokens && reload)) return usage();
    const char* path = argv[mode + 1];
    Source src{std::string(), false};
    if (!read_file(path, &src.text)) {
        fprintf(stderr, "vmrun: cannot read %s\n", path);
        return 1;
    }
    std::string chunkname = std::string("@") + path;
    LuaState* L = lua_newstate(l_alloc, nullptr);
    if (!L) {
        fputs("vmrun: cannot create a VM state\n", stderr);
        return 1;
    }
    LuaZIO z;
    luaZ_init(L, &z, read_source, &src);
    int status;
    if (tokens) {
        TokenRun run{&z, chunkname.c_str()};
        status = luaD_rawrunprotected(L, f_tokens, &run);
    } else {
        status = luaD_protectedparser(L, &z, chunkname.c_str(), "t");
        if (status == LUA_OK && reload) status = vmrun_reload(L, chunkname.c_str());
        if (status == LUA_OK) vmrun_print_function(stdout, clLvalue(L->top - 1)->p);
    }
    if (status != LUA_OK) {
        const LuaValue* msg = L->top - 1;
        if (ttisstring(msg)) fwrite(svalue(msg), 1, rawtsvalue(msg)->len, stderr);
        fputc('\n', stderr);
    }
    lua_close(L);
    fflush(stdout);
    return status == LUA_OK ? 0 : 1;
}
