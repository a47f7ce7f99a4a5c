// The player's data file, "data.pod": the one reader that checks it and
// takes out the items start-up needs.
//
// Item 0 is the system cart (a text cart), item 1 the interface resources
// and item 2 the system font, both pods stored as file items; slot 1 of the
// interface pod is the palette. Anything else in the file is taken later,
// each item with its kind checked where it is used.
#pragma once

#include "framework/pod.h"
#include "record/cart.h"

struct VoletaDataPod {
    KeshPod *data;            // the whole file
    VoletaCart *system_cart;  // item 0
    KeshPod *gui;             // item 1
    KeshPod *font;            // item 2
};

// Reads the data file from path (a host file, else the virtual disk's), or
// from size bytes at bytes when path is null. 0 with the four records filled, for
// the caller to free with voleta_free_data_pod. 1 when the file is missing,
// short or damaged or a needed item is missing or of another kind: out is
// left empty, nothing stays allocated, and *reason names the item and the
// fault.
int voleta_read_data_pod(const char *path, const void *bytes, int size, VoletaDataPod *out,
                         const char **reason);
// Frees the records and empties out.
void voleta_free_data_pod(VoletaDataPod *d);

// The text of line n (from 0) of a file item of the pod, without its line
// end, into out (n bytes, cut to fit); empty when the item or line is
// missing or the item is no file.
void voleta_pod_text_line(KeshPod *pod, int slot, int line, char *out, int size);
// Mirrors the glyph of '&' (item 38 of the font pod): columns 0 and 2 of its
// first five rows swap places. Nothing unless that item is an 8-bit bitmap
// of at least 3x5.
void voleta_flip_ampersand(KeshPod *font);
