// The sound and music editors' clipboards and the sfx index search.
#include "runtime/sfx_clipboard.h"

#include <cstdio>
#include <cstring>

#include "cart/forum_code.h"
#include "console/messages.h"
#include "console/state.h"
#include "editors/clipboard.h"
#include "framework/gfx.h"
#include "framework/platform/p_common.h"
#include "record/cart.h"
#include "runtime/state.h"

namespace {

// Moves sound data between cart records and clipboards. Note fields of one sfx go through a
// 6-by-32 bitmap in prun.note_clipboard, while ranges of sfx and patterns go into a clipboard cart
// record whose sprite_flags words CLIP_SFX_COUNT and CLIP_PATTERN_COUNT hold the counts. Copying
// sets prun.clipboard_kind, and an sfx copy can mark a move range in prun.sfx_move_*, which the
// next do_paste_sfxes uses and clears. Pasting patterns places the sfx and custom instruments they
// refer to through find_sfx_index and find_unused_sfx_index, and renumbers the references.
// Operations that complete report their counts for 2000 ms.
constexpr int MESSAGE_MS = 2000;
// Paste skips cells holding this value, so only copied fields overwrite the destination note.
constexpr int NOTHING = 255;  // a note clipboard cell with nothing copied

// The record's byte form holds pitches 0-63.
int32_t pitch_in_range(int32_t pitch)
{
    // Only the top is clamped; a negative pitch passes unchanged.
    return pitch > 63 ? 63 : pitch;
}

// A clipboard record's count word, clamped to the 64 slots it has.
int clip_count(VoletaCart *clip, int word)
{
    // A count outside 0..64 is clamped: 70 reads as 64 and -3 as 0, so the paste loops stay within
    // the record's 64 slots.
    int n = clip->sprite_flags[word];
    return n < 0 ? 0 : n > 64 ? 64 : n;
}

bool same_sfx(const VoletaSfx &a, const VoletaSfx &b)
{
    // Equal means every byte of the record matches, every note field included.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool unused_sfx(const VoletaSfx &s)
{
    // An sfx counts as unused when all 32 notes have volume 0 or less, whatever their other fields
    // hold.
    for (int k = 0; k < 32; k++)
        if (s.notes[k][NOTE_VOLUME] > 0)
            return false;
    return true;
}

// Only sfx, music and pattern_flags move; the other fields of dst are left as they are.
void copy_audio(VoletaCart *src, VoletaCart *dst)
{
    std::memcpy(dst->sfx, src->sfx, sizeof dst->sfx);
    std::memcpy(dst->music, src->music, sizeof dst->music);
    std::memcpy(dst->pattern_flags, src->pattern_flags, sizeof dst->pattern_flags);
}

// The fields of a clipboard record that clipboards use: sfx, patterns and
// flags, the counts; the record's own buffers stay.
void clear_clip(VoletaCart *clip)
{
    std::memset(clip->sfx, 0, sizeof clip->sfx);
    std::memset(clip->music, 0, sizeof clip->music);
    std::memset(clip->pattern_flags, 0, sizeof clip->pattern_flags);
    std::memset(clip->sprite_flags, 0, sizeof clip->sprite_flags);
}

} // namespace

void backup_audio(VoletaCart *src, VoletaCart *dst)
{
    std::memset(dst, 0, sizeof *dst);
    copy_audio(src, dst);
}

void restore_audio(VoletaCart *a, VoletaCart *b)
{
    // A heap temporary holds a's audio during the three-way swap.
    VoletaCart *t = new VoletaCart{};
    copy_audio(a, t);
    copy_audio(b, a);
    copy_audio(t, b);
    delete t;
}

void backup_sfx() {}

void restore_sfx(VoletaSfx *sfx, Dbmp *d)
{
    KeshBitmap *b = d ? d->backup : nullptr;
    // The layer needs at least 6 columns and 32 rows, one row per note. Otherwise nothing changes
    // and the layer is kept.
    if (!b || b->width < 6 || b->height < 32)
        return;
    for (int i = 0; i < 32; i++) {
        int32_t *note = sfx->notes[i];
        const uint8_t *row = b->rows[i];
        // Pitch 26 with row[0] 3 gives 2 + 36 = 38. With row[1] 5, the next line gives 5 + 36 =
        // 41. Row values 5 and 7 would give 67, which is clamped to 63.
        int32_t pitch = note[NOTE_PITCH] % 12 + row[0] * 12;
        pitch = row[1] % 12 + (pitch / 12) * 12;
        note[NOTE_PITCH] = pitch_in_range(pitch);
        note[NOTE_WAVEFORM] = row[2];
        note[NOTE_VOLUME] = row[3];
        note[NOTE_EFFECT] = row[4];
        note[NOTE_CUSTOM] = row[5];
    }
    kesh_clear_bitmap(b);
}

void do_copy_sfx(VoletaSfx *sfx, Dbmp *d)
{
    // The host clipboard is emptied, so the note data lives only in prun.note_clipboard.
    kesh_set_clipboard_text("");
    prun.clipboard_kind = CLIPBOARD_NOTES;
    kesh_destroy_bitmap(prun.note_clipboard);
    // There are 6 columns (note within octave, octave, waveform, volume, effect, custom flag) and
    // 32 rows, one per note.
    KeshBitmap *clip = prun.note_clipboard = kesh_create_bitmap(6, 32, 8);
    if (!clip)
        return;
    // Every cell starts empty, so unselected fields are skipped on paste.
    std::memset(clip->pixels, NOTHING, 6 * 32);
    // A missing mask is an empty one.
    KeshBitmap *mask = d ? d->sel_mask : nullptr;
    // Rows are packed from the first selected note. If notes 4 and 6 are selected, they land in
    // clipboard rows 0 and 2, and pasting at 10 then writes notes 10 and 12.
    int first = -1, count = 0;
    for (int i = 0; i < 32 && mask && i < mask->height; i++) {
        const int32_t *note = sfx->notes[i];
        int values[5] = {note[NOTE_PITCH] % 12, note[NOTE_PITCH] / 12, note[NOTE_WAVEFORM],
                         note[NOTE_VOLUME], note[NOTE_EFFECT]};
        bool wrote = false;
        for (int j = 0; j < 5 && j < mask->width; j++) {
            if (!mask->rows[i][j])
                continue;
            if (first < 0)
                first = i;
            clip->rows[i - first][j] = uint8_t(values[j]);
            // The custom flag has no mask column of its own, so it travels with the waveform into
            // column 5.
            if (j == 2)
                clip->rows[i - first][5] = uint8_t(note[NOTE_CUSTOM]);
            wrote = true;
        }
        // Counts notes with at least one field copied.
        count += wrote;
    }
    show_message_2("copied %d notes", MESSAGE_MS, count, 0);
}

void do_paste_sfx(VoletaSfx *sfx, int first_note)
{
    KeshBitmap *clip = prun.note_clipboard;
    if (!clip)
        return;
    int count = 0;
    // The paste stops at note 31: from first_note 28, only clipboard rows 0..3 are used, and a
    // first_note above 31 pastes nothing.
    for (int r = 0; first_note <= 31 && r <= 31 - first_note; r++) {
        int32_t *note = sfx->notes[first_note + r];
        bool got = false;
        for (int c = 0; c < 6; c++) {
            int v = clip->rows[r][c];
            if (v == NOTHING)
                continue;
            got = true;
            switch (c) {
            // Pitch is octave * 12 + note. From pitch 26, a note cell of 5 gives 24 + 5 = 29, and
            // an octave cell of 4 then gives 5 + 48 = 53.
            case 0: note[NOTE_PITCH] = (note[NOTE_PITCH] / 12) * 12 + v % 12; break;
            case 1: note[NOTE_PITCH] = note[NOTE_PITCH] % 12 + v * 12; break;
            case 2: note[NOTE_WAVEFORM] = v; break;
            case 3: note[NOTE_VOLUME] = v; break;
            case 4: note[NOTE_EFFECT] = v; break;
            default: note[NOTE_CUSTOM] = v; break;
            }
            note[NOTE_PITCH] = pitch_in_range(note[NOTE_PITCH]);
        }
        count += got;
    }
    show_message_2("pasted %d notes", MESSAGE_MS, count, 0);
}

void do_copy_sfxes(VoletaCart *src, VoletaCart *clip, int first, int last, int mark_to_move)
{
    prun.clipboard_kind = CLIPBOARD_SFX;
    // Clearing drops the patterns and counts of any earlier clipboard.
    clear_clip(clip);
    int count = 0;
    // count advances for every index in first..last, even one outside 0..63 that copies nothing.
    // Copying -2..1 puts src 0 and 1 into clip slots 2 and 3 and counts 4.
    if (last >= first)
        for (int i = first; i <= last; i++, count++)
            if (i >= 0 && i < 64 && count < 64)
                clip->sfx[count] = src->sfx[i];
    count = count > 64 ? 64 : count;
    clip->sprite_flags[CLIP_SFX_COUNT] = count;
    clip->sprite_flags[CLIP_PATTERN_COUNT] = 0;
    convert_sfxes_to_bbs_code(clip, count, nullptr, 0);
    // A move keeps first..last in prun until the next do_paste_sfxes; a plain copy cancels any
    // move that is waiting.
    if (mark_to_move) {
        prun.sfx_move_first = first;
        prun.sfx_move_last = last;
        prun.sfx_move_pending = 1;
        show_message_2("marked %d sfx to move", MESSAGE_MS, count, 0);
        return;
    }
    prun.sfx_move_pending = 0;
    prun.sfx_move_first = prun.sfx_move_last = -1;
    if (first == last)
        show_message_2("copied sfx %d", MESSAGE_MS, last, 0);
    else
        show_message_2("copied sfxes %d..%d", MESSAGE_MS, first, last);
}

void do_paste_sfxes(VoletaCart *clip, VoletaCart *dst, int index)
{
    int n = clip_count(clip, CLIP_SFX_COUNT);
    int first = prun.sfx_move_first, last = prun.sfx_move_last;
    // For a move of 10..12 pasted at 20, shift is 10. Slots 10..12 are zeroed, the clip lands at
    // 20..22, and references to 10..12 become 20..22.
    int shift = index - first;
    bool moving = prun.sfx_move_pending != 0;
    // Zeroing comes before the paste, so an overlapping move such as 10..12 to 11 keeps the pasted
    // sfx.
    if (moving)
        for (int i = 0; i < n; i++)
            if (first + i >= 0 && first + i < 64)
                dst->sfx[first + i] = VoletaSfx{};
    int pasted = 0;
    for (int i = 0; i < n; i++)
        if (index + i >= 0 && index + i < 64) {
            dst->sfx[index + i] = clip->sfx[i];
            pasted++;
        }
    if (moving) {
        for (int p = 0; p < 64; p++)
            for (int c = 0; c < 4; c++) {
                int32_t w = dst->music[p][c];
                // The low 6 bits of a channel word hold its sfx number; the higher bits are kept.
                int s = w & 63;
                if (s >= first && s <= last && s + shift >= 0 && s + shift <= 63)
                    dst->music[p][c] = (w & ~63) | (s + shift);
            }
        for (int k = 0; k < 64; k++)
            for (int i = 0; i < 32; i++) {
                int32_t *note = dst->sfx[k].notes[i];
                int v = note[NOTE_WAVEFORM];
                // A custom note's waveform names an instrument sfx in 0..7, so it is renumbered
                // only when the new number stays in that range.
                if (note[NOTE_CUSTOM] && v >= first && v <= last && v + shift >= 0 && v + shift <= 7)
                    note[NOTE_WAVEFORM] = v + shift;
            }
        show_message_2("moved %d sfx", MESSAGE_MS, pasted, 0);
    } else {
        show_message_2("pasted %d sfx", MESSAGE_MS, pasted, 0);
    }
    // The move is finished after one paste, so a later paste only copies.
    prun.sfx_move_pending = 0;
}

void do_copy_patterns(VoletaCart *src, VoletaCart *clip, int first, int last, int cut)
{
    prun.clipboard_kind = CLIPBOARD_PATTERNS;
    // All 64 sfx go with the patterns, so the sfx numbers in the copied patterns stay valid inside
    // the clip.
    std::memcpy(clip->sfx, src->sfx, sizeof clip->sfx);
    const char *message = cut ? "cut %d patterns" : "copied %d patterns";
    clip->sprite_flags[CLIP_SFX_COUNT] = 64;
    if (last < first) {
        clip->sprite_flags[CLIP_PATTERN_COUNT] = 0;
        convert_patterns_to_bbs_code(clip, 0, nullptr, 0);
        show_message_2(message, MESSAGE_MS, 0, 0);
        return;
    }
    int count = 0;
    // Indexes outside 0..63 are skipped without taking a slot, so the clip's patterns are packed
    // from 0.
    for (int k = 0; k <= last - first && k < 64; k++) {
        int p = first + k;
        if (p < 0 || p > 63)
            continue;
        for (int c = 0; c < 4; c++)
            clip->music[count][c] = src->music[p][c];
        clip->pattern_flags[count] = src->pattern_flags[p];
        // A cut pattern gets fixed channel words and cleared flags after it is copied.
        if (cut) {
            for (int c = 0; c < 4; c++)
                src->music[p][c] = 0x41 + c;
            src->pattern_flags[p] = 0;
        }
        count++;
    }
    clip->sprite_flags[CLIP_PATTERN_COUNT] = count;
    convert_patterns_to_bbs_code(clip, count, nullptr, 0);
    show_message_2(message, MESSAGE_MS, count, 0);
}

void do_paste_patterns(VoletaCart *clip, VoletaCart *dst, int index)
{
    int n = clip_count(clip, CLIP_PATTERN_COUNT);
    int taking = 0;  // patterns k < taking take part
    // taking is the smaller of n and 64 - index: with n 5 and index 62, it is 2.
    while (taking < n && index + taking <= 63)
        taking++;
    bool used[8] = {};
    // Marks each instrument 0..7 named by a custom note in any sfx that the pasted patterns use.
    for (int k = 0; k < taking; k++)
        for (int c = 0; c < 4; c++) {
            int s = clip->music[k][c];
            if (s < 0 || s > 63)
                continue;
            for (int i = 0; i < 32; i++)
                if (clip->sfx[s].notes[i][NOTE_CUSTOM])
                    used[clip->sfx[s].notes[i][NOTE_WAVEFORM] & 7] = true;
        }
    for (int k = 0; k < 8; k++)
        if (used[k])
            std::printf("copy_inst %d\n", k);
    int map[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    int instruments = 0;
    for (int k = 0; k < 8; k++) {
        if (!used[k])
            continue;
        // An instrument goes where dst has an equal sfx, else into the first unused one. The slot
        // must be in 0..7, or the paste stops before any pattern is written, and instruments
        // already placed stay.
        int j = find_sfx_index(&clip->sfx[k], dst);
        if (j < 0)
            j = find_unused_sfx_index(dst);
        if (j < 0 || j > 7) {
            show_message("* insufficient space for insts *", MESSAGE_MS);
            return;
        }
        map[k] = j;
        dst->sfx[j] = clip->sfx[k];
        instruments++;
    }
    int pasted = 0, added = 0;
    bool remapped[64] = {};
    for (int k = 0; k < taking && index >= 0; k++) {
        int p = index + k;
        for (int c = 0; c < 4; c++)
            dst->music[p][c] = clip->music[k][c];
        dst->pattern_flags[p] = clip->pattern_flags[k];
        pasted++;
        for (int c = 0; c < 4; c++) {
            int s = clip->music[k][c];
            // A channel whose sfx equals dst's at the same number keeps that number, and a value
            // outside 0..63 is copied as it is.
            if (s < 0 || s > 63 || same_sfx(dst->sfx[s], clip->sfx[s]))
                continue;
            int j = find_sfx_index(&clip->sfx[s], dst);
            if (j < 0) {
                j = find_unused_sfx_index(dst);
                if (j < 0) {
                    // With no equal and no unused sfx, the channel gets a fixed word in place of
                    // an sfx number and the loop goes on.
                    dst->music[p][c] = 0x80;
                    continue;
                }
                dst->sfx[j] = clip->sfx[s];
                added++;
            }
            dst->music[p][c] = j;
            // remapped stops the instrument numbers of a destination sfx from being mapped a
            // second time through map.
            if (!remapped[j]) {
                remapped[j] = true;
                for (int i = 0; i < 32; i++) {
                    int32_t *note = dst->sfx[j].notes[i];
                    if (note[NOTE_CUSTOM])
                        note[NOTE_WAVEFORM] = map[note[NOTE_WAVEFORM] & 7];
                }
            }
        }
    }
    // The added count covers both instruments and the sfx the patterns needed.
    show_message_2("pasted %d patterns, added %d sfx", MESSAGE_MS, pasted, instruments + added);
}

int find_sfx_index(const VoletaSfx *sfx, VoletaCart *cart)
{
    for (int i = 0; i < 64; i++)
        if (same_sfx(cart->sfx[i], *sfx))
            return i;
    return -1;
}

int find_unused_sfx_index(VoletaCart *cart)
{
    for (int i = 0; i < 64; i++)
        if (unused_sfx(cart->sfx[i]))
            return i;
    return -1;
}

// An equal sfx already in cart is returned first, so creating the same sfx twice yields one index.
int create_sfx_index(const VoletaSfx *sfx, VoletaCart *cart)
{
    int i = find_sfx_index(sfx, cart);
    if (i >= 0)
        return i;
    i = find_unused_sfx_index(cart);
    if (i >= 0)
        cart->sfx[i] = *sfx;
    return i;
}
