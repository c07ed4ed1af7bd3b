// The search tests' fixture: test documents with placed lines, a machine
// that watches the status line during the scan, and the search keys.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {

constexpr int kStatusRow = 25;
constexpr int kHitAttr = kBar;  // the test documents' text is on blue: the bar colour
// Status line texts as the row shows them: from column 2.
inline const std::string kSearching = " Searching...   Page: ";
inline const std::string kNoMatch = " Search found no match.  Press Return.";
inline const std::string kContinue = " SPACE BAR to Continue Search.   Any other key to quit.";
inline const std::string kKeyHelp =
    " F1-Help            F3-Search  F4-Page#  F5/6-Bookmarks                ESC-Exit";

struct Placed {
  int32_t line;  // document line as the viewer counts it (separators included)
  std::string text;
};

// `pages` pages of "Line n" lines, with the placed lines replaced.
inline DocSpec TextDocument(int pages, int linesPerPage, const std::vector<Placed>& placed,
                            StorageForm storage = StorageForm::Plain, bool separators = false,
                            int lastPageLines = 0) {
  DocSpec doc = NumberedDocument(pages, linesPerPage, lastPageLines);
  doc.storage = storage;
  doc.separators = separators;
  const int stride = linesPerPage + (separators ? 1 : 0);
  for (const Placed& p : placed) {
    const size_t page = size_t((p.line - 1) / stride), line = size_t((p.line - 1) % stride);
    doc.pages.at(page).at(line) = p.text;
  }
  return doc;
}

// The test machine, pressing a key during the scan: at a file read while
// the status line shows the searching message for page `atPage`. It notes
// the page of every searching message it sees at a file read, every status
// line the viewer waits with, and the text rows as they were the last time
// the viewer waited with a hit shown.
class ScanPc : public ViewerPc {
 public:
  int16_t keyDuringScan = 0;
  int atPage = 0;
  std::vector<int> pagesSeen;
  std::vector<std::string> statusWhileWaiting;
  struct Cell {
    uint8_t ch = 0, attr = 0;
  };
  Cell hitScreen[26][81] = {};

  void Idle() override {
    const std::string status = RowTrimmed(kStatusRow);
    if (statusWhileWaiting.empty() || statusWhileWaiting.back() != status)
      statusWhileWaiting.push_back(status);
    if (status == kContinue) {
      for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
          hitScreen[row][column] = {Char(row, column), Attr(row, column)};
    }
    ViewerPc::Idle();
  }

  void PollInput() override {
    const std::string status = RowTrimmed(kStatusRow);
    if (status.rfind(kSearching, 0) == 0) {
      const int page = std::stoi(status.substr(kSearching.size()));
      if (pagesSeen.empty() || pagesSeen.back() != page) pagesSeen.push_back(page);
      if (keyDuringScan != 0 && page == atPage) {
        PressKey(KeyEventFor(keyDuringScan));
        keyDuringScan = 0;
      }
    }
    ViewerPc::PollInput();
  }

  bool SawStatus(const std::string& text) const {
    for (const std::string& s : statusWhileWaiting)
      if (s == text) return true;
    return false;
  }
};

inline ::testing::internal::ParamGenerator<StorageForm> EveryForm() {
  return ::testing::Values(StorageForm::Plain, StorageForm::Packed, StorageForm::Blocks,
                           StorageForm::Compressed);
}

class SearchTest : public ::testing::Test {
 protected:
  bool Open(const DocSpec& doc, int32_t topLine = 1) { return OpenViewer(WriteDocument(doc), topLine); }
  // F3 (or Shift+F3), the text, Enter.
  static std::vector<int16_t> Find(std::string_view text, int16_t searchKey = key::F3,
                                   int16_t close = key::Enter) {
    std::vector<int16_t> keys = {searchKey};
    for (char c : text) keys.push_back(int16_t(uint8_t(c)));
    keys.push_back(close);
    return keys;
  }
  // Runs the viewer over the keys and leaves it with Esc (twice when a hit
  // is still shown: the first Esc only removes the highlight).
  void Play(const std::vector<int16_t>& keys, bool hitShownAtTheEnd = false) {
    for (int16_t k : keys) pc.Key(k);
    if (hitShownAtTheEnd) pc.Key(key::Esc);
    pc.Keys({key::Esc});
    EnterViewer();
    EXPECT_TRUE(pc.ScriptDone());
  }
  // The hit as the screen showed it while the viewer waited: `text` from
  // screen column `column` of text row `textRow` in the highlight, the cells
  // around it in the text colour.
  void ExpectHighlight(int textRow, int column, std::string_view text, bool plainAround = true) {
    const int row = 1 + textRow;
    for (int i = 0; i < int(text.size()); ++i) {
      const ScanPc::Cell& cell = pc.hitScreen[row][column + i];
      EXPECT_EQ(cell.ch, uint8_t(text[size_t(i)])) << "column " << column + i;
      EXPECT_EQ(cell.attr, kHitAttr) << "column " << column + i;
    }
    if (!plainAround) return;
    if (column > 1) {
      EXPECT_EQ(pc.hitScreen[row][column - 1].attr, kText);
    }
    if (column + int(text.size()) <= 80) {
      EXPECT_EQ(pc.hitScreen[row][column + int(text.size())].attr, kText);
    }
  }
  // The view from before a scan that ended without a hit: `topLine` on
  // the first text row, nothing to continue from, no return entry.
  void ExpectViewPutBack(int32_t topLine) {
    EXPECT_EQ(View().topLine, topLine);
    EXPECT_EQ(pc.RowTrimmed(2), LineText(topLine));
    EXPECT_EQ(Search().foundLine, 0);
    EXPECT_EQ(Trailer().jumpDepth, 0);
  }
  void ExpectNoHighlight() {
    for (int row = 2; row <= 24; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(pc.Attr(row, column), kText) << row << "," << column;
  }
  ScanPc pc;
};

}  // namespace docview
