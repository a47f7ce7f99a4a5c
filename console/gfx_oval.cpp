// Circles and ovals.
#include "console/gfx_oval.h"

#include <algorithm>
#include <cstdint>

#include "console/gfx_pixel.h"
#include "console/map.h"

namespace {

// The console's writers: the pixel rule with each pixel's pattern bit.
struct ConsolePen {
    KeshBitmap *t;
    // Built once from the ink and colour, with the four pattern rows ready for every span.
    VoletaBrush brush;
    int colour;

    void plot(int x, int y) { voleta_plot(brush.ink, t, x, y, colour); }
    int span(int xa, int xb, int y) { return voleta_brush_span(brush, t, xa, xb, y); }
    int span_inv(int xa, int xb, int y) { return voleta_brush_span_inv(brush, t, xa, xb, y); }
    // Rows ya..yb (none when yb < ya) of the span xa..xb.
    int rows(int xa, int ya, int xb, int yb)
    {
        // The explicit check keeps reversed rows empty, where voleta_brush_rows would swap them.
        return ya > yb ? 0 : voleta_brush_rows(brush, t, xa, ya, xb, yb);
    }
};

// The editor's writers: the framework's, in the bare colour, counted as the
// console's would be. They never invert.
struct EditorPen {
    KeshBitmap *t;
    int colour;

