// The virtual disk: up to 512 named memory streams that stand in for files
// that are not on disk. Every read-open of kesh_fopen falls back to it. Its
// files are keyed by file name and extension (the folder dropped, case
// kept), are never closed by kesh_fclose and live until the process ends.
#pragma once

#include "framework/disk.h"

constexpr int KESH_VDISK_FILES = 512;

// The files in creation order.
extern KeshStream *vdisk_file[KESH_VDISK_FILES];
extern int vdisk_files;

// The file keyed by the path's name and extension. Mode 'r...': the file
// rewound, null when there is none. Mode 'w...': the file truncated, or a
// new one; null (logged) when the disk is full or the key is longer than 63
// bytes. Other modes, and paths naming no file (a folder), give null.
KeshStream *kesh_fopen_vdisk(const char *path, const char *mode);
// 1 when the stream is one of the virtual disk's files. The player itself never calls it.
int vdisk_file_owned(const KeshStream *s);
