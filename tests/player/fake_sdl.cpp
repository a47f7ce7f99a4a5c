// A library named libSDL2-2.0.so.0 with none of SDL's functions, for the
// test of a player that cannot load SDL.
extern "C" int fake_sdl_marker()
{
    return 0;
}
