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

// 1 when d's selection mask has a selected cell, else 0 (also without a
// mask); rect (x0, y0, x1, y1, inclusive, ordered) always filled: the
// selection's bounds, else the editor's default area. The player itself never calls it.
int get_selected_area(Dbmp *d, int32_t rect[4]);
// 1 when any pixel of the 8-bit bitmap is non-zero; 0 for none. The player itself never calls it.
int selection_active(KeshBitmap *bitmap);

// One-step backup of an edited picture (and the loaded cart's sprite flags
// for the sprite record), and the swap that puts it back.
void backup_bmp(KeshBitmap *bitmap, Dbmp *d);
void restore_bmp(KeshBitmap *bitmap, Dbmp *d);
