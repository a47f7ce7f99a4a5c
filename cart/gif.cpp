// The GIF recorder (stand-ins).
#include "cart/gif.h"

#include "console/stand_in.h"

void record_video_frame(KeshBitmap *)
{
    voleta_stand_in_called("record_video_frame");
}

int video_frames_at_flip()
{
    return 0;
}
