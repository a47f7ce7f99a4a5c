// The framework fonts and text drawing.
#pragma once

// Builds the framework fonts.
void kesh_text_init();
// Destroys the framework fonts.
void kesh_text_exit();
