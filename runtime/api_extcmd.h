// extcmd: the cart's word-commanded system actions, and what its capture
// words reach in the player.
#pragma once

struct KeshBitmap;

// The capture actions extcmd's words call. The player fills them at
// start-up; a null entry does nothing (0 / null results).
struct VoletaCaptureHooks {
    // Composes the screen and returns it (null when there is none).
    KeshBitmap *(*compose_screen)();
    // Makes frame the label of the cart in the cart slot.
    int (*set_cart_label)(KeshBitmap *frame);
    // 0 when the PNG was written, else 1.
    int (*save_png_screenshot)(KeshBitmap *frame, int scale, int appdata);
    // Starts a new recording.
    void (*reset_video)();
    // Records one frame per flip (1) or per logical frame (0).
    void (*set_video_frames_at_flip)(int on);
    // 0 written, 9 nothing recorded, other values failure.
    int (*save_gif)(int scale, int appdata);
    // The kept recording's length in seconds.
    int (*get_current_gif_len)();
};
extern VoletaCaptureHooks voleta_captures;

// The screen composed through compose_screen; null without the hook.
KeshBitmap *voleta_compose_screen();
