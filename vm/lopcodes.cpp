// Opcode names and mode bytes.
#include "vm/lopcodes.h"

const char* const luaP_opnames[NUM_OPCODES] = {
    "MOVE", "LOADK", "LOADKX", "LOADBOOL", "LOADNIL", "GETUPVAL",
    "GETTABUP", "GETTABLE", "SETTABUP", "SETUPVAL", "SETTABLE",
    "NEWTABLE", "SELF",
    "ADD", "SUB", "MUL", "DIV", "MOD", "POW",
    "VTBAND", "VTBOR", "VTBXOR", "VTSHL", "VTSHR", "VTLSHR",
    "VTROTL", "VTROTR", "VTBNOT", "VTIDIV", "VTPEEK", "VTPEEK2", "VTPEEK4",
    "UNM", "NOT", "LEN", "CONCAT", "JMP", "EQ", "LT", "LE",
    "TEST", "TESTSET", "CALL", "TAILCALL", "RETURN",
    "FORLOOP", "FORPREP", "TFORCALL", "TFORLOOP", "SETLIST",
    "CLOSURE", "VARARG", "EXTRAARG",
};

const uint8_t luaP_opmodes[NUM_OPCODES] = {
    0x60, 0x71, 0x41, 0x54, 0x50, 0x50,   // MOVE .. GETUPVAL
    0x5C, 0x6C, 0x3C, 0x10, 0x3C,         // GETTABUP .. SETTABLE
    0x54, 0x6C,                           // NEWTABLE, SELF
    0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C,   // ADD .. POW
    0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C,   // VTBAND .. VTLSHR
    0x7C, 0x7C, 0x60, 0x7C, 0x60, 0x60, 0x60,   // VTROTL .. VTPEEK4
    0x60, 0x60, 0x60, 0x68, 0x22, 0xBC, 0xBC, 0xBC,   // UNM .. LE
    0x84, 0xE4, 0x54, 0x54, 0x10,         // TEST .. RETURN
    0x62, 0x62, 0x04, 0x62, 0x14,         // FORLOOP .. SETLIST
    0x51, 0x50, 0x17,                     // CLOSURE, VARARG, EXTRAARG
};
