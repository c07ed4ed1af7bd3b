// The five named bookmarks: F5 stores the top line under a typed name, F6
// moves the view to a chosen one. They are fields of the trailer, so they are
// saved with it at exit.
#include <string>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int kSlots = 5;
constexpr int kNameWidth = 26;
constexpr int kSelectionMessage = 6;
constexpr int kNameMessage = 12;
constexpr int kUseMessage = 13;
constexpr int kReplaceMessage = 14;
constexpr int kDialogHeight = 15;
constexpr int kSlotColumn = 24;

static_assert(sizeof(BookmarkSlot::name) == kNameWidth);

int BarAttr() { return uint8_t(Trailer().barAttr); }

// The next slot to fill, or the one the user picks to replace; 0 = none.
int SlotToSet() {
  const int16_t count = Trailer().bookmarkCount;  // 0..5: the opening keeps it so
  if (count < kSlots) return count + 1;
  Beep();
  return BookmarkDialog(FetchMessage(kReplaceMessage));
}

void DrawSlots(const BoxRect& box) {
  for (int k = 1; k <= kSlots; ++k) {
    const std::string text = " " + std::to_string(k) + ") - " + FieldText(Trailer().bookmarks[k - 1].name);
    PrintInBox(box, box.top + 2 + 2 * k, kSlotColumn, text, BarAttr());
  }
}

}  // namespace

// F5: names a bookmark for the top line, in the next free slot or, once all
// five are used, in one the user chooses.
void SetBookmark() {
  View().lastDrawnTop = ForceRedraw;
  const int slot = SlotToSet();
  if (slot == 0) return;
  PromptBox(kNameMessage, kNameWidth);
  const NavigationData& nav = Navigation();
  if (nav.promptKey == key::Esc) return;
  DocTrailer& t = Trailer();
  BookmarkSlot& s = t.bookmarks[slot - 1];
  SetFieldText(s.name, nav.promptText);
  s.line = View().topLine;
  if (t.bookmarkCount < kSlots) ++t.bookmarkCount;
}

// F6: moves the view to a chosen bookmark; an empty slot keeps the view but
// still saves it for Backspace.
void UseBookmark() {
  View().lastDrawnTop = ForceRedraw;
  const int slot = BookmarkDialog(FetchMessage(kUseMessage));
  if (slot == 0) return;
  PushReturn();
  const int32_t line = Trailer().bookmarks[slot - 1].line;
  if (line != 0) View().topLine = line;
}

// The five slots in a box centred on the whole screen.
int BookmarkDialog(std::string_view title) {
  const int attr = BarAttr();
  const BoxRect box = CentredBox(View().screenRows, kDialogHeight);
  OpenDialog(box);
  const int single = int(FrameStyle::Single);
  DrawBox(box.top, box.left, box.bottom, box.right, single, attr);
  DrawFrame(box.top, box.left, box.top + 2, box.right, single, attr);
  DrawFrame(box.top + 2, box.left, box.top + 13, box.right, single, attr);
  DrawFrame(box.top, box.left, box.bottom, box.right, single, attr);
  PrintCentred(box, box.top + 1, title, attr);
  DrawSlots(box);
  const int after = PrintCentred(box, box.top + 14, FetchMessage(kSelectionMessage), attr, 3);
  MoveCursor(box.top + 14, after + 2);
  ShowCursor();
  const int slot = ReadChoice(kSlots);
  HideCursor();
  CloseDialog();
  return slot;
}

}  // namespace docview
