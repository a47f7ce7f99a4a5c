// Screen composition: a display resolved through the screen palette and
// the secondary-palette modes of 0x5F5F, and the screen modes' stretches,
// mirrors, flips and turns.
#pragma once

struct KeshBitmap;

// Resolves display index (or the sprite sheet, when a cart runs and 0x5F55
// holds 0; display 0 when no cart runs) into the 128x128 bitmap dst, every
// output masked with 0x8F; then, while a cart runs, applies the screen mode.
void voleta_compose_display(int index, KeshBitmap *dst);
// The same into composed_screen.
void blit_voleta_back_page_to_voleta_screen(int index);
// Composes display 0 into composed_screen and returns it (null when there
// is none): the screen that captures, labels and recorded frames take.
KeshBitmap *voleta_compose_screen();
// Transforms an 8-bit bitmap in place by a screen mode over its own width
// and height: stretches (1-3), mirrors (5-7), flips (129-131, 134) and, on a
// square bitmap only, quarter turns (133 clockwise, 135 anticlockwise). Bit
// 0x40 is ignored.
void apply_draw_mode(KeshBitmap *b, int mode);
