// The command line checked before anything else happens: an option the
// player does not know, or one without its value, ends the run before a
// file is read or written (a typo of -home must not run against the real
// per-user folder), and so do -h, --help and --version.
#pragma once

#include <cstdio>

// The status of a refused command line.
constexpr int VOLETA_USAGE_STATUS = 2;

// -1 when the run goes on. Otherwise the status to end with: 0 after the
// list of options (-h, --help) or the version line (--version) on out; 2
// after one line naming the fault and the list on err, or "no cart given"
// when -x, -exec or -export has no cart.
int voleta_check_arguments(int argc, char **argv, FILE *out, FILE *err);
// The usage line and every option the player and the framework take.
void voleta_print_options(FILE *out);
