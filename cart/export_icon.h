// The icon forms and platform files of an exported game: the icon's
// shadow, the macOS icon file, the icon inside the Windows player, the
// macOS property list and the SDL2 framework folder.
#pragma once

#include "framework/disk.h"
#include "framework/gfx.h"

struct ParamList;
struct VoletaCart;

// The bytes of an ".icns" file.
constexpr int ICNS_FILE_SIZE = 65948;

// Draws the export icon into a 128x128 32-bit bitmap, which is cleared
// first: with -i given and -s absent or above 0, the 8n x 8n block of the
// sheet at sprite -i (n = -s, at most 16; sheet pixels outside it read as
// colour 0) stretched inside a border, opaque where it differs from colour
// -c; otherwise the cart's label, opaque but where it holds colour -c.
// Colours through the palette. Nothing for another bitmap.
void make_export_icon(const ParamList *params, VoletaCart *cart, const KeshPalette *palette,
                      KeshBitmap *icon);
// Gives the transparent pixels of a 32-bit bitmap a soft black shadow of
// the opaque ones, two pixels down and right, at most 80/255 opaque.
void generate_shadow(KeshBitmap *icon);
// Writes a 128x128 32-bit bitmap as an ".icns" file. 0, or 1 when the
// file cannot be written (or the bitmap is of another form).
int save_icns(KeshBitmap *icon, const char *path);
// Overwrites the icon pixels of the Windows player (a memory stream) with
// a 128x128 32-bit bitmap: 0. When the player's own icon is not found, or
// its block would not fit, the bytes stay as they were, the log says so
// and 1 is returned.
int inject_windows_icon(KeshBitmap *icon, KeshStream *executable);
// Writes the Info.plist of a macOS application named name. 0, or 1 when
// the file cannot be written.
int create_plist_file(const char *path, const char *name);
// Unpacks a framework pod (its items' names, without their first two
// characters, are paths; an empty item is a folder) into folder (ending
// with "/"): into the folder itself, "Versions/A/" and "Versions/Current/".
// Names that would leave the folder are refused. Returns the number of
// files and folders that could not be written ("could not write" on the
// console for each), 1 when the stream holds no pod.
int save_osx_framework(const char *folder, KeshStream *stream);
