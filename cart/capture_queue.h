// Captures written beside the frame: the frame thread takes a copy of what
// a capture needs, and one worker thread scales, encodes and writes the
// captures in the order they were asked for, so that no capture stands the
// frame loop still and none is dropped. The frame thread shows each
// capture's message once it has ended (capture_poll); the exit waits for
// every pending capture (capture_wait_all), so that none is left
// half-written. Only work far beyond what a cart plays with is refused:
// the output pixels still to be encoded are bounded. Memory refused to a
// request or to its work fails that capture alone (no exception leaves
// this code), and no request or poll needs memory in proportion to the
// captures pending.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// What a request gives back at once.
enum CaptureRequest {
    CAPTURE_STARTED = 0,  // queued: the worker writes it; its message shows when it ends
    CAPTURE_FAILED = 1,   // nothing to write it to (no file is made)
    CAPTURE_REFUSED = 2,  // too much work pending: one log line says so (no file is made)
    CAPTURE_NOTHING = 9,  // a GIF with no frame kept (no file is made)
};

// The output pixels the pending captures may still have to encode: two
// full GIFs at the default length and scale (479 frames of 384x384, 70.6 M
// pixels each) with room to spare, a dozen screenshots at scale 32,
// hundreds at the default scale. A capture asked for while nothing is
// pending is never refused, however large.
constexpr int64_t CAPTURE_PENDING_PIXELS_MAX = (int64_t)192 << 20;

// After a termination signal the exit waits this long for pending
// captures (counted from the signal's arrival, whether it came before the
// wait began or during it), then abandons them: their temporary files are
// removed, and the exit goes on to write the settings within the signal
// watchdog's deadline.
constexpr int CAPTURE_SIGNAL_GRACE_MS = 800;

// The message the frame thread shows when a capture ends: saved on success
// for ms, else failed through show_capture_failure (to_desktop as it
// takes) for 1500 ms. Held in place, so that making one needs no memory.
struct CaptureNotice {
    char saved[96] = "", failed[96] = "";
    int to_desktop = 1;
    int ms = 1500;

    CaptureNotice() = default;
    CaptureNotice(const char *saved_text, const char *failed_text, int desktop = 1, int show_ms = 1500)
        : to_desktop(desktop), ms(show_ms)
    {
        std::snprintf(saved, sizeof saved, "%s", saved_text ? saved_text : "");
        std::snprintf(failed, sizeof failed, "%s", failed_text ? failed_text : "");
    }
};

// A capture's work, run on the worker with data of its own: 0 written,
// else failed. Long work stops early when capture_abandoned says so.
using CaptureWork = std::function<int()>;

// 1 when a capture of pixels output pixels would be refused, after the log
// line "<what> refused: ..."; a request checks it before it takes its copy.
int capture_refused(const char *what, int64_t pixels);
// Queues work to write path (the name it reserves, see capture_path_pending)
// behind the captures already pending: CAPTURE_REFUSED as capture_refused
// says, CAPTURE_FAILED when no worker thread can be made.
int capture_start(const char *what, int64_t pixels, const std::string &path, CaptureWork work,
                  CaptureNotice notice);
// 1 while a pending capture is to write path, until its end is shown: a
// sequential name it took is not free yet.
int capture_path_pending(const char *path);
// The captures not yet finished, and the output pixels they still hold.
int capture_pending();
int64_t capture_pending_pixels();
// Shows the messages of the captures that have ended, in order, and frees
// the names of those that failed; once per update.
void capture_poll();
// Waits until every pending capture has finished writing, and shows their
// messages: at exit, and in tests. Once a termination signal has come
// (before the wait or during it) it waits until CAPTURE_SIGNAL_GRACE_MS
// after it, then abandons what is left: the capture being written stops at
// its next row (the exit goes on without it if it does not stop at once).
void capture_wait_all();
// 1 once the exit has abandoned the pending captures: work in progress
// stops at its next check and removes its temporary file.
int capture_abandoned();
// Taken by a capture's work just before it puts its file in place: 1 when
// it may (the exit no longer abandons it, and waits for it), 0 when the
// exit has abandoned it already, and its temporary file is to be removed.
// The exit's word that a capture was abandoned is then always true.
int capture_claim_commit();
