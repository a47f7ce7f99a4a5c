// The sound and music editors' clipboards: selected note fields of one sfx
// (prun.note_clipboard), whole sound effects and music patterns in a
// clipboard record (a cart record whose sprite_flags[0] and [1] count the
// sound effects and patterns it carries), with their forum text on the host
// clipboard; pasting renumbers the sound effects patterns and custom
// instruments refer to. Also the sound data's one-step backups and the sfx
// index search.
#pragma once

#include <cstdint>

struct Dbmp;
struct VoletaCart;
struct VoletaSfx;

// Copies src's sound effects, patterns and pattern flags into dst, zeroed
// first (dst owns nothing). The player itself never calls it.
void backup_audio(VoletaCart *src, VoletaCart *dst);
// Exchanges the sound effects, patterns and pattern flags of a and b.
// The player itself never calls it.
void restore_audio(VoletaCart *a, VoletaCart *b);
// Does nothing. The player itself never calls it.
void backup_sfx();
// Loads the notes of sfx from d's backup layer (column 0 the octave, 1 the
// note within it, then waveform, volume, effect, custom flag), then clears
// the layer. A pitch above 63 becomes 63. The player itself never calls it.
void restore_sfx(VoletaSfx *sfx, Dbmp *d);

// Copies the note fields selected in d's mask (columns 0-4) to the note
// clipboard, empties the host clipboard; message "copied %d notes".
// The player itself never calls it.
void do_copy_sfx(VoletaSfx *sfx, Dbmp *d);
// Pastes the note clipboard from first_note on; message "pasted %d notes".
// Nothing without a note clipboard. A pitch above 63 becomes 63. The player itself never calls it.
void do_paste_sfx(VoletaSfx *sfx, int first_note);
// Copies sfx first..last of src to sfx 0.. of clip (zeroed first), its
// forum text to the host clipboard; with mark_to_move the range waits for
// the next paste to move. The player itself never calls it.
void do_copy_sfxes(VoletaCart *src, VoletaCart *clip, int first, int last, int mark_to_move);
// Pastes clip's sound effects into dst from index on, completing a marked
// move (sources zeroed, references renumbered). The player itself never calls it.
void do_paste_sfxes(VoletaCart *clip, VoletaCart *dst, int index);
// Copies (or cuts) patterns first..last of src, with all its sound effects.
// The player itself never calls it.
void do_copy_patterns(VoletaCart *src, VoletaCart *clip, int first, int last, int cut);
// Pastes clip's patterns into dst from index on, with the sound effects and
// custom instruments they need. The player itself never calls it.
void do_paste_patterns(VoletaCart *clip, VoletaCart *dst, int index);

// The first sfx of cart equal to sfx; -1 for none.
int find_sfx_index(const VoletaSfx *sfx, VoletaCart *cart);
// The first sfx of cart with no note above volume 0; -1 for none.
int find_unused_sfx_index(VoletaCart *cart);
// find_sfx_index, else sfx copied into the first unused one; -1 for neither.
// The player itself never calls it.
int create_sfx_index(const VoletaSfx *sfx, VoletaCart *cart);
