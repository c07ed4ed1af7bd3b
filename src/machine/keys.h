// Key codes: what the BIOS keyboard service gives a program for one key
// press, and what the terminal's key decoder and the keyboard map speak.
#pragma once

#include <cstdint>

namespace docview {

// A key press: 0 none, 1..255 the character, negative = minus the BIOS scan
// code of a key whose character code is 0.
using KeyCode = int16_t;

namespace key {
constexpr KeyCode None = 0;
constexpr KeyCode Backspace = 8;
constexpr KeyCode Tab = 9;
constexpr KeyCode CtrlL = 12;
constexpr KeyCode Enter = 13;
constexpr KeyCode Esc = 27;
constexpr KeyCode Space = 32;
constexpr KeyCode Plus = 43;
constexpr KeyCode Minus = 45;
constexpr KeyCode ShiftTab = -15;
constexpr KeyCode AltU = -22;
constexpr KeyCode AltP = -25;
constexpr KeyCode F1 = -59, F2 = -60, F3 = -61, F4 = -62, F5 = -63;
constexpr KeyCode F6 = -64, F7 = -65, F8 = -66, F9 = -67, F10 = -68;
constexpr KeyCode Home = -71, Up = -72, PgUp = -73, Left = -75, Right = -77;
constexpr KeyCode End = -79, Down = -80, PgDn = -81, Ins = -82, Del = -83;
constexpr KeyCode ShiftF3 = -86, ShiftF9 = -92;
constexpr KeyCode CtrlLeft = -115, CtrlRight = -116;
}  // namespace key

}  // namespace docview
