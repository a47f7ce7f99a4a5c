// Names the upper folder's records on lines 7, 8 and 9, and only there.
#include "low/own.h"

int burn(int lamp_count)
{
    wick.length -= lamp_count;
    int lit = lamp.lit;
    spare_lamp->moths = 0;
    return lit + lamp . moths;
}

/* A comment names lamp.in_comment
   and, on its next line, lamp.in_block. */
const char *texts[] = {"lamp.in_string \" lamp.in_escaped", R"x(lamp.in_raw
lamp.in_raw_next)x"};
const char quote = '"';  // a quote in a character does not open a string: lamp.in_line
int wick_moths(Wick *w) { return wick.lamp.moths + w->lamp.moths; }
