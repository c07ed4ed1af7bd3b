// Pop-up mode: the hot keys, the resident swap kernel with its interrupt
// handlers, installing and removing the resident copy, and the entry into
// and exit from a pop-up.
//
// Sections: hot keys (hot_key.cpp), the viewer's guards (guards.cpp), the
// environment lookup (environment.cpp), the pop-up paste (paste_temp.cpp),
// the popup record (popup_data.cpp), then the kernel's, the install's and
// the entry's sections.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/pc.h"
#include "viewer/view_state.h"

namespace docview {

// ---- hot keys (hot_key.cpp) ---------------------------------------------------
// Shift keys that must be held in the high byte (as in 0040:0017: 1 right
// shift, 2 left shift, 4 Ctrl, 8 Alt), the key's make code in the low byte;
// 0 = no hot key.
using HotKey = uint16_t;

constexpr int kPresetCount = 4;
// Chosen by the numbers 1..4: Ctrl+Alt+D, Ctrl+Alt+V, Ctrl+Alt+Tab, Ctrl+Alt+Backspace.
constexpr HotKey kPresetHotKeys[kPresetCount] = {0x0C20, 0x0C2F, 0x0C0F, 0x0C0E};
inline std::span<const HotKey> PresetHotKeys() { return kPresetHotKeys; }

// The key names by make code 1..83, kept compactly: every name back to back
// in `names`, and per code three hexadecimal digits in `codes`: the 1-based
// start in `names` (two digits) and the length (one); 000 = no name.
struct KeyNameTable {
  std::string_view names;
  std::string_view codes;
};
constexpr int kLastScanCode = 83;
const KeyNameTable& KeyNames();
// The name of make code `scanCode`; empty when it has none.
std::string_view KeyName(int scanCode);

// "Ctrl+", "Alt+", "LeftShift+", "RightShift+" as held, then the key's name;
// empty for a value that is no valid hot key.
std::string HotKeyName(HotKey hotKey);
inline bool IsValidHotKey(HotKey hotKey) { return !HotKeyName(hotKey).empty(); }

// The exit code of a run that was given an invalid hot key.
constexpr int kInvalidHotKeyExitCode = 0;
// Reads the hot key written at `position` of the (upper-cased) command tail:
// a preset's number 1..4 or the value itself, and stores it in
// `startupHotKey`. True when it is valid; otherwise it beeps, writes message
// 35 as a console line and returns false: the caller ends the run with
// kInvalidHotKeyExitCode.
bool ParseHotKeyOption(std::string_view commandTail, size_t position, HotKey& startupHotKey);

// The hot-key choice before an install from the opening menu: the menu-style
// box with the four presets; "1".."4" or F1..F4 return that preset, Esc
// returns 0, other keys are ignored. The screen is the caller's to redraw.
HotKey HotKeyChooser();

// ---- the viewer's guards (guards.cpp) -----------------------------------------
// While the viewer runs, Ctrl+C and Ctrl-Break never reach the BIOS or DOS
// (BreakGuard: interrupts 9 and 1Bh), and DOS critical errors come back as
// the last-error code 71 instead of DOS's question (CriticalErrorGuard:
// interrupt 24h). Installing an installed guard or removing a removed one
// does nothing; removing puts back the vectors found at installation.
void InstallBreakGuard();
void RemoveBreakGuard();
void InstallCriticalErrorGuard();
void RemoveCriticalErrorGuard();
// Both, in the order the run set-up installs them and the exit removes them.
void InstallViewerGuards();
void RemoveViewerGuards();
// Takes the key on port 60h for good: the keyboard acknowledge at port 61h
// and the end of interrupt at port 20h, so it reaches no one else.
void AcknowledgeKey();

// ---- the environment (environment.cpp) ----------------------------------------
// The value of the first entry "name=value" of the viewer's own environment
// block whose name is exactly `name`; empty when there is none or when the
// block does not belong to the viewer's process.
std::string EnvironmentValue(std::string_view name);

// ---- the pop-up paste (paste_temp.cpp) -----------------------------------------
// The companion program's interrupt and what it is called with.
constexpr uint8_t kCompanionInterrupt = 0x8A;
constexpr uint16_t kCompanionSignal = 67;  // BX, the letter C
// Alt+U: in the resident pop-up, with the companion's vector set, asks for a
// line count, appends the lines to the paste file in the TEMP directory and
// signals the companion; true then, and the key's row leaves the pop-up
// through the exit sequence (ExitPopup in a pop-up). Otherwise a beep and
// false.
bool PasteToTemp();
// The pop-up's rows of the viewer's key table (Alt+U).
std::span<const KeyBinding> PopupKeyBindings();

// ---- the popup record (popup_data.cpp) ------------------------------------------
// The viewer-side pop-up state, in the program's memory so that it is
// swapped with the rest of the viewer.
struct GuardState {
  int16_t breakInstalled;
  int16_t criticalInstalled;
  FarPtr previousKeyboard;  // interrupt 9 before the break guard
  FarPtr previousBreak;     // interrupt 1Bh before it
  FarPtr previousCritical;  // interrupt 24h before the critical-error guard
};

struct PopupData {
  GuardState guards;
};

PopupData& Popup();

// ---- swap kernel and its interrupt handlers ----------------------------------

// ---- install, detect and remove ------------------------------------------------

// ---- pop-up entry and exit ---------------------------------------------------------
// Saves the settings, puts the screen back and pops down; never returns.
[[noreturn]] void ExitPopup();

}  // namespace docview
