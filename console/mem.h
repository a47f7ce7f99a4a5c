// Console memory: the address map, poke and peek.
//
// Two forms: the state form passes &pstate and pstate.ram_cart and reaches
// every address with every side effect; the cart-record form passes a null
// state and any cart record, and reaches only 0x0000-0x42FF of that record
// (cart loaders, savers and partial reloads and stores). Addresses keep
// their low 16 bits, values their low 8 bits; no access fails.
//
//   0x0000-0x0FFF  sprite source rows 0-63, two pixels a byte (low nibble left)
//   0x1000-0x1FFF  sprite source rows 64-127, and the same bytes as map rows 32-63
//   0x2000-0x2FFF  map rows 0-31
//   0x3000-0x30FF  sprite flags
//   0x3100-0x31FF  music: 64 patterns of 4 channel bytes
//   0x3200-0x42FF  64 sound effects of 68 bytes
//   0x4300-0x5DFF  general-purpose memory
//   0x5E00-0x5EFF  cart data, 64 little-endian words
//   0x5F00-0x5F7F  registers (console/registers.h)
//   0x5F80-0x5FFF  GPIO pins
//   0x6000-0x7FFF  the draw target, two pixels a byte
//   0x8000-0xFFFF  four banks of 8 KiB: raw, or held as bitmaps
#pragma once

#include "console/state.h"
#include "vm/lua.h"

// Where each area of the map above begins.
constexpr int ADDR_SPRITES = 0x0000;
constexpr int ADDR_SHARED = 0x1000;        // sprite rows 64-127, map rows 32-63
constexpr int ADDR_MAP = 0x2000;
constexpr int ADDR_SPRITE_FLAGS = 0x3000;
constexpr int ADDR_MUSIC = 0x3100;
constexpr int ADDR_SFX = 0x3200;
constexpr int ADDR_GENERAL = 0x4300;       // one past the cart record's bytes
constexpr int ADDR_CUSTOM_FONT = 0x5600;   // the cart's own font, 2048 bytes
constexpr int ADDR_CART_DATA = 0x5E00;
constexpr int ADDR_REGISTERS = 0x5F00;
constexpr int ADDR_GPIO = 0x5F80;
constexpr int ADDR_SCREEN = 0x6000;
constexpr int ADDR_HIGH = 0x8000;          // the four banks

// Writes one byte with its side effects. While pstate.reset_glitch is above
// 0, writes to 0x4300-0x5EFF are dropped.
void voleta_poke(VoletaState *state, VoletaCart *cart, int address, int value);
// The byte 0-255 at the address; 0 from 0x4300 up in the cart-record form.
int voleta_peek(VoletaState *state, VoletaCart *cart, int address);

// The language's memory operators @, % and $: console memory in the state
// form. The VM reaches them through vm_host, which
// voleta_create_console_state sets.
Fix16 voleta_peek_1(Fix16 x);
Fix16 voleta_peek_2(Fix16 x);
Fix16 voleta_peek_4(Fix16 x);

// GPIO pin 0-127: byte 0x5F80 + pin of pstate.ram; nothing else stands
// behind the pins. gpio_write takes pins 0-255: the serial channels' GPIO
// streams 128-254 land in the bytes from 0x6000, which nothing reads back.
void gpio_write(int pin, int value);
int gpio_read(int pin);
// Opening and closing the pins (a run starts, the player exits): the pins
// live in console memory only, so both do nothing.
void gpio_open();
void gpio_close();

// Starts the short glitch shown when the extended colours are first used:
// when pstate.extpal_glitch_ms is 0, sets it to 150 ms from now (the player
// draws it while that time is near).
void activate_extpal_glitch();
// Called with every activate_extpal_glitch, when set (tests).
extern void (*extpal_glitch_observer)();
