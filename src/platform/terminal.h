// The real terminal the virtual PC is shown in.
//
// TerminalHost renders the active page of video memory to the terminal
// (only cells that changed; a one-row scroll of a region as a terminal
// scroll), decodes what the terminal sends into PC key events, drives the
// tick clock from a monotonic clock, and gives the terminal back as it was on
// every way out (normal end, error, SIGINT, SIGTERM, SIGHUP, crash signals).
#pragma once

#include <memory>

#include "platform/pc.h"

namespace docview {

class TerminalHost : public Host {
 public:
  // Enters the full-screen terminal (alternate screen, raw mode). While the
  // terminal is smaller than 80x25 it asks to grow and shows one line saying
  // so; Esc there gives up and returns nullptr.
  static std::unique_ptr<TerminalHost> Open();
  ~TerminalHost() override;
  // The machine this terminal can present: VGA-class colour, or a monochrome
  // adapter under NO_COLOR or on a terminal with fewer than 8 colours; the
  // largest text mode that fits; the time of day as the tick count.
  virtual MachineConfig Config() const = 0;
  // Gives the terminal back (idempotent; also done by the destructor).
  virtual void Close() = 0;
};

bool StandardOutputIsTerminal();
bool StandardInputIsTerminal();

}  // namespace docview
