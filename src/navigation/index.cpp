// The index: F7 shows the document's index entries in the pick list and
// moves the view to the line of the one chosen.
#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "viewer/view_state.h"

namespace docview {

// The chosen entry's line becomes the first text row; an entry at the
// current top line is no jump and saves nothing.
void ShowIndex() {
  if (Trailer().indexCount <= 0) return;
  ViewState& v = View();
  int32_t line = v.topLine;
  PickList(line);
  if (line != v.topLine) {
    PushReturn();
    v.topLine = line;
  }
  v.lastDrawnTop = ForceRedraw;
}

}  // namespace docview