    void plot(int x, int y) { kesh_putpixel(t, x, y, (uint32_t)colour); }
    int span(int xa, int xb, int y)
    {
        // voleta_clip_span orders and clips xa and xb in place, so kesh_hline gets only the
        // visible part.
        int n = voleta_clip_span(t, xa, xb, y);
        if (n)
            kesh_hline(t, xa, xb, y, (uint32_t)colour);
        return n;
    }
    int span_inv(int xa, int xb, int y) { return span(xa, xb, y); }
    int rows(int xa, int ya, int xb, int yb)
    {
        int count = 0;
        // Only rows inside the clip are visited, each adding span's clipped width.
        for (int y = std::max(ya, t->clip_y0); y <= yb && y < t->clip_y1; y++)
            count += span(xa, xb, y);
        return count;
    }
};

// A box's corners in order, and its ellipse.
struct Box {
    int xl, xr, yt, yb;
    int cx, cy, rx, ry, xoff, yoff;
};

Box box_of(int x0, int y0, int x1, int y1)
{
    Box b;
    b.xl = std::min(x0, x1);
    b.xr = std::max(x0, x1);
    b.yt = std::min(y0, y1);
    b.yb = std::max(y0, y1);
    // Corners x 2 and 7 give cx 4, rx 2, xoff 1, so the right half reaches 4 + 1 + 2 = 7 and the
    // left half 4 - 2 = 2.
    b.cx = (b.xl + b.xr) >> 1;
    b.cy = (b.yt + b.yb) >> 1;
    b.rx = (b.xr - b.xl) >> 1;
    b.ry = (b.yb - b.yt) >> 1;
    b.xoff = (b.xr - b.xl) & 1;
    b.yoff = (b.yb - b.yt) & 1;
    return b;
}

// A side of at most two pixels: the shape is the box itself.
bool thin(const Box &b)
{
    // A width or height difference of at most 1, as for a box from y 10 to 11.
    return b.yb - b.yt <= 1 || b.xr - b.xl <= 1;
}

// The clip lies inside the ellipse's inner box (at 7/10 of the radii), so
// an outline cannot touch it and a fill covers it.
bool clip_inside(const KeshBitmap *t, const Box &b)
{
    // The box must also be wider than the clip; the inner box is the radii scaled by 7/10 around
    // the centre, rounded toward zero.
    int ix = 7 * b.rx / 10, iy = 7 * b.ry / 10;
    return b.xr - b.xl > t->clip_x1 - t->clip_x0 && b.cx - ix < t->clip_x0 &&
           b.cx + ix >= t->clip_x1 && b.cy - iy < t->clip_y0 && b.cy + iy >= t->clip_y1;
}

bool overlaps_clip(const KeshBitmap *t, const Box &b)
{
    // Any overlap of the box with the clip, whose x1 and y1 edges are exclusive.
    return b.xl < t->clip_x1 && b.xr >= t->clip_x0 && b.yt < t->clip_y1 && b.yb >= t->clip_y0;
}

// The ellipse stepping, in Int arithmetic, from the top of the right half
// (x = 0, y = ry) round to its side (x = rx, y = 0).
template <class Int> struct Ellipse {
    // A step advances x, lowers y, or both.
    enum Move { X_ONLY, Y_ONLY, BOTH };

    // A and B are the squared radii, t the running error and dxt, dyt its increments; the crit
    // values are the thresholds that next compares against.
    Int rx, A, B, crit1, crit2, crit3, t, dxt, dyt;
    int x, y;

    Ellipse(int rx_, int ry_)
    {
        rx = rx_;
        A = (Int)rx_ * rx_;
        B = (Int)ry_ * ry_;
        crit1 = -(A / 4 + rx_ % 2 + B);
        crit2 = -(B / 4 + ry_ % 2 + A);
        crit3 = -(B / 4 + ry_ % 2);
        t = -A * ry_;
        dxt = 0;
        dyt = -2 * A * ry_;
        x = 0;
        y = ry_;
    }
    // Stepping stops once y passes below 0 or x passes rx.
    bool going() const { return y >= 0 && x <= rx; }
    Move next() const
    {
        // X_ONLY while t stays at or below crit1 measured with x or crit3 measured with y;
        // otherwise Y_ONLY when t - A*y is above crit2, else both.
        if (t + B * x <= crit1 || t + A * y <= crit3)
            return X_ONLY;
        return t - A * y > crit2 ? Y_ONLY : BOTH;
    }
    void step(Move m)
    {
        // x moves before y, so t takes the x increment first when both move.
        if (m != Y_ONLY) {
            x++;
            dxt += 2 * B;
            t += dxt;
        }
        if (m != X_ONLY) {
            dyt += 2 * A;
            t += dyt;
            y--;
        }
    }
};

template <class Pen> int ellipse_outline(Pen &pen, int cx, int cy, int rx, int ry, int xoff, int yoff)
{
    // Outlines always step in 64 bits.
    Ellipse<int64_t> e(rx, ry);
    int count = 0;
    for (; e.going(); e.step(e.next())) {
        int x = e.x, y = e.y;
        // Each step plots the lower right point and its mirrors, skipping a mirror that would fall
        // on the same pixel: with y = 0 and yoff = 0 the upper points equal the lower ones, with x
        // = 0 and xoff = 0 the left ones equal the right.
        pen.plot(cx + xoff + x, cy + yoff + y);
        count += 2;
        if (y != 0 || yoff != 0) {
            if (x != 0 || xoff != 0) {
                pen.plot(cx - x, cy - y);
                count++;
            }
            pen.plot(cx + xoff + x, cy - y);
            count++;
        }
        if (x != 0 || xoff != 0) {
            pen.plot(cx - x, cy + yoff + y);
            count++;
        }
    }
    return count;
}

template <class Int, class Pen>
int ellipse_fill(Pen &pen, bool invert, int cx, int cy, int rx, int ry, int xoff, int yoff)
{
    auto span = [&](int xa, int xb, int y) { return invert ? pen.span_inv(xa, xb, y) : pen.span(xa, xb, y); };
    Ellipse<Int> e(rx, ry);
    int count = 0;
    while (e.going()) {
        auto m = e.next();
        int x = e.x, y = e.y;
        // Every step adds 8 to the count, whether a row is drawn or not.
        count += 8;
        // A row is spanned only when the next move leaves it, so with its widest x; X_ONLY steps
        // only widen the current row.
        if (m != Ellipse<Int>::X_ONLY) {
            count += span(cx - x, cx + x + xoff, cy - y);
            // At y = 0 a Y_ONLY step spans only row cy; row cy + 1 for yoff = 1 comes from the
            // full-width span after the loop.
            if (y != 0 || m == Ellipse<Int>::BOTH)
                count += span(cx - x, cx + x + xoff, cy + y + yoff);
        }
        e.step(m);
    }
    if (yoff)
        count += span(cx - rx, cx + rx + xoff, cy + 1);
    // ry = 0 adds the centre row at full width, without xoff.
    if (ry == 0)
        count += span(cx - rx, cx + rx, cy);
    // Inverted, the rows above and below the ellipse are filled across columns 0-127, which rows
    // clips; rows the ellipse spans got their complement from span_inv.
    if (invert) {
        count += pen.rows(0, 0, 127, cy - ry - 1);
        count += pen.rows(0, cy + ry + yoff + 1, 127, 127);
    }
    return count;
}

template <class Pen> int oval_outline(Pen &pen, int x0, int y0, int x1, int y1)
{
    Box b = box_of(x0, y0, x1, y1);
    // A thin box is drawn as the filled box: a 2 x 10 box inside the clip counts 20.
    if (thin(b))
        return pen.rows(b.xl, b.yt, b.xr, b.yb);
    // Both early returns count 0.
    if (clip_inside(pen.t, b) || !overlaps_clip(pen.t, b))
        return 0;
    return ellipse_outline(pen, b.cx, b.cy, b.rx, b.ry, b.xoff, b.yoff);
}

template <class Pen> int oval_fill(Pen &pen, bool invert, int x0, int y0, int x1, int y1)
{
    const KeshBitmap *t = pen.t;
    Box b = box_of(x0, y0, x1, y1);
    auto whole_clip = [&] { return pen.rows(t->clip_x0, t->clip_y0, t->clip_x1, t->clip_y1); };
    if (thin(b)) {
        if (!invert)
            return pen.rows(b.xl, b.yt, b.xr, b.yb);
        // The thin complement: rows above the box in the clip columns, rows below across -1..128,
        // then the parts of the box's rows left and right of it, each clipped by rows.
        int count = pen.rows(t->clip_x0, 0, t->clip_x1, b.yt - 1) + pen.rows(-1, b.yb + 1, 128, 128) +
                    pen.rows(-1, b.yt, b.xl - 1, b.yb);
        if (b.xr + 1 <= 128)
            count += pen.rows(b.xr + 1, b.yt, 128, b.yb);
        return count;
    }
    // A fill covering the whole clip draws the clip, or nothing when inverted; a fill missing the
    // clip is the reverse.
    if (clip_inside(t, b))
        return invert ? 0 : whole_clip();
    if (!overlaps_clip(t, b))
        return invert ? whole_clip() : 0;
    // Sides over 127 or inversion take 64 bits, so the 32-bit path is reached only with invert
    // false.
    if (b.xr - b.xl > 127 || b.yb - b.yt > 127 || invert)
        return ellipse_fill<int64_t>(pen, invert, b.cx, b.cy, b.rx, b.ry, b.xoff, b.yoff);
    return ellipse_fill<int32_t>(pen, false, b.cx, b.cy, b.rx, b.ry, b.xoff, b.yoff);
}

// The midpoint circle's steps: visit(x, y, x_changes) for each (x, y) of
// the first octant, x_changes telling whether the next step has a smaller
// x (or there is no next step).
template <class Visit> void midpoint_steps(int r, Visit visit)
{
    // r = 3 visits (3,0,false), (3,1,true), (2,2,true) as d goes -2, 1, 2 and the diagonal ends
    // it; r = 0 visits only (0,0,true).
    if (r < 0)
        return;
    int x = r, y = 0, d = 1 - r;
    for (;;) {
        // last holds when the next point would pass the diagonal, whichever way d moves it.
        bool last = d < 0 ? x < y + 1 : x - 1 < y + 1;
        visit(x, y, last || d >= 0);
        if (last)
            return;
        if (d < 0) {
            d += 2 * y + 3;
        } else {
            d += 2 * y - 2 * x + 5;
            x--;
        }
        y++;
    }
}

// e = 1 moves the points right of and below the centre one pixel out.
template <class Pen> void circle_outline(Pen &pen, int cx, int cy, int r, int e)
{
    // Points on the axes and the diagonal come out of several reflections and are plotted more
    // than once.
    midpoint_steps(r, [&](int x, int y, bool) {
        pen.plot(cx + x + e, cy + y + e);
        pen.plot(cx - x, cy + y + e);
        pen.plot(cx + x + e, cy - y);
        pen.plot(cx - x, cy - y);
        pen.plot(cx + y + e, cy + x + e);
        pen.plot(cx - y, cy + x + e);
        pen.plot(cx + y + e, cy - x);
        pen.plot(cx - y, cy - x);
    });
}

// The rows of the outline's points, filled between them: rows cy +- y at
// every step, rows cy +- x on the last step of each x.
template <class Pen> int circle_fill(Pen &pen, int cx, int cy, int r, int e)
{
    int count = 0;
    midpoint_steps(r, [&](int x, int y, bool x_changes) {
        // Rows can be spanned more than once, each span adding to the count: for r = 3 and e = 0
        // the first step spans row cy twice.
        count += pen.span(cx - x, cx + x + e, cy + y + e);
        count += pen.span(cx - x, cx + x + e, cy - y);
        if (x_changes) {
            count += pen.span(cx - y, cx + y + e, cy + x + e);
            count += pen.span(cx - y, cx + y + e, cy - x);
        }
    });
    return count;
}

ConsolePen console_pen(KeshBitmap *t, int colour)
{
    voleta_note_drawn(t);
    // The brush is built once from the current ink, after the target is marked drawn.
    return {t, voleta_brush(voleta_ink(), colour), colour};
}

EditorPen editor_pen(KeshBitmap *t, int colour)
{
    // Marked drawn like the console pen, though no ink is read.
    voleta_note_drawn(t);
    return {t, colour};
}

}  // namespace

