// extcmd: the cart's word-commanded system actions, and what its capture
// words reach in the player.
#pragma once

#include "cart/capture_queue.h"

struct KeshBitmap;

// The capture actions extcmd's words call. The player fills them at
// start-up; a null entry does nothing (0 / null results).
struct VoletaCaptureHooks {
    // Composes the screen and returns it (null when there is none).
    KeshBitmap *(*compose_screen)();
    // Makes frame the label of the cart in the cart slot.
    int (*set_cart_label)(KeshBitmap *frame);
    // Starts the PNG capture of frame, whose end shows the notice; a
    // CaptureRequest result.
    int (*request_screenshot)(KeshBitmap *frame, int scale, int appdata, CaptureNotice notice);
    // Starts a new recording.
    void (*reset_video)();
    // Records one frame per flip (1) or per logical frame (0).
    void (*set_video_frames_at_flip)(int on);
    // Starts the GIF capture of the recording, whose end shows the notice;
    // a CaptureRequest result.
    int (*request_gif)(int scale, int appdata, CaptureNotice notice);
    // The kept recording's length in seconds.
    int (*get_current_gif_len)();
};
extern VoletaCaptureHooks voleta_captures;

// The screen composed through compose_screen; null without the hook.
KeshBitmap *voleta_compose_screen();

// 1 in a headless run, where nothing could close the pause menu: the request
// to open it is ignored after one log line and the cart runs on. Else 0.
int pause_menu_refused();
