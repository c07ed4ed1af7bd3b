// Page jump and the return stack: every jump first saves topLine on a stack
// of ten kept in the trailer, so Backspace still walks back after the
// document is opened again.
#include <cstring>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int kPageNumberMessage = 7;
constexpr int kPageNumberWidth = 6;

// A depth outside the stack (a damaged record) counts as an empty stack.
int Depth() {
  const int32_t d = Trailer().jumpDepth;
  return d >= 0 && d <= kReturnStackSize ? int(d) : 0;
}

}  // namespace

void PushReturn() {
  DocTrailer& t = Trailer();
  int depth = Depth();
  if (depth < kReturnStackSize) {
    ++depth;
  } else {
    std::memmove(&t.jumpStack[0], &t.jumpStack[1], sizeof t.jumpStack[0] * (kReturnStackSize - 1));
  }
  t.jumpDepth = depth;
  t.jumpStack[depth - 1] = View().topLine;
}

void PopReturn() {
  DocTrailer& t = Trailer();
  const int depth = Depth();
  if (depth == 0) return;
  // The changed topLine makes the next pass of the key loop redraw.
  View().topLine = t.jumpStack[depth - 1];
  t.jumpDepth = depth - 1;
}

void JumpToPage() {
  ViewState& v = View();
  PromptBox(kPageNumberMessage, kPageNumberWidth);
  v.lastDrawnTop = ForceRedraw;
  // Esc keeps a typed number: only an empty field or 0 stays put. The page
  // count is not checked; the key loop clamps a line beyond either end.
  const int32_t page = Navigation().promptValue;
  if (page != 0) {
    PushReturn();
    v.topLine = (page - 1) * int32_t(PageStride()) + 1;
  }
  ShowStatusLine();
}

}  // namespace docview
