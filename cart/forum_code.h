// Forum text codes: sound effects and patterns ("[sfx]"), 4-bit pictures
// ("[gfx]") and whole files ("[cart]") as hex digits between tags, for
// pasting into a post. Writers give lower-case digits; readers take either
// case and check that the text backs what its header announces.
#pragma once

#include <string>

struct KeshBitmap;
struct VoletaCart;

// The files a "[cart]" text carries are cut at this size.
constexpr int FORUM_FILE_MAX = 1 << 20;
// Clipboard records: sprite_flags[0] holds the sfx count, [1] the pattern count.
enum { CLIP_SFX_COUNT = 0, CLIP_PATTERN_COUNT = 1 };

// "[sfx]" text of sfx 0..count-1 of the cart, pattern count 0. With a
// buffer (room provided by the caller) the text goes there; without one it
// goes to the host clipboard, or to the preemptive hook when flag is set.
void convert_sfxes_to_bbs_code(VoletaCart *cart, int count, char *buffer, int flag);
// "[sfx]" text of patterns 0..count-1 with every sfx they use, instruments
// first; buffer and flag as above.
void convert_patterns_to_bbs_code(VoletaCart *cart, int count, char *buffer, int flag);
// "[gfx]" text of an 8-bit bitmap; buffer and flag as above. A picture
// wider or taller than 255 is refused: the buffer gets the empty text and
// nothing goes to the clipboard. The player itself never calls it.
void convert_bmp_to_bbs_code(KeshBitmap *bitmap, char *buffer, int flag);

// A new record from the first "[sfx]" of the text, its clipboard counts
// set; null without the tag or when the text does not hold the digits its
// counts call for. The player itself never calls it.
VoletaCart *convert_bbs_code_to_song(const char *text);
// A new 8-bit bitmap from the first "[gfx]" of the text; null without the
// tag, with a short or non-hex header, or a width or height of 0. The player itself never calls it.
KeshBitmap *convert_bbs_code_to_bmp(const char *text);

// Writes the "[cart]" text of at most FORUM_FILE_MAX bytes of the source to
// the target (through a temporary file). 0; 1 when the source can't be
// opened; 2 when the target can't be written (the old one stays as it was).
int convert_binary_file_to_hex(const char *source, const char *target);
// Writes the bytes of a "[cart]" text to the target (through a temporary
// file). 0, or 1 when it can't be written (the old one stays as it was).
// The player itself never calls it.
int convert_hex_to_binary_file(const char *text, const char *target);
// The bytes of a "[cart]" text: the six tag characters skipped, then two
// digits a byte until a "[" or the text's end (a non-hex digit counts as 0).
std::string forum_hex_to_bytes(const char *text);
