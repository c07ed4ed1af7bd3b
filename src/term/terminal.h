// The real terminal the virtual PC is shown in.
//
// TerminalHost renders the active page of video memory to the terminal
// (only cells that changed; a one-row scroll of a region as a terminal
// scroll), decodes what the terminal sends into PC key events, drives the
// tick clock from a monotonic clock, and gives the terminal back as it was on
// every way out (normal end, error, crash, any signal that ends the process).
// A hang-up, the end of the terminal's input and SIGTERM are not fatal at
// once: they become an end request (Host::EndRequested) that the program
// serves from its main flow, so that it can save what it must first.
#pragma once

#include <memory>
#include <string>

#include "machine/pc.h"

namespace docview {

// The smallest terminal the viewer runs in: 80 columns, 24 rows.
constexpr int kTermMinRows = 24;

class TerminalHost : public Host {
 public:
  // Enters the full-screen terminal (alternate screen, raw mode). While the
  // terminal is smaller than 80x24 it asks to grow and shows one line saying
  // so; Esc there (or an end request) gives up and returns nullptr.
  static std::unique_ptr<TerminalHost> Open();
  ~TerminalHost() override;
  // The machine this terminal can present: VGA-class colour, or a monochrome
  // adapter under NO_COLOR or on a terminal with fewer than 8 colours; the
  // largest text mode that fits; the time of day as the tick count; the
  // expanded memory DOCVIEW_EMS_KB asks for.
  virtual MachineConfig Config() const = 0;
  // Gives the terminal back (idempotent; also done by the destructor).
  virtual void Close() = 0;
};

// Expanded memory the machine is given: DOCVIEW_EMS_KB KiB cut to whole
// 16 KiB pages, at most 32 MiB; none when unset or not a number (Linux has
// no expanded memory, so by default there is none).
constexpr uint32_t kMaxEmsKilobytes = 32 * 1024;
uint32_t EmsKilobytesFromEnvironment();

// The one line shown while the terminal is smaller than the text mode
// (`needRows` rows of 80 columns), for a terminal of `width` x `height`: the
// longest wording that fits its width, always naming the size needed.
std::string TooSmallText(int width, int height, int needRows, bool atStart);

// Gives the terminal back at once (normal screen, cursor, line mode), for a
// last line that must stay readable before the program aborts; safe in a
// signal handler, and nothing when the terminal was not taken.
void GiveTerminalBackNow();

// Text in the terminal's own colours (see TermCaps::terminalColours), for
// the terminals opened from now on.
void UseTerminalColours(bool on);

bool StandardOutputIsTerminal();
// Whether that terminal can show the screen: its terminfo entry places the
// cursor (an entry that cannot, such as dumb, would print the sequences).
bool TerminalPlacesCursor();
// Reads now what opening the terminal needs and that leaves the terminal
// as it is (the terminfo entry, the locale's character set), so that the
// opening itself is quicker: for a start that waits for its document.
void PrepareTerminal();
// Whether keys can be read: standard input is a terminal, or the process has
// a controlling terminal to read them from instead.
bool KeyboardTerminalAvailable();

}  // namespace docview
