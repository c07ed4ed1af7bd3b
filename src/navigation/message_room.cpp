// Where the viewer shows each message and how many characters fit there, so
// that the builder can warn about a translation that the screen would cut.
// The places follow the drawing code: the status line, the prompt box before
// a field, the dialog boxes, the help box, the menu and the title bar.
#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int kStatusRoom = 79;  // from column 2 to 80
constexpr int kNumberWidth = 5;  // the widest page number or count, 32767

constexpr int kIndicatorFrame = 5 + 1 + kNumberWidth;  // blanks before, " " and the page count after
constexpr int kTitleBarRoom = 78;                      // the indicator ends in column 78

// "&&" filled with a number of up to kNumberWidth digits (plus a blank
// before it in the page indicator).
constexpr int kFilledNumber = kNumberWidth - 2;

}  // namespace

int MessageRoom(int n) {
  // clang-format off
  switch (n) {
    case msg::MenuView: case msg::MenuPrint: case msg::MenuInstall: case msg::MenuRemove: case msg::MenuExit:
      return MenuItemRoom();
    case msg::EnterSelection: return BookmarkSelectionRoom();
    case msg::PageNumberPrompt: return PromptRoom(6);
    case msg::SearchPrompt: return PromptRoom(25);
    case msg::Searching: case msg::PrintProgress: return kStatusRoom - kFilledNumber;
    case msg::NoMatch: case msg::ContinueSearch: case msg::WriteError:
    case msg::KeyHelpPrintTsr: case msg::KeyHelpPrint: case msg::KeyHelpTsr: case msg::KeyHelp:
      return kStatusRoom;
    case msg::BookmarkNamePrompt: return PromptRoom(26);
    case msg::UseBookmark: case msg::ReplaceBookmark: case msg::PrintTitle: case msg::HotKeysTitle:
      return DialogTitleRoom();
    case msg::StartPrinting: return kStatusRoom - 2;  // a blank, then the cursor
    case msg::PressAKey: return CentredRoom(HelpBox(25), 3);
    case msg::PasswordPrompt: return PromptRoom(12);
    case msg::InvalidPassword: return PromptRoom(0);
    case msg::PasteCountPrompt: return PromptRoom(2);
    case msg::PageIndicator: return kTitleBarRoom - kIndicatorFrame - (kFilledNumber + 1);
    default:
      break;
  }
  // clang-format on
  for (const DialogField& f : kPrintFields)
    if (f.label == n) return DialogLabelRoom(f.width);
  if (n >= msg::FirstHelpLine && n <= msg::LastHelpLine) return HelpBox(25).right - kHelpColumn;
  return -1;  // console lines, answer letters, texts no path shows
}

}  // namespace docview
