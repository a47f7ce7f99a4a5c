// Audio export: the loaded cart's sound effects rendered offline into raw or
// WAV files (-export), and the recording of the live output saved as a WAV
// capture (extcmd "audio_end"). Both write 16-bit signed mono PCM at
// 22050 Hz, the mixer's own output.
#pragma once

#include <cstdint>

struct KeshStream;

constexpr int WAV_HEADER_BYTES = 44;
constexpr int EXPORT_BLOCK_BYTES = 366;  // one render block: 183 samples, one tick
constexpr int EXPORT_PATTERN_BLOCKS = 32768;  // the longest pattern render

// The RIFF/WAVE header, filled in place before each write.
extern uint8_t wav_header[WAV_HEADER_BYTES];
// Fills wav_header for data_size bytes of samples.
void fill_wav_header(int32_t data_size);

// Renders into the stream: with pattern -1 sfx n of the loaded cart for
// 32 x max(1, its speed) blocks, else the music from that pattern while it
// plays (at most EXPORT_PATTERN_BLOCKS blocks, at least one). The mixer
// body runs on this thread under the audio lock and the audio hold.
void export_raw(KeshStream *s, int n, int pattern);
// The render of export_raw, or the current recording for n = -2, as a WAV
// file at path. 0 when written; else 1 after "no recording in progress",
// "could not open file" or "could not write file".
int export_wav(const char *path, int n, int pattern);
// Renders one file, or 64 (sfx 0-63) when pattern is -1 and the name holds
// one "%d" and no other "%", which is replaced by the index. Names holding
// ".raw" get the bare samples, ".wav" a WAV file (a name holding both: a
// WAV file); letter case is ignored. Prints "wrote %d file%c" at the end.
// 0 when every file was written; 1 after the first failure, which ends the
// run.
int export_sfx(const char *name, int pattern);
// Ends the recording and writes it as the WAV capture
// get_output_filename("wav", appdata). 0 when written; 1 when no recording
// ran ("no recording in progress") or the file failed.
int save_stream_wav(int appdata);
// 1 when text holds exactly one "%" and a "d" follows it; else 0.
int is_integer_format_string(const char *text);
// The -export option: the name in the game's output folder, exported when
// it holds ".wav" or ".raw" (any case), else "export is unavailable". 0
// when every file was written, else 1.
int do_export(const char *name);
// Nothing. The player itself never calls it.
void do_import();
