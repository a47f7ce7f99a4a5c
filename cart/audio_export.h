// Audio export: the loaded cart's sound effects as WAV or raw sound files.
#pragma once

// Exports as the arguments name: 0 when every file was written, 1
// otherwise. Not built yet: says so and returns 1.
int do_export(const char *args);
