// The console's buttons (stand-ins: nothing is pressed).
#include "console/buttons.h"

#include "console/stand_in.h"

void read_buttons()
{
    voleta_stand_in_called("read_buttons");
}

void update_buttons()
{
    voleta_stand_in_called("update_buttons");
}

void block_buttons()
{
    voleta_stand_in_called("block_buttons");
}

int player_key(int button, int player)
{
    return voleta_stand_in_called("player_key", button, player);
}

int player_button(int button, int player)
{
    return voleta_stand_in_called("player_button", button, player);
}

int button_pressed(int button, int player)
{
    return voleta_stand_in_called("button_pressed", button, player);
}
