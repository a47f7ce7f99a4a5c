// The binary exporter's parsed arguments.
#pragma once

#include <cstdint>

// Names and single-letter options of a command line.
struct ParamList {
    int32_t name_count;     // 0-31
    char names[32][1024];   // at most 31 filled, each up to 1023 characters
    int32_t options[256];   // by the letter's code: -1 not given, 1 a flag, else the number
    char p_text[128];       // the -p value, up to 127 characters
    char e_text[128];       // the -e value, up to 127 characters
};

// The value of an option by its letter.
inline int32_t param_option(const ParamList *p, char letter)
{
    return p->options[(unsigned char)letter];
}
