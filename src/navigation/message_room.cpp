// Where the viewer shows each message and how many characters fit there, so
// that the builder can warn about a translation that the screen would cut.
// The places follow the drawing code: the status line, the prompt box before
// a field, the dialog boxes, the help box, the menu and the title bar.
#include "navigation/navigation.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int kStatusRoom = 79;  // from column 2 to 80
constexpr int kNumberWidth = 5;  // the widest page number or count, 32767

// The dialog boxes of the menu, the hot-key chooser, the print dialog and
// the bookmark dialog share their columns.
const BoxRect kDialog = CentredBox(25, 15);
constexpr int kLabelColumn = 17, kLabelGap = 2;  // print dialog labels and their fields
constexpr int kMenuItemColumnBase = 39;          // menu items start at 39 - longest \ 2
constexpr int kMenuItemPrefix = 5;               // "1) - "
constexpr int kIndicatorFrame = 5 + 1 + kNumberWidth;  // blanks before, " " and the page count after
constexpr int kTitleBarRoom = 78;                      // the indicator ends in column 78

int PrintLabelRoom(int fieldWidth) { return kDialog.right - kLabelColumn - kLabelGap - fieldWidth; }

// The longest item whose start, 39 - length \ 2, stays right of the frame
// (its end then lies well inside), less the item number before the text.
int MenuItemRoom() { return (kMenuItemColumnBase - kDialog.left - 1) * 2 + 1 - kMenuItemPrefix; }

// "&&" filled with a number of up to kNumberWidth digits (plus a blank
// before it in the page indicator).
constexpr int kFilledNumber = kNumberWidth - 2;

}  // namespace

int MessageRoom(int n) {
  switch (n) {
    case 1: case 2: case 3: case 4: case 5:
      return MenuItemRoom();
    case 6:  // the bookmark dialog's two blanks before the cursor (the menu has one)
      return CentredRoom(kDialog, 3);
    case 7: return PromptRoom(6);
    case 8: return PromptRoom(25);
    case 9: case 24: return kStatusRoom - kFilledNumber;
    case 10: case 11: case 26: case 28: case 29: case 30: case 31: return kStatusRoom;
    case 12: return PromptRoom(26);
    case 13: case 14: case 15: case 32: return CentredRoom(kDialog);
    case 16: return PrintLabelRoom(18);
    case 17: case 22: return PrintLabelRoom(1);
    case 19: return PrintLabelRoom(2);
    case 20: case 21: return PrintLabelRoom(6);
    case 25: return kStatusRoom - 2;  // a blank, then the cursor
    case 58: return CentredRoom(HelpBox(25), 3);
    case 60: return PromptRoom(12);
    case 61: return PromptRoom(0);
    case 62: return PromptRoom(2);
    case 63: return kTitleBarRoom - kIndicatorFrame - (kFilledNumber + 1);
    default:
      break;
  }
  if (n >= 43 && n <= 57) return HelpBox(25).right - kHelpColumn;
  return -1;  // console lines, answer letters, texts no path shows
}

}  // namespace docview
