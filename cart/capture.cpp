// Screenshots and the activity log (stand-ins).
#include "cart/capture.h"

#include "console/stand_in.h"

int save_png_screenshot(KeshBitmap *, int scale, int appdata)
{
    return voleta_stand_in_called("save_png_screenshot", scale, appdata) ? 0 : 1;
}

void log_activity()
{
    voleta_stand_in_called("log_activity");
}

int load_splash_bmp()
{
    return 0;
}

void flush_activity_log_buffer()
{
}

void update_window_title()
{
}