int draw_oval(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour)
{
    ConsolePen pen = console_pen(t, colour);
    return oval_outline(pen, x0, y0, x1, y1);
}

int draw_filloval(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour)
{
    ConsolePen pen = console_pen(t, colour);
    // Any non-zero inverse_fill inverts.
    return oval_fill(pen, pstate.inverse_fill != 0, x0, y0, x1, y1);
}

int draw_ellipse_1(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff, int colour)
{
    ConsolePen pen = console_pen(t, colour);
    return ellipse_outline(pen, cx, cy, rx, ry, xoff, yoff);
}

int fill_ellipse_1_32bit(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                         int colour)
{
    ConsolePen pen = console_pen(t, colour);
    // Radii this large would overflow 32 bits; 64 gives the same rows.
    if (rx > 511 || ry > 511)
        return ellipse_fill<int64_t>(pen, false, cx, cy, rx, ry, xoff, yoff);
    return ellipse_fill<int32_t>(pen, false, cx, cy, rx, ry, xoff, yoff);
}

int fill_ellipse_1_64bit(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                         int colour)
{
    ConsolePen pen = console_pen(t, colour);
    return ellipse_fill<int64_t>(pen, pstate.inverse_fill != 0, cx, cy, rx, ry, xoff, yoff);
}

