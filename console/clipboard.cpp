// The editors' clipboard records.
#include "console/clipboard.h"

#include "framework/gfx.h"
#include "framework/mem.h"

Dbmp *create_dbmp(int w, int h)
{
    // The zeroed allocation leaves floating null and every other field zero.
    Dbmp *d = (Dbmp *)kesh_calloc(sizeof(Dbmp));
    if (!d)
        return nullptr;
    d->sel_mask = kesh_create_bitmap(w, h, 8);
    d->backup = kesh_create_bitmap(w, h, 8);
    d->sel_backup = kesh_create_bitmap(w, h, 8);
    // If any bitmap fails, the partly built record is destroyed and null returned.
    if (!d->sel_mask || !d->backup || !d->sel_backup) {
        destroy_dbmp(d);
        return nullptr;
    }
    return d;
}

void destroy_dbmp(Dbmp *d)
{
    if (!d)
        return;
    kesh_destroy_bitmap(d->sel_mask);
    kesh_destroy_bitmap(d->backup);
    kesh_destroy_bitmap(d->sel_backup);
    kesh_free(d);
}
