// Running the viewer on the test machine without the program's start-up:
// a tiny document of numbered lines, the view state set as the start-up sets
// it, and a test machine that notes every flash of a bar.
//
//   ViewerPc pc;
//   OpenViewer(WriteDocument(NumberedDocument(3, 40)));
//   pc.Keys({key::End, key::Esc});
//   EnterViewer();
//   EXPECT_EQ(View().topLine, 99);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "startup/run_state.h"
#include "support/doc_fixture.h"
#include "support/test_pc.h"
#include "support/viewer_start.h"
#include "viewer/view_state.h"

namespace docview {

// The bar colour of the test documents and its inverse, as a flash shows it.
constexpr int kBar = 0x70;
constexpr int kBarInverted = 0x07;
constexpr int kText = 0x1E;  // colourTextAttr of the test documents

// The test machine, noting each time a bar row of the window turns inverted
// (a flash shows the row inverted twice). Looks happen whenever the program
// waits, so every phase of a flash is seen.
class ViewerPc : public TestPc {
 public:
  explicit ViewerPc(MachineConfig config = {}) : TestPc(config) {}

  std::vector<int> inversions;   // bar row, once per turn to inverted
  std::function<void()> onIdle;  // a look at the screen while the program waits

  void Idle() override {
    if (onIdle) onIdle();
    const ViewState& v = View();
    for (int row : {int(v.windowTopRow), int(v.windowBottomRow)}) {
      if (row < 1 || row > Rows()) continue;
      const bool inverted = Attr(row, 1) == kBarInverted && Attr(row, 80) == kBarInverted;
      if (inverted && !wasInverted_[row]) inversions.push_back(row);
      wasInverted_[row] = inverted;
    }
    TestPc::Idle();
  }

  // One key, then enough quiet ticks for a flash to end before the next key.
  void Key(int16_t k) {
    Keys({k});
    WaitTicksThen(8);
  }
  void KeysEach(std::initializer_list<int16_t> keys) {
    for (int16_t k : keys) Key(k);
  }

 private:
  bool wasInverted_[51] = {};
};

// "Line n" for document line n.
inline std::string LineText(int n) { return "Line " + std::to_string(n); }

// `pages` pages of `linesPerPage` numbered lines (the last page may be shorter).
inline DocSpec NumberedDocument(int pages, int linesPerPage, int lastPageLines = 0) {
  DocSpec doc;
  doc.linesPerPage = linesPerPage;
  doc.pages.clear();
  doc.printEnabled = false;
  for (int p = 1; p <= pages; ++p) {
    const int count = p == pages && lastPageLines > 0 ? lastPageLines : linesPerPage;
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back(LineText(DocLine(p, i, linesPerPage)));
    doc.pages.push_back(lines);
  }
  return doc;
}

// Opens the document and sets the view up as the program's start-up does,
// with the opening menu enabled so that Esc returns from EnterViewer.
inline bool OpenViewer(const std::string& path, int32_t topLine = 1) {
  if (!OpenTestDocument(path)) return false;
  StartViewLikeTheProgram(topLine);
  return true;
}

}  // namespace docview
