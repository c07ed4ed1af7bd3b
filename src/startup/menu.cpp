// The opening menu: a full-screen choice between viewing, printing, the
// pop-up install or removal, and leaving, over a brick pattern made of the
// document's banner text. Always shown in 25 rows.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "output/output.h"
#include "popup/popup.h"
#include "startup/run_state.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

enum class MenuAction { View, Print, Install, Remove, Exit };

struct MenuItem {
  MenuAction action;
  std::string text;
};

constexpr int kMenuRows = 25;
constexpr int kMenuBoxHeight = 14;
constexpr char kDiamond = 4;

std::vector<MenuItem> BuildItems() {
  const DocTrailer& t = Trailer();
  std::vector<std::pair<MenuAction, int>> shown{{MenuAction::View, msg::MenuView}};
  if (t.printEnabled) shown.push_back({MenuAction::Print, msg::MenuPrint});
  if (t.popupEnabled)
    shown.push_back(Flags().popupResident ? std::pair{MenuAction::Remove, msg::MenuRemove}
                                          : std::pair{MenuAction::Install, msg::MenuInstall});
  shown.push_back({MenuAction::Exit, msg::MenuExit});
  std::vector<MenuItem> items;
  for (size_t i = 0; i < shown.size(); ++i)
    items.push_back({shown[i].first, std::to_string(i + 1) + ") - " + FetchMessage(shown[i].second)});
  return items;
}

// The actions by item number (index 0 = item 1). A fixed table: the menu
// is left for good from inside its loop when a pop-up pops down, and
// nothing it holds may then be left behind on the host's heap.
struct MenuActions {
  std::array<MenuAction, 4> byItem;
  int count = 0;
};

// Draws the whole menu; returns the actions by item number.
MenuActions DrawMenu() {
  const int attr = Trailer().barAttr & 0xFF;
  DrawMenuBanner();
  BoxRect box = CentredBox(kMenuRows, kMenuBoxHeight);
  DrawMenuBox(box, attr);

  PrintCentred(box, box.top + 1, FieldText(Trailer().title), attr);

  std::vector<MenuItem> items = BuildItems();
  size_t longest = 0;
  for (const MenuItem& item : items) longest = std::max(longest, item.text.size());
  // Items too long for the box start inside it and lose their ends.
  const int column = MenuItemColumn(int(longest));
  MenuActions actions;
  for (size_t i = 0; i < items.size(); ++i) {
    PrintInBox(box, 8 + 2 * int(i + 1), column, items[i].text, attr);
    actions.byItem[size_t(actions.count++)] = items[i].action;
  }
  return actions;
}

void ShowPrompt() { SelectionPrompt(CentredBox(kMenuRows, kMenuBoxHeight), 19, Trailer().barAttr & 0xFF); }

// The whole menu, over which the display may change: it is drawn again
// whole whenever it changes, so its boxes keep nothing to put back.
MenuActions ShowWholeMenu() {
  const MenuActions actions = DrawMenu();
  ShowPrompt();
  ForgetBoxes();
  return actions;
}

// The display became too short for the menu's 25 rows (a pane shrunk to
// 80x24): the 24 rows that stand in for them, as at a start in 80x24, and
// the menu drawn again there.
void FitMenu(Registers& r) {
  if (!SetTextRows(kMenuRows)) SetTextRows(kMenuRows - 1);
  ShowWholeMenu();
  r.ax = 1;
}

// The item a key chooses: its digit or its function key; 0 = none.
int ItemNumberOf(KeyCode k, int itemCount) {
  int n = 0;
  if (k >= '1' && k <= '9') n = k - '0';
  if (k <= key::F1 && k >= key::F10) n = key::F1 - k + 1;
  return n <= itemCount ? n : 0;
}

// The print dialog over the menu. Its status line is the menu screen's last
// row, whatever window (half screen, more rows) the viewer had last: the
// 24th where the display shows 24 rows for 25 (an 80x24 terminal).
void PrintOverMenu() {
  ViewState& v = View();
  const ViewState kept = v;
  const int rows = ScreenRowsFromBios();
  v.windowTopRow = 1;
  v.windowRows = int16_t(rows);
  v.windowBottomRow = int16_t(rows);
  PrintDialog();
  v.windowTopRow = kept.windowTopRow;
  v.windowRows = kept.windowRows;
  v.windowBottomRow = kept.windowBottomRow;
}

// The Install item: the hot key chosen, then the install, which comes back
// only when it refuses (Esc in the chooser, or a copy resident already).
void InstallFromMenu() {
  const HotKey hotKey = HotKeyChooser();
  if (hotKey == 0) return;
  if (!InstallAsPopup(hotKey)) Beep();
}

// The Remove item, inside a pop-up: saved first, then removed without a
// word whatever the result, and popped down.
[[noreturn]] void RemoveFromMenu() {
  StoreViewInTrailer();
  SaveTrailer();
  RemoveViewerGuards();
  Deinstall(0);
  ExitWithoutSaving();
}

}  // namespace

// The opening menu; leaves only through the exit sequences.
void ShowMenu() {
  for (;;) {
    ViewState& v = View();
    if (v.screenRows != kMenuRows) SetTextRows(kMenuRows);
    v.screenRows = kMenuRows;
    const MenuActions actions = ShowWholeMenu();
    SetShrinkHandler(FitMenu);
    bool redrawMenu = false;
    while (!redrawMenu) {
      KeyCode k = GetKey();
      if (k == key::None) continue;  // a Space that only stopped automatic scrolling
      if (k == key::CtrlL) {         // typed, or the menu fitted to a smaller display
        RepaintScreen();
        continue;
      }
      // q leaves, as it leaves the viewer: here that is Esc's way out.
      int n = k == key::Esc || k == 'q' ? actions.count : ItemNumberOf(k, actions.count);
      if (n == 0) {
        Beep();
        ShowPrompt();
        continue;
      }
      // What an item opens keeps its own screen (dialogs, the viewer).
      SetShrinkHandler(nullptr);
      switch (actions.byItem[size_t(n - 1)]) {
        case MenuAction::View:
          EnterViewer();
          redrawMenu = true;
          break;
        case MenuAction::Exit:
          Run().exitChosen = 1;
          ExitViewer();
        case MenuAction::Print:
          PrintOverMenu();
          redrawMenu = true;
          break;
        case MenuAction::Install:
          InstallFromMenu();
          redrawMenu = true;
          break;
        case MenuAction::Remove:
          RemoveFromMenu();
      }
    }
  }
}

// The menu's background: the banner text as a brick pattern on every second
// row, or plain when the document has no banner.
void DrawMenuBanner() {
  const int attr = Trailer().menuBannerAttr & 0xFF;
  const std::string blanks(80, ' ');
  std::string t = FieldText(Trailer().menuBannerText);
  if (t.empty()) {
    for (int r = 1; r <= kMenuRows; ++r) PrintAt(r, 1, blanks, attr);
    return;
  }
  std::string piece = std::string(4, ' ') + kDiamond + ' ' + t + ' ' + kDiamond + std::string(4, ' ');
  std::string pattern;
  for (size_t i = 0; i < 80 / piece.size() + 2; ++i) pattern += piece;
  const size_t a = pattern.size() / 2 - 39;
  const size_t b = a + piece.size() / 2;
  for (int r = 1; r <= kMenuRows; ++r) {
    if (r % 4 == 1)
      PrintAt(r, 1, pattern.substr(b - 1, 80), attr);
    else if (r % 4 == 3)
      PrintAt(r, 1, pattern.substr(a - 1, 80), attr);
    else
      PrintAt(r, 1, blanks, attr);
  }
}

}  // namespace docview
