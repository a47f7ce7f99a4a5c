// The working cart's state: its file names and hashes, the code tabs, the
// folders carts are found in, the player's data file items the cart layer
// reads, and the capture settings. One global record, pcart: the fields of
// pstate and app that the cart layer writes or reads.
#pragma once

#include <cstdint>

#include "record/cart.h"

struct KeshCtext;
struct KeshPod;

struct VoletaCartState {
    // The loaded cart's file.
    char cart_file[1024];
    // Hashes of the working cart (cart/working.h): as last installed or
    // saved, and as installed before its code went through the code tabs.
    char saved_hash[41];
    char loaded_hash[41];
    // The root folder of carts (ends with "/"), and the current folder
    // below it, as the console shows it.
    char root_path[1024];
    char current_dir[1024];
    // The 16 code tabs (entry 16 is entry 0 again); peditor.current_tab is
    // the selected one.
    KeshCtext *code_tabs[17];
    // The glyph-escaping mode the code tabs copy and paste with (the
    // capitals flag); the player never changes it from 0.
    int32_t glyph_escaping;
    // The run's parameter string (as many characters as next_run_param
    // holds); installing a cart outside a run empties it.
    char run_param[1025];
    // 1 when the working cart has an sfx with filter bits 0x126 (set on
    // install; the config command's setting of that name).
    int32_t sfx_filters;

    // The player's data file and the items start-up takes from it, owned:
    // the system cart (item 0, its sfx 0 the boot sound) and the interface
    // resources (item 1); font_pod (console/print.h) is item 2.
    KeshPod *data_pod;
    VoletaCart *system_cart;
    KeshPod *gui_pod;

    // Captures (cart/capture.h, cart/gif.h): the fixed capture name (extcmd
    // "set_filename"; empty: the naming rule); the player's capture
    // settings; the GIF recorder takes its frames at each flip (extcmd
    // "rec_frames").
    char output_name[64];
    int32_t screenshot_scale;
    int32_t gif_scale;
    int32_t gif_len;  // seconds
    int32_t capture_timestamps;
    int32_t video_frames_at_flip;
};

extern VoletaCartState pcart;

// Zeroes pcart.
void voleta_reset_cart_state();
