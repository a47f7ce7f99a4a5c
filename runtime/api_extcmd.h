// extcmd: the cart's word-commanded system actions.
#pragma once

// 1 in a headless run, where nothing could close the pause menu: the request
// to open it is ignored after one log line and the cart runs on. Else 0.
int pause_menu_refused();