void draw_circle(KeshBitmap *t, int cx, int cy, int r, int colour)
{
    ConsolePen pen = console_pen(t, colour);
    circle_outline(pen, cx, cy, r, 0);
}

void draw_circle_even(KeshBitmap *t, int cx, int cy, int r, int colour)
{
    ConsolePen pen = console_pen(t, colour);
    circle_outline(pen, cx, cy, r, 1);
}

int draw_fillcircle(KeshBitmap *t, int cx, int cy, int r, int colour)
{
    ConsolePen pen = console_pen(t, colour);
    return circle_fill(pen, cx, cy, r, 0);
}

int draw_fillcircle_even(KeshBitmap *t, int cx, int cy, int r, int colour)
{
    ConsolePen pen = console_pen(t, colour);
    return circle_fill(pen, cx, cy, r, 1);
}

int draw_ellipse_1_editor(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                          int colour)
{
    EditorPen pen = editor_pen(t, colour);
    return ellipse_outline(pen, cx, cy, rx, ry, xoff, yoff);
}

int draw_oval_editor(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour)
{
    EditorPen pen = editor_pen(t, colour);
    return oval_outline(pen, x0, y0, x1, y1);
}

int fill_ellipse_1_editor(KeshBitmap *t, int cx, int cy, int rx, int ry, int xoff, int yoff,
                          int colour)
{
    EditorPen pen = editor_pen(t, colour);
    // Always 64 bits and never inverted.
    return ellipse_fill<int64_t>(pen, false, cx, cy, rx, ry, xoff, yoff);
}

int draw_filloval_editor(KeshBitmap *t, int x0, int y0, int x1, int y1, int colour)
{
    EditorPen pen = editor_pen(t, colour);
    return oval_fill(pen, false, x0, y0, x1, y1);
}

void draw_circle_editor(KeshBitmap *t, int cx, int cy, int r, int colour)
{
    EditorPen pen = editor_pen(t, colour);
    circle_outline(pen, cx, cy, r, 0);
}

int draw_fillcircle_editor(KeshBitmap *t, int cx, int cy, int r, int colour)
{
    EditorPen pen = editor_pen(t, colour);
    return circle_fill(pen, cx, cy, r, 0);
}
