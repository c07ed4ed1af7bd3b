// Dialog boxes: what a box covers is saved when it opens and put back when
// it closes; the menu-style box; and the digit or function key choice the
// dialogs share.
//
// The saved cells live in the navigation record, as a stack: a dialog may
// open another box (a prompt over a list) and each closes in turn.
#include <algorithm>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

DialogStack& Dialogs() { return Navigation().dialogs; }

BoxRect ClipToScreen(const BoxRect& box) {
  const int rows = std::max<int>(View().screenRows, 1);
  return BoxRect{std::max(box.top, 1), std::max(box.left, 1), std::min(box.bottom, rows),
                 std::min(box.right, 80)};
}

int CellCount(const BoxRect& r) {
  if (r.bottom < r.top || r.right < r.left) return 0;
  return (r.bottom - r.top + 1) * (r.right - r.left + 1);
}

}  // namespace

// Saves what `box` covers; the caller draws the box itself.
void OpenDialog(const BoxRect& box) {
  DialogStack& d = Dialogs();
  if (d.depth < 0 || d.depth > kDialogDepth || d.usedCells < 0 || d.usedCells > kSavedCells)
    d = DialogStack{};
  if (d.depth == kDialogDepth) {
    ++d.unnoted;  // too deep to note: left to the caller's repaint
    return;
  }
  SavedBox& s = d.boxes[d.depth++];
  s.rect = ClipToScreen(box);
  const int cells = CellCount(s.rect);
  s.saved = cells > 0 && cells <= kSavedCells - d.usedCells;
  s.firstCell = d.usedCells;
  if (!s.saved) return;
  SaveRegion(s.rect.top, s.rect.left, s.rect.bottom, s.rect.right, d.cells + s.firstCell);
  d.usedCells = int16_t(d.usedCells + cells);
}

// Puts back what the last opened box covered.
void CloseDialog() {
  DialogStack& d = Dialogs();
  if (d.unnoted > 0) {
    --d.unnoted;
    return;
  }
  if (d.depth <= 0 || d.depth > kDialogDepth) {
    d = DialogStack{};
    return;
  }
  const SavedBox& s = d.boxes[--d.depth];
  if (!s.saved) return;
  RestoreRegion(s.rect.top, s.rect.left, s.rect.bottom, s.rect.right, d.cells + s.firstCell);
  d.usedCells = s.firstCell;
}

void DrawMenuBox(const BoxRect& box, int attr) {
  const int single = int(FrameStyle::Single);
  DrawBox(box.top, box.left, box.bottom, box.right, single, attr);
  DrawFrame(box.top, box.left, box.top + 2, box.right, single, attr);
  DrawFrame(box.bottom - 2, box.left, box.bottom, box.right, single, attr);
  // The outer frame once more, so that the bands' frames meet it cleanly.
  DrawFrame(box.top, box.left, box.bottom, box.right, single, attr);
}

void SelectionPrompt(const BoxRect& box, int row, int attr) {
  const int end = PrintCentred(box, row, FetchMessage(msg::EnterSelection), attr, 2);
  ShowCursor();
  MoveCursor(row, end + 1);
}

namespace {

// Only the columns matter: every dialog box has these.
BoxRect DialogColumns() { return CentredBox(25, 15); }
constexpr int kMenuItemCentre = 39;

}  // namespace

int DialogLabelRoom(int fieldWidth) {
  return DialogColumns().right - kDialogLabelColumn - kDialogLabelGap - fieldWidth;
}

int MenuItemColumn(int longest) { return std::max(kMenuItemCentre - longest / 2, DialogColumns().left + 1); }

// The longest item whose start, 39 - length \ 2, stays right of the frame
// (its end then lies well inside), less the item number before the text.
int MenuItemRoom() { return (kMenuItemCentre - DialogColumns().left - 1) * 2 + 1 - kMenuItemNumber; }

int DialogTitleRoom() { return CentredRoom(DialogColumns()); }

int BookmarkSelectionRoom() { return CentredRoom(DialogColumns(), 3); }

int ReadChoice(int count) {
  for (;;) {
    const KeyCode k = GetKey();
    if (k == key::Esc) return 0;
    if (k >= '1' && k < '1' + count) return k - '0';
    if (k <= key::F1 && k > key::F1 - count) return key::F1 - k + 1;
  }
}

}  // namespace docview
