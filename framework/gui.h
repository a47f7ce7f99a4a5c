// The GUI element manager.
#pragma once

// Creates the element pool.
void kesh_gui_init();
// Destroys the element pool.
void kesh_gui_exit();
// The per-frame pass over the elements.
void kesh_process_gui();
