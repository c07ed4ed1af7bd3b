// Pasting: document lines from the top text row on, colour codes removed,
// appended to the paste file as a Linux text file holds them (the
// characters the screen shows, LF). Page separators take their place in
// the count but are not written.
#include <algorithm>
#include <string>

#include "container/doc_trailer.h"
#include "dos/print_device.h"
#include "navigation/navigation.h"
#include "output/output.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int kCountWidth = 2;

// The line buffer index of document line `line`, after loading the page
// pair that holds it when the buffer does not (the key loop's rule).
int BufferIndexOf(int32_t line) {
  LineBuffer& b = Buffer();
  const int32_t stride = PageStride();
  if (b.bufferFirstLine == ForceRedraw || line < b.bufferFirstLine ||
      line > b.bufferFirstLine + 2 * stride - 1) {
    int32_t page = (line - 1) / stride + 1;
    if (page >= Trailer().pageCount) --page;
    if (page <= 0) page = 1;
    LoadPagePair(int(page));
  }
  return int(line - b.bufferFirstLine + 1);
}

}  // namespace

void PasteLines(std::string_view path, int n) {
  if (n == 0) return;
  const int32_t top = View().topLine;
  const int handle = OpenAppendOutput(path);
  if (handle < 0) {
    Beep();
    return;
  }
  const int64_t last = std::min(int64_t(top) + n - 1, int64_t(Trailer().pageCount) * PageStride());
  std::string out;
  for (int64_t line = top; line <= last; ++line) {
    const int k = BufferIndexOf(int32_t(line));
    if (Buffer().linePos[k] == -1) continue;  // a page separator
    out.clear();
    AppendHostText(out, FetchPlainLine(k));
    out += LineEnd(TextForm::Host);
    // Write errors are not reported: the paste goes on as far as it can.
    WriteOutputBytes(handle, out);
  }
  if (!FinishOutput(handle)) AbandonOutput(handle);
}

int AskPasteCount() {
  PromptBox(msg::PasteCountPrompt, kCountWidth);
  const NavigationData& nav = Navigation();
  return nav.promptKey == key::Esc ? 0 : nav.promptValue;
}

void PasteToFile() {
  PasteLines(Output().pasteFileName, AskPasteCount());
  View().lastDrawnTop = ForceRedraw;
  ShowStatusLine();
}

}  // namespace docview
