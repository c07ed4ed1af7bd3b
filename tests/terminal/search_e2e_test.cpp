// Search and page jump in a real terminal (tmux), on a document of some
// thousand pages built with docbuild: a hit is highlighted on the second
// row, Space goes through the whole document to the next one and on to the
// no-match message, the view comes back, F4 and Backspace jump and return.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/shell_command.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kBar = 0x70;  // docbuild's default bar attribute: the highlight on the default text
constexpr int kPages = 1500, kLinesPerPage = 60;
constexpr int kFirstHit = 30, kLastHit = (kPages - 2) * kLinesPerPage + 7;  // document lines

std::string Quote(const std::string& s) { return ShellQuote(s); }

std::string LineText(int n) { return "line " + std::to_string(n) + " of the text"; }

class SearchInTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "docview, docbuild or tmux missing";
    char pattern[] = "/tmp/docview-search-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    {
      std::ofstream text(dir_ + "/text.txt");
      for (int n = 1; n <= kPages * kLinesPerPage; ++n) {
        if (n == kFirstHit) {
          text << "the first Needle is here\n";
        } else if (n == kLastHit) {
          text << "and the last needle is here\n";
        } else {
          text << LineText(n) << '\n';
        }
      }
    }
    doc_ = dir_ + "/DOC";
    int status = -1;
    const std::string out = ShellOutput(Quote(kDocbuild) + " --viewer " + Quote(kDocview) +
                                            " --ignore-case --storage compressed " +
                                            Quote(dir_ + "/text.txt") + " -o " + Quote(doc_) + " 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << out;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  static bool StatusIs(const PaneScreen& s, const std::string& text) { return s.Trimmed(25) == " " + text; }
  // Waits until `pred` holds; the screen goes into the failure message.
  static testing::AssertionResult Shows(TmuxSession& t, const ScreenPredicate& pred, int timeoutMs = 5000) {
    if (t.WaitFor(pred, timeoutMs)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << t.Screen().Dump();
  }
  static ScreenPredicate Row(int row, const std::string& text) {
    return [row, text](const PaneScreen& s) { return s.Trimmed(row) == text; };
  }
  // Runs the document until the viewer shows.
  testing::AssertionResult Start(TmuxSession& t) {
    return Shows(t, [](const PaneScreen& s) { return s.Contains("ESC-Exit"); });
  }
  // `key`, then `typed` and Enter into the prompt box that asks `question`.
  static testing::AssertionResult Answer(TmuxSession& t, const char* key, const std::string& question,
                                         const std::string& typed) {
    t.SendKeys(key);
    testing::AssertionResult asked =
        Shows(t, [&](const PaneScreen& s) { return s.Text(14).find(question) != std::string::npos; });
    t.SendLiteral(typed);
    t.SendKeys("Enter");
    return asked;
  }
  // Esc, and the program ends with exit status 0.
  static void Leave(TmuxSession& t) {
    t.SendKeys("Escape");
    EXPECT_TRUE(t.WaitFor([&](const PaneScreen&) { return t.PaneDead(); })) << t.Screen().Dump();
    EXPECT_EQ(t.DeadStatus(), 0);
  }

  std::string dir_, doc_;
};

TEST_F(SearchInTerminal, FindsEveryHitThenSaysNoMatchAndComesBack) {
  TmuxSession t(Quote(doc_), 80, 25);
  ASSERT_TRUE(Start(t));
  ASSERT_TRUE(Answer(t, "F3", "Text to Search For:", "needle"));
  const std::string more = "SPACE BAR to Continue Search.   Any other key to quit.";
  ASSERT_TRUE(Shows(t, [&](const PaneScreen& s) { return StatusIs(s, more); }));
  EXPECT_EQ(t.Screen().Trimmed(2), LineText(kFirstHit - 1));
  EXPECT_EQ(t.Screen().Trimmed(3), "the first Needle is here");
  EXPECT_EQ(t.Cell(3, 11).attr, kBar);
  EXPECT_EQ(t.Cell(3, 16).attr, kBar);
  EXPECT_NE(t.Cell(3, 17).attr, kBar);

  // Space: a scan over almost the whole document to the last hit.
  t.SendKeys("Space");
  ASSERT_TRUE(Shows(t, Row(3, "and the last needle is here"), 20000));
  EXPECT_TRUE(Shows(t, [&](const PaneScreen& s) { return StatusIs(s, more) && s.Cell(3, 14).attr == kBar; }));

  t.SendKeys("Space");
  ASSERT_TRUE(
      Shows(t, [](const PaneScreen& s) { return StatusIs(s, "Search found no match.  Press Return."); }));
  t.SendKeys("Enter");
  ASSERT_TRUE(
      Shows(t, [](const PaneScreen& s) { return s.Trimmed(25).find("ESC-Exit") != std::string::npos; }));
  EXPECT_EQ(t.Screen().Trimmed(3), "and the last needle is here");
  EXPECT_NE(t.Cell(3, 14).attr, kBar);

  // Backspace twice: back through the two hits to the start.
  t.SendKeys("BSpace");
  ASSERT_TRUE(Shows(t, Row(3, "the first Needle is here")));
  t.SendKeys("BSpace");
  ASSERT_TRUE(Shows(t, Row(2, LineText(1))));
  Leave(t);
}

TEST_F(SearchInTerminal, PageJumpAndReturn) {
  TmuxSession t(Quote(doc_), 80, 25);
  ASSERT_TRUE(Start(t));
  ASSERT_TRUE(Answer(t, "F4", "Enter Page Number:", "1000"));
  ASSERT_TRUE(Shows(t, Row(2, LineText(999 * kLinesPerPage + 1))));
  t.SendLiteral("G");
  ASSERT_TRUE(Shows(t, Row(23, LineText(kPages * kLinesPerPage))));
  t.SendKeys("BSpace");
  ASSERT_TRUE(Shows(t, Row(2, LineText(1))));
  Leave(t);
}

}  // namespace
}  // namespace docview
