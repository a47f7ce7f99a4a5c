// Captures written beside the frame: the frame thread takes a copy of what
// a capture needs, and a worker thread of that capture scales, encodes and
// writes it, so that no capture stands the frame loop still. At most one
// capture of each kind is pending; the frame thread shows its message once
// it has ended (capture_poll), and exit waits for it (capture_wait_all), so
// that no capture file is left half-written.
#pragma once

#include <functional>
#include <string>

enum CaptureKind {
    CAPTURE_SCREENSHOT,  // PNG screenshots: the capture keys, extcmd "screen"
    CAPTURE_VIDEO,       // GIFs of the recorder's ring: the capture keys, extcmd "video"
    CAPTURE_KINDS
};

// What a request gives back at once.
enum CaptureRequest {
    CAPTURE_STARTED = 0,  // the worker writes it; its message shows when it ends
    CAPTURE_FAILED = 1,   // nothing to write it to (no file is made)
    CAPTURE_REFUSED = 2,  // one of its kind is still pending: one log line says so
    CAPTURE_NOTHING = 9,  // a GIF with no frame kept (no file is made)
};

// The message the frame thread shows when a capture ends: saved on success
// for ms, else failed through show_capture_failure (to_desktop as it
// takes) for 1500 ms.
struct CaptureNotice {
    std::string saved, failed;
    int to_desktop = 1;
    int ms = 1500;
};

// A capture's work, run on its worker with data of its own: 0 written, else failed.
using CaptureWork = std::function<int()>;

// 1 when a capture of the kind is pending, after the log line "<what>
// refused: ..."; a request checks it before it takes its copy.
int capture_refused(CaptureKind kind, const char *what);
// Starts work on a worker thread as the kind's pending capture: refused
// as capture_refused says, CAPTURE_FAILED when no thread can be made.
int capture_start(CaptureKind kind, const char *what, CaptureWork work, CaptureNotice notice);
// 1 while a capture of the kind has not finished writing.
int capture_pending(CaptureKind kind);
// Shows the messages of the captures that have ended; once per update.
void capture_poll();
// Waits until the kind's pending capture has finished writing, and shows its message.
void capture_wait(CaptureKind kind);
// The same for every kind: at exit, and in tests.
void capture_wait_all();
