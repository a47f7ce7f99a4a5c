// The editors' state record.
#include "editors/state.h"

#include <cstring>

VoletaEditorState peditor;

void voleta_reset_editor_state()
{
    std::memset(&peditor, 0, sizeof peditor);
}
