// The document as plain text: what a pager does when its output is a pipe
// or a file. Nothing is drawn and nothing is saved back.
#include "startup/text_dump.h"

#include <cstdio>
#include <string>

#include "container/doc_trailer.h"
#include "platform/term_glyphs.h"

namespace docview {

void NullHost::ConsoleWrite(std::string_view bytes, bool error) {
  std::FILE* f = error ? stderr : stdout;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}

namespace {

// A document line as its cells read on the screen, in UTF-8.
std::string DisplayedText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + 1);
  for (char c : cp437) AppendUtf8(out, Cp437ToUnicode(uint8_t(c)));
  out += '\n';
  return out;
}

}  // namespace

// Every page but the last keeps its empty lines up to the page length, as the
// viewer shows them, so that line n of the text is document line n.
bool WriteDocumentText(const std::function<bool(std::string_view)>& out) {
  const DocTrailer& t = Trailer();
  const int stride = PageStride();
  for (int page = 1; page <= t.pageCount; ++page) {
    LoadPagePair(page);
    const int lines = page == t.pageCount ? Buffer().lastPageLines : t.linesPerPage;
    for (int k = 1; k <= lines && k <= t.linesPerPage; ++k)
      if (!out(DisplayedText(FetchPlainLine(k)))) return false;
    if (t.pageSeparator && !out(DisplayedText(FetchPlainLine(stride)))) return false;
  }
  return true;
}

int DumpDocumentText() {
  if (!OpenDocument()) return 1;
  bool written = WriteDocumentText([](std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  });
  CloseDocument();
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace docview
