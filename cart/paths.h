// Virtual paths, output paths and dropped files.
//
// Stand-ins until they are built.
#pragma once

// Acts on the framework's dropped-file path once per update and clears it.
void handle_dropped_file();
