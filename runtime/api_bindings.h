// The cart API's bindings, by file: each reads its arguments by the
// conventions of runtime/api_args.h, does its work in the console or audio
// and charges CPU. Ordinary bindings return their result count; fast ones
// (vtf_) return one Fix16.
#pragma once

#include "vm/lua.h"

// runtime/api_draw.cpp, runtime/api_draw_sprite.cpp: drawing API: the bindings that draw
// into the current draw target.
int vt_reset(LuaState *L);
int vt_camera(LuaState *L);
int vt_clip(LuaState *L);
int vt_cls(LuaState *L);
int vtf_pset(LuaState *L);
int vtf_pget(LuaState *L);
int vt_color(LuaState *L);
int vt_print(LuaState *L);
int vt_cursor(LuaState *L);
int vt_spr(LuaState *L);
int vt_sspr(LuaState *L);
int vtf_rect(LuaState *L);
int vtf_rectfill(LuaState *L);
int vt_circ(LuaState *L);
int vt_circfill(LuaState *L);
int vt_oval(LuaState *L);
int vt_ovalfill(LuaState *L);
int vt_line(LuaState *L);
int vt_tline(LuaState *L);
int vt_pal(LuaState *L);
int vt_palt(LuaState *L);
int vt_fillp(LuaState *L);
int vt_map(LuaState *L);
int vt_mget(LuaState *L);
int vt_mset(LuaState *L);
int vt_fget(LuaState *L);
int vt_fset(LuaState *L);
int vt_sget(LuaState *L);
int vt_sset(LuaState *L);

// runtime/api_mem.cpp, api_math.cpp and api_string.cpp: memory, number and
// string API (the table functions are the VM's).
int vt_memcpy(LuaState *L);
int vt_memset(LuaState *L);
int vt_reload(LuaState *L);
int vt_cstore(LuaState *L);
int vt_rnd(LuaState *L);
int vtf_srand(LuaState *L);
int vtf_ceil(LuaState *L);
int vtf_sgn(LuaState *L);
int vtf_abs(LuaState *L);
int vtf_mid(LuaState *L);
int vtf_cos(LuaState *L);
int vtf_sin(LuaState *L);
int vtf_sqrt(LuaState *L);
int vtf_atan2(LuaState *L);
int vtf_bnot(LuaState *L);
int vtf_flr(LuaState *L);
int vtf_band(LuaState *L);
int vtf_bor(LuaState *L);
int vtf_bxor(LuaState *L);
int vtf_shl(LuaState *L);
int vtf_shr(LuaState *L);
int vtf_lshr(LuaState *L);
int vtf_rotl(LuaState *L);
int vtf_rotr(LuaState *L);
int vtf_min(LuaState *L);
int vtf_max(LuaState *L);
int vt_peek_multiple(LuaState *L);
int vt_peek2_multiple(LuaState *L);
int vt_peek4_multiple(LuaState *L);
int vtf_poke(LuaState *L);
int vtf_poke2(LuaState *L);
int vtf_poke4(LuaState *L);
int vt_sub(LuaState *L);
int vt_chr(LuaState *L);
int vt_ord(LuaState *L);
int vt_split(LuaState *L);
int vt_tostr(LuaState *L);
int vt_tonum(LuaState *L);
int vt_type(LuaState *L);

// runtime/api_stat.cpp: the system status query stat.
int vt_stat(LuaState *L);

// runtime/api_input.cpp: input, sound and pause-menu API.
int vt_btn(LuaState *L);
int vt_btnp(LuaState *L);
int vt_sfx(LuaState *L);
int vt_music(LuaState *L);
int vt_serial(LuaState *L);
int vt_menuitem(LuaState *L);
int vt_get_menu_item_selected(LuaState *L);

// runtime/api_frame.cpp: frame, timing, coroutine and CPU API.
int vt_flip(LuaState *L);
int vt_superyield(LuaState *L);
int vt_holdframe(LuaState *L);
int vt_time(LuaState *L);
int vt_update_buttons(LuaState *L);
int vt_set_fps(LuaState *L);
int vt_set_mainloop_exists(LuaState *L);
int vt_update_frame_rate(LuaState *L);
int vt_mark_cpu(LuaState *L);
int vt_map_display(LuaState *L);
int vt_yield(LuaState *L);
int vt_coresume(LuaState *L);
int vt__yielded_to_escape_slice(LuaState *L);
int vt_refund_cpu(LuaState *L);

// runtime/api_system.cpp: system API.
int vt_load(LuaState *L);
int vt_run(LuaState *L);
int vt_stop(LuaState *L);
int vt_printh(LuaState *L);
int vt_cartdata(LuaState *L);
int vt_dget(LuaState *L);
int vt_dset(LuaState *L);
int vt_login(LuaState *L);
int vt_logout(LuaState *L);
int vt_radio(LuaState *L);
int vt_scoresub(LuaState *L);
int vt_bbsreq(LuaState *L);
int vt_set_draw_slice(LuaState *L);
// load's work: 0 when the named embedded cart was loaded (a run is then
// requested while a cart runs), 1 when not.
int vt_load_0(const char *name, const char *breadcrumb);
// The text with every double quote written as \", in a static buffer that
// the next call replaces (4095 bytes at most). The player itself never calls it.
const char *escape_string(const char *text);
// scoresub and bbsreq show their message once per program lifetime.
extern int32_t showed_scoresub_error;
extern int32_t showed_bbsreq_error;

// runtime/api_extcmd.cpp: extcmd and its table of words.
int vt_extcmd(LuaState *L);

// runtime/api_shell.cpp: shell commands bound into the API.
int vt_folder(LuaState *L);
int vt_ls(LuaState *L);
int vt_cd(LuaState *L);
int vt_mkdir(LuaState *L);
int vt_backup(LuaState *L);
int vt_install_demos(LuaState *L);
int vt_install_games(LuaState *L);
int vt_keyconfig(LuaState *L);
int vt_vantry(LuaState *L);
int vt_save(LuaState *L);
int vt_reboot(LuaState *L);
int vt_shutdown(LuaState *L);
int vt_info(LuaState *L);
int vt_export(LuaState *L);
int vt_import(LuaState *L);
int vt_help(LuaState *L);
