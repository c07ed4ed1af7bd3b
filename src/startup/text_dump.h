// The document as plain text, for when standard output is not a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "machine/quiet_host.h"

namespace docview {

// Writes the lines of the open document to `out`, one call a page: the lines
// each page holds, colour codes removed, characters as the screen shows them
// (in UTF-8), each line ended by "\n"; no separators, no blank lines to fill
// a short page. Stops and returns false when `out` refuses the text.
bool WriteDocumentText(const std::function<bool(std::string_view)>& out);

// The options of the host a run without a terminal has: console lines go to
// the program's standard output and error, the clock stands still.
inline constexpr QuietHost::Options kConsoleHostOptions = {QuietHost::Clock::Still,
                                                           QuietHost::Console::ToStandardStreams};

// The whole non-terminal run on a machine already reset with such a host:
// open the document (programPath set), write its text to standard output.
// Returns the exit code.
int DumpDocumentText();

}  // namespace docview
