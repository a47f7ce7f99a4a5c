// Streams and the framework settings.
#include "framework/disk.h"

#include "framework/kesh.h"
#include "framework/mem.h"

#include <cstring>
#include <sys/stat.h>

#ifndef VOLETA_RPI
#define VOLETA_RPI 0
#endif

KeshConfig cconfig;
KeshConfig cconfig0;

void kesh_fclose(KeshStream *s)
{
    if (!s || s->vdisk)
        return;
    if (s->kind == KESH_STREAM_FILE && s->file)
        std::fclose(s->file);
    if (s->kind == KESH_STREAM_MEMORY && s->capacity > 0)
        kesh_free(s->data);
    kesh_free(s);
}

void kesh_config_default()
{
    kesh_config_default_for(VOLETA_RPI, "/boot/config.txt.picade-preinstall");
}

void kesh_config_default_for(int rpi, const char *picade_marker)
{
    KeshConfig &c = cconfig;
    std::memset(&c, 0, sizeof c);
    c.sound_volume = 256;
    c.foreground_sleep_ms = 2;
    if (rpi) {
        struct stat st;
        if (stat(picade_marker, &st) == 0) {
            kesh_debug("detected picade\n");
            c.cabinet = 1;
            c.sound_volume = 64;
            c.foreground_sleep_ms = 5;
        } else {
            c.foreground_sleep_ms = 1;
        }
    }
    c.depth = 32;
    c.music_volume = 256;
    c.background_sleep_ms = 10;
    c.window_x = -1;
    c.window_y = -1;
    c.display = -1;
    c.mix_buffer_size = 1024;
    c.windib = -1;
    c.fullscreen_method = 1;
    c.pixel_perfect = -1;
    c.keep_aspect = 1;
    c.timeout = 30;
}

void kesh_config_load()
{
}

void kesh_config_save()
{
}
