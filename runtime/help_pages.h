// The help pages as the build compiles them from assets/help/pages.txt
// (tools/helptool): topics in the order they are tested, each with its key
// words and its steps.
#pragma once

// What a step draws instead of a line of text.
enum HelpDiagram {
    HELP_TEXT = 0,
    HELP_DRAW_COS,
    HELP_DRAW_ATAN2,
    HELP_DRAW_GLYPHS,
    HELP_DRAW_PAL,
    HELP_DRAW_FILLP,
};

// A line of text in a colour (glyphs as single bytes 128-255), or a diagram
// drawn at the print cursor's y.
struct HelpStep {
    int colour;
    int diagram;  // HelpDiagram
    const char *text;
};

struct HelpTopic {
    const char *const *keys;
    int key_count;
    const HelpStep *steps;
    int step_count;
};

extern const HelpTopic help_topics[];
extern const int help_topic_count;

// Draws a diagram onto the draw target, measured from the print cursor's
// y; the fill-pattern word is left as it was.
void draw_help_diagram(int diagram);
