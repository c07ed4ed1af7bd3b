// Which PC key press produces a KeyCode: the US keyboard layout as data.
//
// Characters come from the main keyboard (capitals and the upper symbols
// with Shift held, control characters as Ctrl+letter); codes without a
// character are looked up by BIOS scan code, where the BIOS gives the
// Shift, Ctrl and Alt variants of a key scan codes of their own.
#include <cstdint>

#include "machine/pc.h"

namespace docview {

namespace {

// One key of the main keyboard: make code, character alone, with Shift.
struct TypingKey {
  uint8_t make;
  char normal;
  char shifted;
};

constexpr TypingKey kTypingKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Keys whose character is a control code of their own.
struct ControlKey {
  uint8_t ascii;
  uint8_t make;
  uint8_t shift;
};

constexpr ControlKey kControlKeys[] = {
    {8, 0x0E, 0},             // Backspace
    {9, 0x0F, 0},             // Tab
    {13, 0x1C, 0},            // Enter
    {27, 0x01, 0},            // Esc
    {28, 0x2B, kShiftCtrl},   // Ctrl+Backslash
    {29, 0x1B, kShiftCtrl},   // Ctrl+]
    {30, 0x07, kShiftCtrl},   // Ctrl+6
    {31, 0x0C, kShiftCtrl},   // Ctrl+-
    {127, 0x0E, kShiftCtrl},  // Ctrl+Backspace
};

// Scan codes the BIOS reports with character 0: a run of scan codes from a
// run of keys, held with the given shift.
struct ScanRun {
  uint8_t firstScan, lastScan;
  uint8_t firstMake;
  uint8_t shift;
};

constexpr ScanRun kScanRuns[] = {
    {0x03, 0x03, 0x03, kShiftCtrl},  // Ctrl+2: the NUL character
    {0x0F, 0x0F, 0x0F, kShiftLeft},  // Shift+Tab
    {0x10, 0x19, 0x10, kShiftAlt},   // Alt+Q .. Alt+P
    {0x1E, 0x26, 0x1E, kShiftAlt},   // Alt+A .. Alt+L
    {0x2C, 0x32, 0x2C, kShiftAlt},   // Alt+Z .. Alt+M
    {0x3B, 0x44, 0x3B, 0},           // F1 .. F10
    {0x47, 0x53, 0x47, 0},           // Home .. Del
    {0x54, 0x5D, 0x3B, kShiftLeft},  // Shift+F1 .. F10
    {0x5E, 0x67, 0x3B, kShiftCtrl},  // Ctrl+F1 .. F10
    {0x68, 0x71, 0x3B, kShiftAlt},   // Alt+F1 .. F10
    {0x72, 0x72, 0x37, kShiftCtrl},  // Ctrl+PrtSc
    {0x73, 0x73, 0x4B, kShiftCtrl},  // Ctrl+Left
    {0x74, 0x74, 0x4D, kShiftCtrl},  // Ctrl+Right
    {0x75, 0x75, 0x4F, kShiftCtrl},  // Ctrl+End
    {0x76, 0x76, 0x51, kShiftCtrl},  // Ctrl+PgDn
    {0x77, 0x77, 0x47, kShiftCtrl},  // Ctrl+Home
    {0x78, 0x83, 0x02, kShiftAlt},   // Alt+1 .. Alt+=
    {0x84, 0x84, 0x49, kShiftCtrl},  // Ctrl+PgUp
    {0x85, 0x86, 0x57, 0},           // F11, F12
    {0x87, 0x88, 0x57, kShiftLeft},  // Shift+F11, F12
    {0x89, 0x8A, 0x57, kShiftCtrl},  // Ctrl+F11, F12
    {0x8B, 0x8C, 0x57, kShiftAlt},   // Alt+F11, F12
    // The enhanced keyboard's codes for Ctrl and Alt with the cursor keys,
    // Insert, Delete and Tab (the keypad's own keys are left out: no
    // terminal tells them apart).
    {0x8D, 0x8D, 0x48, kShiftCtrl},  // Ctrl+Up
    {0x91, 0x91, 0x50, kShiftCtrl},  // Ctrl+Down
    {0x92, 0x93, 0x52, kShiftCtrl},  // Ctrl+Insert, Ctrl+Delete
    {0x94, 0x94, 0x0F, kShiftCtrl},  // Ctrl+Tab
    {0x97, 0x99, 0x47, kShiftAlt},   // Alt+Home, Up, PgUp
    {0x9B, 0x9B, 0x4B, kShiftAlt},   // Alt+Left
    {0x9D, 0x9D, 0x4D, kShiftAlt},   // Alt+Right
    {0x9F, 0xA3, 0x4F, kShiftAlt},   // Alt+End, Down, PgDn, Insert, Delete
    {0xA5, 0xA5, 0x0F, kShiftAlt},   // Alt+Tab
    {0x01, 0x01, 0x01, kShiftAlt},   // Alt+Esc
    {0x0E, 0x0E, 0x0E, kShiftAlt},   // Alt+Backspace
    {0x1C, 0x1C, 0x1C, kShiftAlt},   // Alt+Enter
};

KeyEvent CharacterKey(uint8_t c) {
  for (const ControlKey& k : kControlKeys) {
    if (k.ascii == c) return KeyEvent{k.make, c, k.make, k.shift};
  }
  if (c >= 1 && c <= 26) {  // Ctrl+A .. Ctrl+Z
    return KeyEvent{CharacterKey(uint8_t('a' + c - 1)).makeCode, c,
                    CharacterKey(uint8_t('a' + c - 1)).makeCode, kShiftCtrl};
  }
  for (const TypingKey& k : kTypingKeys) {
    if (uint8_t(k.normal) == c) return KeyEvent{k.make, c, k.make, 0};
    if (uint8_t(k.shifted) == c) return KeyEvent{k.make, c, k.make, kShiftLeft};
  }
  // Other characters are typed as Alt + the code on the numeric keypad;
  // the BIOS stores them with scan code 0.
  return KeyEvent{0, c, 0, 0};
}

KeyEvent ScanKey(uint8_t scan) {
  for (const ScanRun& run : kScanRuns) {
    if (scan >= run.firstScan && scan <= run.lastScan) {
      return KeyEvent{uint8_t(run.firstMake + (scan - run.firstScan)), 0, scan, run.shift};
    }
  }
  return KeyEvent{uint8_t(scan < 0x80 ? scan : 0), 0, scan, 0};
}

}  // namespace

KeyEvent KeyEventFor(int16_t keyCode) {
  if (keyCode > 0 && keyCode <= 255) return CharacterKey(uint8_t(keyCode));
  if (keyCode < 0 && keyCode >= -255) return ScanKey(uint8_t(-keyCode));
  return KeyEvent{};
}

}  // namespace docview
