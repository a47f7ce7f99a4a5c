// The console's own cart-language texts, embedded by the build from
// runtime/texts: glyph bytes, NUL-terminated, with their lengths.
//
// voleta_prelude: two lines, the first "-- voleta header" (the chunk name of
// every compiled program); voleta_glyph_constants and voleta_api_locals: one
// line each, continuing the prelude's second line; voleta_epilogue: the
// generated main loop, starting with a line break.
#pragma once

extern const char voleta_prelude[];
extern const int voleta_prelude_length;
extern const char voleta_glyph_constants[];
extern const int voleta_glyph_constants_length;
extern const char voleta_api_locals[];
extern const int voleta_api_locals_length;
extern const char voleta_epilogue[];
extern const int voleta_epilogue_length;
