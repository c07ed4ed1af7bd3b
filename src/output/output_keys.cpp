// Printing's and pasting's rows of the viewer's key table.
#include <span>

#include "container/doc_trailer.h"
#include "output/output.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

// F2: the print dialog, when the document allows printing.
bool Print() {
  if (!Trailer().printEnabled) return false;
  StatusText({});
  View().lastDrawnTop = ForceRedraw;
  PrintDialog();
  return true;
}

bool Paste() { return PasteToFile(), true; }

constexpr KeyBinding kOutputKeys[] = {
    {key::AltP, Paste, Then::Loop},
    {key::F2, Print, Then::Full},
};

}  // namespace

std::span<const KeyBinding> OutputKeyBindings() { return kOutputKeys; }

}  // namespace docview
