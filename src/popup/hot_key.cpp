// Hot keys: the key names, a hot key's display name, reading one from the
// command line, and the chooser the opening menu's install item shows.
#include <string>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "navigation/navigation.h"
#include "popup/popup.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

// The names of codes 1..83 in code order; the keys without a name are the
// shift and lock keys themselves and the keypad minus and plus.
constexpr KeyNameTable kKeyNames{
    "Esc1234567890-=BackspaceTabQWERTYUIOP[]EnterASDFGHJKL;'`\\ZXCVBNM,./PrtScSpace"
    "F1F2F3F4F5F6F7F8F9F10NumLockScrollLockHomeUpPgUpLeft5RightEndDownPgDnInsertDelete",
    "0130410510610710810910A10B10C1"  // 1..10
    "0D10E10F11091931C11D11E11F1201"  // 11..20
    "2112212312412512612712850002D1"  // 21..30: 29 Ctrl
    "2E12F1301311321331341351361371"  // 31..40
    "3810003913A13B13C13D13E13F1401"  // 41..50: 42 LeftShift
    "4114214310004450004950004E2502"  // 51..60: 54 RightShift, 56 Alt, 58 CapsLock
    "5225425625825A25C25E26036376AA"  // 61..70
    "7447827A40007E48218350008838B4"  // 71..80: 74 keypad minus, 78 keypad plus
    "8F4936996"};                     // 81..83
static_assert(kKeyNames.codes.size() == 3 * kLastScanCode);

constexpr int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

constexpr int kChooserHeight = 14;
constexpr int kChooserItemColumn = 28;
// Terminals send Ctrl+Alt+Tab and Ctrl+Alt+Backspace (as Alt+Tab and
// Alt+Backspace where they cannot say Ctrl), but the desktop often keeps
// them: the chooser says so under the presets.
constexpr std::string_view kDesktopNote = "(the desktop may keep 3 and 4 for itself)";
// Keys terminals send nothing for.
constexpr int kPrtScScan = 55, kNumLockScan = 69, kScrollLockScan = 70;

}  // namespace

const KeyNameTable& KeyNames() { return kKeyNames; }

std::string_view KeyName(int scanCode) {
  if (scanCode < 1 || scanCode > kLastScanCode) return {};
  const std::string_view entry = kKeyNames.codes.substr(size_t(scanCode - 1) * 3, 3);
  const int start = HexValue(entry[0]) * 16 + HexValue(entry[1]);
  const int length = HexValue(entry[2]);
  if (start == 0 || length == 0) return {};
  return kKeyNames.names.substr(size_t(start - 1), size_t(length));
}

std::string HotKeyName(HotKey hotKey) {
  const int16_t value = int16_t(hotKey);
  if (value < 0) return {};
  const int shifts = value / 256;
  const int scan = value % 256;
  if (shifts < 1 || shifts > 15) return {};
  const std::string_view key = KeyName(scan);
  if (key.empty()) return {};
  std::string name;
  if (shifts & kShiftCtrl) name += "Ctrl+";
  if (shifts & kShiftAlt) name += "Alt+";
  if (shifts & kShiftLeft) name += "LeftShift+";
  if (shifts & kShiftRight) name += "RightShift+";
  return name += key;
}

std::string UntypableHotKeyNote(HotKey hotKey) {
  std::string note = HotKeyName(hotKey);
  if (note.empty()) return note;
  const int scan = int(hotKey) % 256;
  const bool noKey = scan == kPrtScScan || scan == kNumLockScan || scan == kScrollLockScan;
  if (!noKey && ((int(hotKey) / 256) & kShiftRight) == 0) return {};
  note += " cannot be typed in a terminal: terminals send ";
  if (!noKey) return note += "either Shift key as the left one.";
  note += "nothing for ";
  note += KeyName(scan);
  return note += '.';
}

bool ParseHotKeyOption(std::string_view commandTail, size_t position, HotKey& startupHotKey) {
  const std::string_view rest =
      position < commandTail.size() ? commandTail.substr(position) : std::string_view{};
  // The prompt's number reader: after "&" and its letter the hexadecimal
  // digits end at the first other character, as decimal ones do, so a
  // hexadecimal hot key may be followed by other options ("&H0820 /NOS").
  const HotKey value = HotKey(uint32_t(TextValue(rest)));
  startupHotKey = value >= 1 && value <= kPresetCount ? kPresetHotKeys[value - 1] : value;
  if (IsValidHotKey(startupHotKey)) return true;
  Beep();
  // An error of the command line, on standard error as the failed open's line.
  ConsoleWriteError(FetchMessage(msg::InvalidHotKey) + "\r\n");
  return false;
}

HotKey HotKeyChooser() {
  const int attr = Trailer().barAttr & 0xFF;
  const BoxRect box = CentredBox(View().screenRows, kChooserHeight);
  DrawMenuBox(box, attr);
  PrintCentred(box, box.top + 1, FetchMessage(msg::HotKeysTitle), attr);
  for (int n = 1; n <= kPresetCount; ++n)
    PrintInBox(box, box.top + 2 + 2 * n, kChooserItemColumn,
               " " + std::to_string(n) + ") - " + HotKeyName(kPresetHotKeys[n - 1]), attr);
  PrintCentred(box, box.bottom - 3, kDesktopNote, attr);
  SelectionPrompt(box, box.bottom - 1, attr);
  const int n = ReadChoice(kPresetCount);
  return n == 0 ? HotKey(0) : kPresetHotKeys[n - 1];
}

}  // namespace docview
