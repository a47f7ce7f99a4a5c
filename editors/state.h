// The editors' state: the selected sprite and code tab, the views, the
// editor state words that undo states save and restore, and the editors'
// bitmap records. One global record, peditor: the fields of pstate that
// the editors write.
#pragma once

#include <cstdint>

struct Dbmp;

// Editor state words: the sprite editor's view and selection, the map
// editor's view, the sound and music editors' current items, and words that
// belong to the editors alone.
struct VoletaEditorWords {
    int32_t sprite_view_y, sprite_sel_w, sprite_sel_h, sprite_zoom, sprite_editor_a,
        sprite_canvas_mode;
    int32_t map_view_x, map_view_y, map_zoom, map_tall;
    int32_t bmp_editor_a, bmp_editor_b;
    int32_t current_sfx, current_pattern;
    int32_t sfx_editor_a, sfx_editor_b, sfx_editor_c, sfx_editor_d, sfx_editor_e, sfx_editor_f,
        sfx_editor_g, sfx_editor_h;
    int32_t view_extra_a, view_extra_b;
};

struct VoletaEditorState {
    // The selected code tab (cart/code_tabs.h holds the tabs themselves).
    int32_t current_tab;
    // Editor state the player still resets: the selected sprite and the
    // sprite view's first column.
    int32_t selected_sprite;
    int32_t sprite_view_x;
    // The other editor state words, which only the editors' undo states
    // save and restore; all 0 in the player.
    VoletaEditorWords editor_words;
    // The machine's view (which editor shows), never written (0).
    int32_t machine_view;
    // The editors' bitmap records (editors/clipboard.h), made at start-up:
    // the map's, the sprite sheet's and one per sfx.
    Dbmp *map_dbmp, *sprite_dbmp, *sfx_dbmp[64];
};

extern VoletaEditorState peditor;

// Zeroes peditor.
void voleta_reset_editor_state();
