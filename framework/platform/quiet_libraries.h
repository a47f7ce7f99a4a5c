// Host libraries that SDL probes write their complaints to standard error:
// libwayland-client without a Wayland session ("XDG_RUNTIME_DIR is invalid
// or not set"), libasound without a sound card (a block of "ALSA lib"
// lines). The program says what matters in a line of its own (no display,
// no sound), so their messages go to the log instead.
#pragma once

// Opens each library that is installed (SDL's own open then finds the same
// copy) and points its message handler at the log. Call before SDL starts
// video and audio; nothing when a library is missing. Looked up at run
// time, so that neither library is needed to build or to run.
void kesh_quiet_host_libraries();
