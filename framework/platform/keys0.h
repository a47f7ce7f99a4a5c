// Keyboard state.
#pragma once

// Clears the key tables.
void kesh_keys_init();
void kesh_keys_exit();
