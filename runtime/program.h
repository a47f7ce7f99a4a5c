// Starting a run: the VM states, program assembly and compilation, the
// runtime state reset before every run, and the identity of the running
// cart.
#pragma once

struct LuaState;

// The cart's main VM state (rebuilt for every run and when a slice runs out
// of memory), its thread for typed commands, and the one being executed.
extern LuaState *L0_cart;
extern LuaState *L0_command;
extern LuaState *L0;
// The state's collector thread: never resumed, so the collections the host
// runs between slices call the finalizers on a clean stack, never on top
// of a suspended program's frames.
extern LuaState *L0_collector;

// The text the VM compiles: prelude, glyph constants, API locals, program,
// main loop (program line N is buffer line N + 2).
constexpr int LUA_CODE_BUFFER_SIZE = 262144;
extern char lua_code_buffer[LUA_CODE_BUFFER_SIZE];

// Starts a run of the current cart: joins the code tabs, builds a fresh VM,
// copies cart memory, seeds the generator and compiles the program.
void run_cart();
// Compiles code (command 1: a typed command, 0: a cart program) into L0 and
// sets the machine running; a failure is reported on the console and
// leaves the machine as it was (a headless run then ends, status 1).
void run_program(const char *code, int command);
// Closes the cart's VM state and builds a fresh one with the API
// registered; it becomes L0. It sets the runtime's VM host services first.
void reset_lua_machine();
// Closes the cart's VM state, if any; no state is current afterwards.
void close_lua_machine();
// Points the VM's code-tab lines and assert messages (vm_host) at the
// runtime's find_tab_line and voleta_assert_message.
void set_runtime_vm_host();
// Puts the draw state and the run bookkeeping back to their defaults.
void reset_runtime_state();
LuaState *get_current_L0();
// Makes L0 the command thread (flag not 0) or the cart's state; returns it.
// The player itself never calls it.
LuaState *set_lua_thread(int flag);

// The forum id of a file name: the longest run of a-z, 0-9, "-" and "_"
// ending just before its ".vt" (found ignoring case); empty without one.
// The result lives in a shared 1024-byte buffer.
const char *get_lid_from_filename(const char *path);
// Whether path lies in the per-user "bbs/" folder.
int is_bbs_cart_file(const char *path);
// Every cart file counts as sandboxed: 1. The player itself never calls it.
int is_sandboxed_cart_file(const char *path);
