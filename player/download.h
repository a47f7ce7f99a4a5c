// Download completion: acting on a finished, failed or timed-out download.
//
// Stand-in until it is built; no path of the player starts a download.
#pragma once

// One step; called per logical frame while a download runs.
void update_load_download();
