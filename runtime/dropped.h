// A file dropped on the window: a picture or a file the running cart reads
// through its serial streams. Also a debugging print of the working cart's
// music.
#pragma once

// Acts on the framework's dropped-file path once per update and clears it:
// a cart is refused ("can not load"); with nothing running, "could not load
// cartridge" on the console; otherwise a PNG of at most 128x128 or a file
// of at most 262144 bytes goes to the running cart's serial streams, a
// larger one is refused with a message. Sizes come from the file (and a
// PNG's header) before anything is read whole.
void handle_dropped_file();
// The form of a build that runs in a web page: nothing. The player itself never calls it.
void handle_dropped_file_html();
// Prints the label, the time in ms and the four channel words of music
// pattern 0 of the working cart to standard output. The player itself never calls it.
void debug_pattern_dat(const char *label);
