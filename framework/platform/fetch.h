// Host fetches and the desktop's opener.
#pragma once

#include <cstddef>

// Writes the opener's command line for a URL into out (size bytes): xdg-open,
// a space and the URL in double quotes, every byte but letters, digits and
// & - . / : = ? _ as '%' and two lower-case hex digits. The escaped URL stops
// at size - 4 characters; the closing quote is left off when it reaches 1022.
void kesh_create_osx_launch_html_string(const char *url, char *out, size_t size);

// Opens a URL or folder with xdg-open in the background. The opener is started
// directly (no shell) with the text, escaped as above when it begins with
// "http:" or "https:", as its one argument. Returns the spawn result (0 when
// started).
int kesh_launch_html(const char *text);

// Reaps openers that have ended, without waiting. Returns how many still run.
int kesh_reap_launched();
