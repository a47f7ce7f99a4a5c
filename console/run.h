// Running a cart: the services the VM and console memory call. So far only
// what they need: charging cycles, the console print, the assert message
// and code-tab lines (vm/host.h declares spend_cpu, find_tab_line,
// voleta_assert_message and the peek operators).
#pragma once

// Prints text as a console line. Until the cart API's console print puts
// lines on the text screen it writes the text and a newline to standard
// output, as a headless run does.
void voleta_print(const char *text);
// Formats two integers into a 4096-byte buffer and prints the result as
// voleta_print does.
void voleta_print_2(const char *format, int a, int b);
