// The title bar (document title, page indicator) and the status line (the
// key help this run allows, or a message of the feature at work), both in
// the document's bar colour.
#include <string>

#include "container/doc_trailer.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int kWidth = 80;

int BarAttr() { return uint8_t(Trailer().barAttr); }

bool TsrExitOffered() { return Flags().menuEnabled && Flags().popupResident; }

}  // namespace

// Writes the title, centred or (with the page indicator) from column 2.
void DrawTitleBar() {
  const DocTrailer& t = Trailer();
  std::string bar(kWidth, ' ');
  const int length = int(FieldText(t.title).size());
  const int column = t.showPageIndicator ? 2 : 40 - length / 2;
  bar.replace(size_t(column - 1), sizeof t.title, t.title, sizeof t.title);
  PrintAt(View().windowTopRow, 1, bar, BarAttr());
}

// Writes "Page n of m" so that it ends in column 78 of the title bar.
void WritePageIndicator(int page) {
  std::string number(1, ' ');
  number += std::to_string(page);
  std::string text(5, ' ');
  text += FillPlaceholder(msg::PageIndicator, number);
  text += ' ';
  text += std::to_string(Trailer().pageCount);
  // A translated message too long for the bar loses its front, not the numbers.
  if (text.size() > 78) text.erase(0, text.size() - 78);
  PrintAt(View().windowTopRow, 79 - int(text.size()), text, BarAttr());
}

// Writes a text on the status line from column 2; the rest is blank.
void StatusText(std::string_view text) {
  std::string bar(kWidth, ' ');
  const std::string_view shown = text.substr(0, kWidth - 1);
  bar.replace(1, shown.size(), shown);
  PrintAt(View().windowBottomRow, 1, bar, BarAttr());
}

// Puts the key help (or the continue-search question) on the status line.
void ShowStatusLine() {
  int message;
  if (Trailer().printEnabled) {
    message = TsrExitOffered() ? msg::KeyHelpPrintTsr : msg::KeyHelpPrint;
  } else {
    message = TsrExitOffered() ? msg::KeyHelpTsr : msg::KeyHelp;
  }
  if (Search().searchHitPending) message = msg::ContinueSearch;
  StatusText(FetchMessage(message));
  HideCursor();
}

}  // namespace docview
