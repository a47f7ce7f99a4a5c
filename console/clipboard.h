// The editors' clipboard records: the bitmap record each editor keeps its
// selection and one-step backup in.
#pragma once

#include <cstdint>

struct KeshBitmap;

struct Dbmp {
    KeshBitmap *sel_mask;    // w x h, 8 bits: non-zero marks a selected cell
    KeshBitmap *floating;    // the map editor's floating layer, or null
    int32_t floating_a, floating_b;
    KeshBitmap *backup;      // w x h, 8 bits: the picture at the last backup
    KeshBitmap *sel_backup;  // w x h, 8 bits: the mask at the last backup
    int32_t flag_backup[256];
};

// A new record of w x h: every field zero, the mask and the two backups
// blank bitmaps, no floating layer. Null when memory runs out.
Dbmp *create_dbmp(int w, int h);
// Frees the record and the bitmaps create_dbmp made (not the floating
// layer); null is ignored.
void destroy_dbmp(Dbmp *d);
