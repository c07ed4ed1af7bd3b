// The document as plain text: what a pager does when its output is a pipe
// or a file. Nothing is drawn and nothing is saved back.
#include "startup/text_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "startup/run_state.h"
#include "sys/term_glyphs.h"

namespace docview {

namespace {

// A document line as its cells read on the screen, in UTF-8, added to `out`.
void AppendDisplayedLine(std::string& out, std::string_view cp437) {
  for (char c : cp437) {
    const auto u = uint8_t(c);
    // Printable ASCII is itself in code page 437; the rest needs the table.
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      AppendUtf8(out, Cp437ToUnicode(u));
    }
  }
  out += '\n';
}

}  // namespace

// Each page gives the lines it holds, read with one read of its text, as a
// pager gives its input: no blank lines to fill a short page, no separators.
bool WriteDocumentText(const std::function<bool(std::string_view)>& out) {
  LineBuffer& b = Buffer();
  bool written = true;
  std::string text;
  for (int page = 1; written && page <= Trailer().pageCount; ++page) {
    LoadPage(page, 0, 1);
    LoadPageText(1);
    text.clear();
    for (int k = 1; k <= b.current.count; ++k) AppendDisplayedLine(text, FetchPlainLine(k));
    written = text.empty() || out(text);
  }
  // Slot 1 now holds whatever page came last: the next pair is read afresh.
  b.slot1Page = b.slot2Page = ForceRedraw;
  b.bufferFirstLine = ForceRedraw;
  return written;
}

int DumpDocumentText() {
  if (!OpenDocumentOrBeep()) return 1;
  // A password keeps the text from every output until it has been given.
  if (!AskPasswordOnTerminal()) {
    CloseDocument();
    return 1;
  }
  int writeError = 0;
  bool written = WriteDocumentText([&](std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
    writeError = errno;
    return false;
  });
  CloseDocument();
  if (written && std::fflush(stdout) != 0) written = false, writeError = errno;
  if (written) return 0;
  // A full disk must not pass for an empty document; a reader who closed the
  // pipe early (a pager left at once) needs no word.
  if (writeError != EPIPE)
    ConsoleWriteError(std::string("Unable to write the document's text: ") + std::strerror(writeError) +
                      ".\r\n");
  return 1;
}

}  // namespace docview
