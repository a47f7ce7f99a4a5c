// podtool's packer: pods built from text manifests and the sources they
// name.
//
// A manifest is text: '#' lines are comments, blank lines are ignored,
// fields are separated by blanks and paths are relative to the manifest's
// folder.
//   compress on|off          before the first item (default off): whether the
//                            pod's bitmap and file chunks are compressed
//   SLOT KIND NAME SOURCE    one item; SLOT is the number of items before it
//   FIRST-LAST blank - WxH   LAST - FIRST + 1 blank 8-bit bitmaps
// Kinds: file (any file, byte for byte), pod (another manifest, stored as the
// pod file packed from it), bitmap8 (an indexed PNG or a .txt grid),
// bitmap32 (any PNG), palette (a palette source), blank (W x H zeros), cart
// (a text cart stored as its 32768-byte image), pngcart (a text cart stored
// as a PNG cart file, drawn with the interface pod and the font that slots
// 1 and 2 of the top manifest's pod hold, as data.pod's do; its platform
// letter is 'l' whatever machine packs it), font (a font source stored as
// the pod file fonttool writes from it). Only file, pod, cart, pngcart and
// font items have a NAME (1-63 bytes, '-' for none); the others take '-'.
// Cart, pngcart and font items are file items.
#pragma once

#include <string>
#include <vector>

struct KeshBitmap;
struct KeshPalette;
struct KeshPod;

// What went wrong, and where: a file and a line (0 when the whole file).
struct PackError {
    std::string file;
    int line = 0;
    std::string message;
};

// A packed pod and how its file is to be written.
struct PackedPod {
    KeshPod *pod = nullptr;
    bool compress = false;
};

// Packs the pod a manifest describes (nested pods at most 8 levels deep),
// adding every manifest and source it reads to read. False, with the error
// filled and nothing left allocated, on any fault.
bool pack_manifest(const std::string &path, int depth, std::vector<std::string> *read,
                   PackedPod *out, PackError *error);

// A palette source (framework/palette_source.h). False, with the error
// filled, on a bad line or an index given twice.
bool read_palette_source(const std::string &path, KeshPalette *palette, PackError *error);
// A grid: one line per row, one character per pixel ('.' and '0'-'9', 'a'-'f'
// for 0-15), rows of equal length; '#' lines are comments. A new 8-bit
// bitmap, or null with the error filled.
KeshBitmap *read_grid(const std::string &path, PackError *error);
