// File names and paths: trimming, cleaning folder paths, splitting a path
// into folder, name and extension, resolving relative paths, and refusing
// the reserved device names.
//
// Paths are byte strings; '/' and '\\' both occur in input, output uses '/'.
// Bytes 128-255 are ordinary characters (UTF-8 folder names keep them).
// Destinations hold 1024 bytes: every function writes at most 1023
// characters and a zero byte, and a result that would not fit is logged and
// left empty. Main thread only: some results live in shared buffers.
#pragma once

#include <cstddef>

// A copy without leading and trailing blanks (bytes 0-32), in a buffer that
// the next call replaces. Null for null.
char *kesh_trim(const char *text);
// Turns every '\\' into '/' in place. Returns 0. The player itself never calls it.
int kesh_fix_backslashes(char *path);
// The source as a clean folder path: leading spaces and control bytes
// dropped, '\\' as '/', runs of '/' folded, trailing spaces dropped, and one
// trailing '/' unless empty. Written into destination, or a shared buffer
// that the next such call replaces when destination is null; returns it.
char *kesh_fix_path_string(const char *source, char *destination);
// The text after the last '.' anywhere in the path (empty without one).
// The player itself never calls it.
void kesh_get_filename_extension(const char *path, char *destination);
// Splits a path into folder (with its trailing '/'), name and extension
// (with its dot); '\\' is no separator here. With flag 1 a double extension
// such as ".vt.png" stays whole. Each output may be null; all are left empty
// for a path over 1023 characters (logged).
void kesh_split_filename_ex(const char *path, char *folder, char *name, char *extension,
                            int flag);
// kesh_split_filename_ex with flag 0.
void kesh_split_filename(const char *path, char *folder, char *name, char *extension);
// The part after the last '/' or '\\' (the whole path without one); null for
// null.
const char *kesh_get_filename_without_path(const char *path);
// The path up to and including its last '/', ':' or '\\' (empty without
// one), in a buffer that the next call replaces; null for null.
char *kesh_get_path_without_filename(const char *path);
// An absolute path with '/' separators: relative sources are taken from the
// current folder; ".", ".." and "~" (HOME) segments are resolved. Empty
// when the source, the source in the current folder or the result would
// not fit.
void kesh_resolve_filename(const char *source, char *destination);
// kesh_resolve_filename with one '/' appended (empty when that is, or the
// '/' would not fit). The player itself never calls it.
void kesh_unroll_filename(const char *source, char *destination);
// 0 when the path's file name (without any extension) is a reserved device
// name such as "con" or "LPT1", or the path is null; 1 otherwise.
int kesh_is_legal_filename(const char *path);
// 1 when length bytes of name can name a file a person sees and types: no
// control character or zero byte, well-formed UTF-8 (no byte such as 0xFF),
// and a last part (after the last '/' or '\\') that is neither empty nor dots
// alone, which would name a hidden file or no file at all; 0 otherwise.
int kesh_is_printable_name(const char *name, size_t length);
