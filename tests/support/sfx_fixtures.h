// Built-in sound effects shared by the audio tests and audio_app. None uses
// the noise waveform, so their sound does not depend on the generator.
#pragma once

struct VoletaSfx;

// The number of fixtures.
int sfx_fixture_count();
// Fixture k (0..count-1) into *sfx; an unknown k gives a silent sfx.
void sfx_fixture(int k, VoletaSfx *sfx);
