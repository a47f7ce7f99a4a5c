// Bitmaps and palettes: the framework's one raster type, its drawing
// primitives, sprites and colour conversion.
//
// Copies between bitmaps, scaled copies and blending are in
// framework/blit.h. The host screen record (kesh_screen, framework/platform/
// video.h) has a size but no pixels: every pixel writer here returns without
// drawing onto it, and sprite draws onto it present the source instead.
#pragma once

#include <cstdint>

// An 8-bit (colour indices) or 32-bit (0xAARRGGBB words) raster.
struct KeshBitmap {
    int32_t width;    // pixels per row, > 0
    int32_t height;   // rows, > 0
    int32_t bits;     // 8 or 32
    uint8_t *pixels;  // width * height * bits / 8 bytes, rows back to back; owned
    uint8_t **rows;   // row y starts at rows[y]; the array lives behind the record
    int32_t flags;    // carried by the pod file's bitmap chunk; read by nothing here
    // The writable area, ends exclusive: x0 <= x < x1 and y0 <= y < y1.
    int32_t clip_x0, clip_x1;
    int32_t clip_y0, clip_y1;
};

// 256 colours of red, green, blue; entry i at byte 3i.
struct KeshPalette {
    uint8_t rgb[256][3];
};

// One saved clip rectangle, shared by every bitmap (kesh_save_clip).
struct KeshClipRect {
    int32_t x0, x1, y0, y1;
};

extern KeshClipRect kesh_clipdat;

// Bitmaps and palettes. Each create and destroy moves kesh_items_created.
// A bitmap with zeroed pixels and a full clip; null when a side is <= 0, the
// pixels would pass 1 GiB, or the memory cannot be had.
KeshBitmap *kesh_create_bitmap(int width, int height, int bits);
// Frees pixels and record; null is ignored.
void kesh_destroy_bitmap(KeshBitmap *b);
// Every pixel byte to 0, whatever the clip.
void kesh_clear_bitmap(KeshBitmap *b);
// 768 zero bytes; null when the memory cannot be had.
KeshPalette *kesh_create_palette();
// Null is ignored.
void kesh_destroy_palette(KeshPalette *p);

// The clip rectangle. Pairs are not ordered: x1 <= x0 leaves it empty.
// Bounds it by the bitmap's size. Returns 0.
int kesh_set_clip(KeshBitmap *b, int x0, int y0, int x1, int y1);
void kesh_reset_clip(KeshBitmap *b);
// Saves the bitmap's clip into kesh_clipdat.
void kesh_save_clip(KeshBitmap *b);
// Takes kesh_clipdat, whichever bitmap it came from, bounded by this one.
void kesh_restore_clip(KeshBitmap *b);

// Pixels. Writers draw only inside the clip.
// The bitmap must not be null.
void kesh_putpixel(KeshBitmap *b, int x, int y, uint32_t colour);
// As kesh_putpixel; null is ignored. The player itself never calls it.
void kesh_put_pixel(KeshBitmap *b, int x, int y, uint32_t colour);
// 0 for null, a point outside the clip or a depth other than 8 and 32.
uint32_t kesh_getpixel(KeshBitmap *b, int x, int y);
// Bits 1 left of, 2 above, 4 right of, 8 below the clip. The player itself never calls it.
int code_point(KeshBitmap *b, int x, int y);

// Spans, lines and rectangles; ends are inclusive, in either order.
void kesh_hline(KeshBitmap *b, int x0, int x1, int y, uint32_t colour);
void kesh_vline(KeshBitmap *b, int x, int y0, int y1, uint32_t colour);
// A line cut to the clip, then stepped.
void kesh_line(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t colour);
// The stepping alone: every position inside the clip is drawn.
void kesh_line_noclip(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t colour);
void kesh_rect(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t colour);
void kesh_rectfill(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t colour);
// Filled with fill; the top and right edges in edge_b, the bottom and left in
// edge_a; the top-left and bottom-right corners keep the fill. The player itself never calls it.
void kesh_rect_lit(KeshBitmap *b, int x0, int y0, int x1, int y1, uint32_t edge_a,
                   uint32_t fill, uint32_t edge_b);
// Does nothing. The player itself never calls it.
void kesh_draw_texture();

// Sprites: the rectangle (sx, sy, w, h) of the source drawn at (dx, dy),
// clipped by kesh_clip.
// Same depths only: index 0 transparent (8-bit) or alpha-blended (32-bit).
void kesh_draw_sprite(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                      int h);
// The source read as a byte mask: every non-zero byte writes the colour.
// flags bit 0 mirrors left to right.
void kesh_draw_sprite_col(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                          int h, uint32_t colour, int flags);
// 8-bit target: a non-zero source byte s writes table[s]. The player itself never calls it.
void kesh_draw_sprite_pal(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                          int h, const uint8_t *table);
// 8-bit target: a non-zero source byte turns the target pixel t into table[t].
// The player itself never calls it.
void kesh_draw_sprite_shadow(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy,
                             int w, int h, const uint8_t *table);
// The source mirrored left to right, with (sx, sy, w, h) in the mirrored
// image; two 8-bit or two 32-bit bitmaps. The player itself never calls it.
void kesh_draw_sprite_h(KeshBitmap *src, KeshBitmap *dst, int sx, int sy, int dx, int dy, int w,
                        int h);

// Colour conversion.
// The first nearest entry by squared distance. The player itself never calls it.
int kesh_find_colour(int r, int g, int b, const KeshPalette *palette);
// Copies between bitmaps of one size: the same depth as is; 8 to 32 bits
// through the palette (index 0 gets alpha 0); 32 to 8 bits by nearest colour.
void kesh_convert_bitmap(KeshBitmap *src, KeshBitmap *dst, const KeshPalette *palette);
// Installs a mix of two palettes, t of 256 parts b (t clamped to 0..256).
// The player itself never calls it.
void kesh_fade_palette_moment(const KeshPalette *a, const KeshPalette *b, int t);
