// Names the upper folder's records on lines 7, 8 and 9, and only there.
#include "low/own.h"

int burn(int lamp_count)
{
    lower_wick.length -= lamp_count;
    int lit = upper_lamp.lit;
    spare_lamp->moths = 0;
    return lit + upper_lamp . moths;
}

/* A comment names upper_lamp.in_comment
   and, on its next line, upper_lamp.in_block. */
const char *texts[] = {"upper_lamp.in_string \" upper_lamp.in_escaped", R"x(upper_lamp.in_raw
upper_lamp.in_raw_next)x"};
const char quote = '"';  // a quote in a character does not open a string: upper_lamp.in_line
int wick_moths(Wick *w) { return lower_wick.upper_lamp.moths + w->upper_lamp.moths; }
