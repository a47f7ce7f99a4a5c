// The code-text field.
#include "framework/ctext.h"

#include "framework/escape.h"
#include "framework/gfx.h"
#include "framework/gui.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "framework/pod.h"
#include "framework/text.h"

#include <cstring>

int last_ctext_width = 128;
int last_ctext_height = 128;

static int text_length(const KeshCtext *field)
{
    return (int)std::strlen(field->text);
}

static int clamp_to(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

KeshCtext *kesh_create_ctext(char *text, int capacity)
{
    // A negative capacity becomes 0, so a field without text gets a one-byte buffer holding only
    // the 0 byte, and any insertion of a non-empty string is refused.
    if (capacity < 0)
        capacity = 0;
    // The zeroed allocation starts the cursor, selection, scroll, snapshot line and every pointer
    // at 0 or null; char width and line height stay 0 until the owner sets them.
    KeshCtext *field = (KeshCtext *)kesh_calloc(sizeof(KeshCtext));
    if (!field)
        return nullptr;
    field->capacity = capacity;
    if (text) {
        field->text = text;
    } else {
        field->buffer = kesh_create_buffer(capacity + 1);
        if (!field->buffer) {
            kesh_free(field);
            return nullptr;
        }
        // The text points straight into the buffer's data, so the field owns its text only on this
        // path; kesh_destroy_ctext destroys the buffer and with it that text, while a caller's
        // text is not freed here.
        field->buffer->size = capacity + 1;
        field->text = (char *)field->buffer->data;
    }
    field->undo = kesh_create_undo_stack();
    if (!field->undo) {
        // Cleanup goes through kesh_destroy_ctext so that an owned buffer goes with the field.
        kesh_destroy_ctext(field);
        return nullptr;
    }
    // The tail length is set before the first push, so the first snapshot's last 24 bytes already
    // count as the view tail.
    field->undo->tail_length = KESH_CTEXT_TAIL;
    // The first snapshot gives undo a starting state; its result is not checked, so a failed push
    // still yields a field.
    kesh_backup_ctext(field);
    return field;
}

void kesh_destroy_ctext(KeshCtext *field)
{
    if (!field)
        return;
    kesh_destroy_buffer(field->buffer);
    kesh_destroy_undo_stack(field->undo);
    kesh_free(field);
}

int ctext_insert_text_ex(KeshCtext *field, const char *s, int pos, int move)
{
    if (!field)
        return 0;
    int n = text_length(field);
    // k is 64-bit so that n + k is compared with the capacity without int overflow for a very long
    // s; a refused insert returns the cursor as it stands.
    int64_t k = s ? (int64_t)std::strlen(s) : 0;
    if (!s || n + k > field->capacity || pos < 0 || pos > n)
        return field->cursor;
    char *text = field->text;
    // Moves the rest of the text with its 0 byte up by k, then writes s into the gap: for n = 5,
    // pos = 2 and k = 3, bytes 2..5 go to 5..8 and the new length is 8.
    std::memmove(text + pos + k, text + pos, (size_t)(n - pos + 1));
    std::memcpy(text + pos, s, (size_t)k);
    int length = n + (int)k;
    int dropped = 0;
    // Carriage returns are stripped from the whole text, not only from s, by an in-place
    // compaction; dropped counts all of them.
    if (std::memchr(text, '\r', (size_t)length)) {
        int out = 0;
        for (int i = 0; i < length; i++)
            if (text[i] != '\r')
                text[out++] = text[i];
        dropped = length - out;
        length = out;
        text[length] = 0;
    }
    // Without move, the cursor and selection keep their numbers even when text before them grew;
    // callers such as toggle_block_comment shift them themselves.
    if (move) {
        // The cursor moves from where it stood, whatever pos was, by the inserted bytes less the
        // dropped ones: inserting a, CR, LF, b (k = 4) with the cursor at 0 drops one byte and
        // leaves the cursor at 3, after "a\nb".
        field->cursor = clamp_to(field->cursor + (int)k - dropped, 0, length);
        field->sel_start = field->sel_end = field->cursor;
    }
    return field->cursor;
}

int ctext_insert_text(KeshCtext *field, const char *s, int pos)
{
    return ctext_insert_text_ex(field, s, pos, 1);
}

void ctext_remove_text(KeshCtext *field, int pos, int count)
{
    if (!field)
        return;
    int n = text_length(field);
    // Both are clamped so that the move stays within the text: pos 3 and count 10 on a 5-byte text
    // remove 2 bytes, and the 0 byte moves down with the rest.
    pos = clamp_to(pos, 0, n);
    count = clamp_to(count, 0, n - pos);
    std::memmove(field->text + pos, field->text + pos + count, (size_t)(n - pos - count + 1));
    int length = n - count;
    // Later mappings must not read past the text.
    if (field->cursor > length)
        field->cursor = length;
    if (field->sel_start > length)
        field->sel_start = length;
    if (field->sel_end > length)
        field->sel_end = length;
}

int ctext_get_line_number_for_pos(const char *text, int pos)
{
    int line = 0;
    // The scan also stops at the 0 byte, so a pos past the end counts every line feed.
    for (int i = 0; i < pos && text[i]; i++)
        if (text[i] == '\n')
            line++;
    return line;
}

int ctext_get_pos_for_line_number(const char *text, int line)
{
    int i = 0;
    for (int seen = 0; seen < line; i++) {
        if (!text[i])
            return i;
        if (text[i] == '\n')
            seen++;
    }
    return i;
}

int get_char_width(KeshCtext *field, int c, int x)
{
    // Masking makes a negative char (a byte of 0x80 or more held in a signed char) compare as
    // 0x80..0xFF.
    c &= 0xff;
    if (c == '\n')
        return 0;
    if (c >= 0x80)
        return 2 * field->char_width;
    if (c == '\t') {
        int t = field->tab_width < 4 ? 4 : field->tab_width;
        // A tab's width is in pixels up to the next multiple of t from x, not in character widths:
        // with t = 4 at x = 6 it is 2.
        return t - x % t;
    }
    return field->char_width;
}

void kesh_get_ctextfield_cursor_pos(KeshCtext *field, int *x, int *y)
{
    int px = 0, py = 0;
    // A cursor at 0 or outside the text skips the walk and reports (0, 0).
    if (field && field->cursor > 0 && field->cursor <= text_length(field)) {
        const char *text = field->text;
        // Advances are summed from the text start; tab stops depend on the pixel x within the
        // line, which resets at each line feed.
        for (int i = 0; i < field->cursor; i++) {
            if (text[i] == '\n') {
                px = 0;
                py += field->line_height;
            } else {
                px += get_char_width(field, text[i], px);
            }
        }
    }
    if (x)
        *x = px;
    if (y)
        *y = py;
}

int line_x_to_cpos(KeshCtext *field, int line_start, int x)
{
    const char *text = field->text;
    int i = line_start;
    int px = 0;
    // Each byte's width is taken off x until x drops below 0, and that byte's index is returned,
    // so a point anywhere inside a glyph picks it: with width 4, x = 5 passes the first byte (x =
    // 1) and returns the second.
    for (; text[i] && text[i] != '\n'; i++) {
        int w = get_char_width(field, text[i], px);
        px += w;
        x -= w;
        if (x < 0)
            return i;
    }
    return i;
}

int kesh_get_ctextfield_pos_for_cursor(KeshCtext *field, int x, int y)
{
    if (!field || y < 0 || field->line_height == 0)
        return 0;
    // An empty text has only position 0.
    if (!field->text[0])
        return 0;
    // A line past the last gives the text's length, and the scan from there returns that same
    // length.
    int start = ctext_get_pos_for_line_number(field->text, y / field->line_height);
    // A point left of the text origin maps to its line's start.
    if (x < 0)
        return start;
    return line_x_to_cpos(field, start, x);
}

// The start of the cursor's line.
static int cursor_line_start(KeshCtext *field)
{
    int i = clamp_to(field->cursor, 0, text_length(field));
    while (i > 0 && field->text[i - 1] != '\n')
        i--;
    return i;
}

int get_line_cpos(KeshCtext *field)
{
    return clamp_to(field->cursor, 0, text_length(field)) - cursor_line_start(field);
}

int get_line_x(KeshCtext *field)
{
    int end = clamp_to(field->cursor, 0, text_length(field));
    int px = 0;
    // Advances are summed from the line start because tab widths depend on the x reached so far.
    for (int i = cursor_line_start(field); i < end; i++)
        px += get_char_width(field, field->text[i], px);
    return px;
}

void ctext_bound_scrolling_to_cursor(KeshCtext *field, int margin)
{
    if (!field)
        return;
    // A field with an element records its size, so later fields without one scroll against the
    // same view.
    if (field->element) {
        last_ctext_width = field->element->width;
        last_ctext_height = field->element->height;
    }
    int w = last_ctext_width, h = last_ctext_height;
    int cx, cy;
    kesh_get_ctextfield_cursor_pos(field, &cx, &cy);
    if (margin != 0) {
        // With a margin the cursor's line is put at a fixed offset: for a view 192 high scroll y
        // becomes cy - 64; for 128 or less, cy - margin.
        field->scroll_y = cy - (h > 128 ? h / 3 : margin);
    } else {
        // Without a margin scroll y moves only as far as needed: the smaller of scroll y and cy
        // brings a line above the view into it, and the bound cy + line height - h does the same
        // for one below; with h = 128, line height 8, cy = 200 and scroll 0 this gives 80.
        int sy = field->scroll_y < cy ? field->scroll_y : cy;
        int low = cy + field->line_height - h;
        field->scroll_y = sy > low ? sy : low;
    }
    if (field->scroll_y < 0)
        field->scroll_y = 0;
    // Horizontal scrolling ignores the margin and moves just enough by the same rule, one
    // character width wide.
    int sx = field->scroll_x < cx ? field->scroll_x : cx;
    int low = cx + field->char_width - w;
    field->scroll_x = sx > low ? sx : low;
    if (field->scroll_x < 0)
        field->scroll_x = 0;
}

// The field's snapshot as a new memory stream; null when memory runs out.
static KeshStream *ctext_snapshot(KeshCtext *field)
{
    int n = text_length(field);
    KeshStream *s = kesh_create_buffer(n + 1 + KESH_CTEXT_TAIL);
    if (!s)
        return nullptr;
    // The six view words are copied in the host's int32 layout straight after the text's 0 byte;
    // their 24 bytes are KESH_CTEXT_TAIL.
    int32_t view[6] = {field->cursor,   field->sel_start, field->sel_end,
                       field->scroll_x, field->scroll_y,  field->preferred_x};
    if (!cbuffer_add_data(s, field->text, n + 1) || !cbuffer_add_data(s, view, sizeof view)) {
        kesh_destroy_buffer(s);
        return nullptr;
    }
    return s;
}

int kesh_backup_ctext(KeshCtext *field)
{
    if (!field)
        return 0;
    int n = text_length(field);
    return kesh_push_undo_state(ctext_snapshot(field), field->undo, n + 1);
}

int kesh_backup_ctext_allow_view(KeshCtext *field)
{
    if (!field)
        return 0;
    return kesh_push_undo_state(ctext_snapshot(field), field->undo, 0);
}

void kesh_backup_ctext_if_editing_newline(KeshCtext *field)
{
    if (!field)
        return;
    int line = ctext_get_line_number_for_pos(field->text, field->cursor);
    // snapshot_line starts at 0, so edits on the first line push nothing here until the cursor has
    // been on another line; a run of edits on one line pushes once.
    if (line != field->snapshot_line) {
        kesh_push_undo_state(ctext_snapshot(field), field->undo, 0);
        field->snapshot_line = line;
    }
}

int restore_undo_ctext_state(KeshStream *snapshot, KeshCtext *field)
{
    if (!snapshot || !field)
        return 0;
    // Our own snapshots always fit; anything else is cut to what the field
    // can hold rather than trusted.
    int body = snapshot->size - KESH_CTEXT_TAIL;
    // A snapshot shorter than the 24-byte tail is refused with 0 and changes nothing.
    if (body < 0)
        return 0;
    const uint8_t *data = snapshot->data;
    int n = 0;
    // The text stops at its 0 byte, at the end of the body or at the capacity, whichever comes
    // first.
    while (n < body && n < field->capacity && data[n])
        n++;
    std::memcpy(field->text, data, (size_t)n);
    field->text[n] = 0;
    int32_t view[6];
    // The view is read from the tail at the snapshot's end, not from after the copied text, so a
    // cut text still gets its own view words.
    std::memcpy(view, data + body, sizeof view);
    field->cursor = clamp_to(view[0], 0, n);
    // Selection ends may stay at -1; vhand_ctextfield turns an out-of-range end into the cursor.
    field->sel_start = clamp_to(view[1], -1, n);
    field->sel_end = clamp_to(view[2], -1, n);
    field->scroll_x = view[3] < 0 ? 0 : view[3];
    field->scroll_y = view[4] < 0 ? 0 : view[4];
    field->preferred_x = view[5];
    snapshot->pos = 0;
    return 1;
}

void draw_ctext(KeshBitmap *target, int x, int y, int w, int h, KeshCtext *field)
{
    if (!target || !field)
        return;
    kesh_rectfill(target, x, y, x + w - 1, y + h - 1, 0x404040);
    KeshPod *font = field->font ? field->font : kesh_font2;
    // The cursor shows only while the element has focus, on and off as bit 0x100 of the time
    // flips.
    int blink = field->element && (field->element->flags & KESH_GUIE_FOCUS) &&
                (kesh_get_time() & 0x100);
    int line_step = field->line_height > 4 ? field->line_height : 4;
    int px = x - field->scroll_x, py = y - field->scroll_y;
    const uint8_t *text = (const uint8_t *)field->text;
    for (int i = 0;; i++) {
        // Tested before the end check so that a cursor at the text's end is drawn too.
        if (i == field->cursor && blink)
            kesh_rectfill(target, px, py + 1, px + field->char_width - 1,
                          py + field->line_height - 1, (uint32_t)field->cursor_colour);
        int c = text[i];
        if (!c)
            break;
        if (c == '\n') {
            py += line_step;
            px = x - field->scroll_x;
        } else if (c < 0x80 && font) {
            KeshBitmap *glyph = (KeshBitmap *)cpod_get_item(font, c, KESH_ITEM_BITMAP);
            if (glyph) {
                kesh_draw_sprite_col(glyph, target, 0, 0, px, py, glyph->width, glyph->height,
                                     0xFFFFFFFFu, 0);
                px += field->char_width;
            }
        }
    }
}

// The ordered selection, clamped to the text; 0 when it is empty.
static int ordered_selection(KeshCtext *field, int *a, int *b)
{
    int n = text_length(field);
    int s = clamp_to(field->sel_start, 0, n), e = clamp_to(field->sel_end, 0, n);
    *a = s < e ? s : e;
    *b = s < e ? e : s;
    return *a != *b;
}

void ctextfield_copy(KeshCtext *field, int preannounce)
{
    int a, b;
    // Both the raw ends and the clamped ends must differ, so ends both at -1 or both past the text
    // copy nothing.
    if (!field || field->sel_start == field->sel_end || !ordered_selection(field, &a, &b))
        return;
    char *part = (char *)kesh_malloc((size_t)(b - a + 1));
    if (!part)
        return;
    std::memcpy(part, field->text + a, (size_t)(b - a));
    part[b - a] = 0;
    // The copy is escaped according to font_mode; a failed conversion leaves the clipboard as it
    // was.
    char *escaped = convert_glyphs_to_escaped_ex(part, nullptr, field->font_mode);
    if (escaped) {
        if (preannounce)
            kesh_set_clipboard_text_preemptive(escaped);
        else
            kesh_set_clipboard_text(escaped);
    }
    kesh_free(escaped);
    kesh_free(part);
}

void ctextfield_paste(KeshCtext *field)
{
    if (!field || !kesh_has_clipboard_text())
        return;
    // The snapshot is pushed before the clipboard is read, with view changes counting.
    kesh_backup_ctext_allow_view(field);
    char *clip = kesh_get_clipboard_text();
    char *glyphs = clip ? convert_escaped_to_glyphs_ex(clip, nullptr, field->font_mode) : nullptr;
    if (glyphs)
        ctext_insert_text_ex(field, glyphs, clamp_to(field->cursor, 0, text_length(field)), 1);
    kesh_free(glyphs);
    kesh_free(clip);
}
