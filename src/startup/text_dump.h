// The document as plain text, for when standard output is not a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "machine/pc.h"

namespace docview {

// A machine host without a screen or keyboard: console lines go to the
// program's standard output and error, the clock stands still.
class NullHost : public Host {
 public:
  uint64_t ElapsedTicks() override { return 0; }
  void Idle() override {}
  void PollInput() override {}
  void Present() override {}
  void Bell() override {}
  void ConsoleWrite(std::string_view bytes, bool error) override;
  int MaxRows() override { return 25; }
};

// Writes the lines of the open document to `out`, one call a page: the lines
// each page holds, colour codes removed, characters as the screen shows them
// (in UTF-8), each line ended by "\n"; no separators, no blank lines to fill
// a short page. Stops and returns false when `out` refuses the text.
bool WriteDocumentText(const std::function<bool(std::string_view)>& out);

// The whole non-terminal run on a machine already reset with a NullHost:
// open the document (programPath set), write its text to standard output.
// Returns the exit code.
int DumpDocumentText();

}  // namespace docview
