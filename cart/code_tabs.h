// The code tabs: the working cart's code split into 16 code-text fields at
// the separator lines "-->8", and joined again for runs, saves and hashes.
// pcart.code_tabs[16] is tab 0 again; peditor.current_tab is the selected
// tab.
#pragma once

// The separator between two tabs in the joined code.
extern const char CODE_TAB_SEPARATOR[];

// Creates the 16 tabs (destroying any there were): fields of 65538
// characters, 4 pixels a character, 6 a line, tab stops of 4 x tab_width
// pixels (tab_width clamped to 1..4; 4 pixels for 0 or less). 0, or 1 when
// memory runs out (no tabs are left then).
int create_code_tabs(int tab_width);
// Destroys the tabs; nothing when there are none.
void destroy_code_tabs();

// Splits the working cart's code into the tabs: tabs 0-14 each take the
// code up to the next separator, tab 15 the rest, separators included.
// Nothing without tabs or a working cart.
void split_code_to_tabs();
// Copies the glyph-escaping mode (pcart.glyph_escaping) into every tab's
// font mode, which copy and paste escape with; nothing without tabs.
// Called once per update frame.
void update_punycode_encoding();

// Joins the tabs into the working cart's code: tabs 0 to the last one that
// holds text or is selected, a separator after each but the last, cut at
// 65537 characters. Nothing without tabs or a working cart.
void merge_code_from_tabs();
