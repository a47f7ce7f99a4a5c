// Work still to come stands in as functions that report "nothing
// happened". Each records its call here, so that a test can follow the
// order of a frame's work and answer a query (a button, a key) itself.
#pragma once

// Receives the stand-in's name and its two integer arguments (0 when it
// has fewer); its result is the stand-in's result where it has one. Null
// (the default): nothing is recorded and every stand-in answers 0.
extern int (*voleta_stand_in_hook)(const char *name, int a, int b);

// Reports a call to the hook; 0 without one.
int voleta_stand_in_called(const char *name, int a = 0, int b = 0);
