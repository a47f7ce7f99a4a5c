// Key configuration and the controls page.
//
// Stand-ins until they are built.
#pragma once

struct KeshBitmap;

// Per logical frame while configuring.
void keyconfig_update();
// Restores the keys of an unfinished configuration.
void keyconfig_close();
// Draws the configuration screen.
void keyconfig_draw(KeshBitmap *page);
