// A real text as a new user meets it: the bash manual as man writes it,
// built with no option and opened with no option in an 80x24 terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_command.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

namespace fs = std::filesystem;

const std::string kDocview = DOCVIEW_BINARY_DIR "/docview";
const std::string kDocbuild = DOCVIEW_BINARY_DIR "/docbuild";
constexpr uint8_t kBar = 0x70;       // docbuild's default bar attribute
constexpr uint8_t kText = 0x17;      // the default text attribute: man's emphasis sets no colour
constexpr uint8_t kBoldText = 0x1F;  // man's bold, bright white on the text's blue

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Ascii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

TEST(RealTextInTerminal, TheBashManualOpensAt80x24) {
  if (!CanRun(kMan) || std::system((ShellQuote(kMan) + " -w bash >/dev/null 2>&1").c_str()) != 0 ||
      std::system("command -v tmux >/dev/null 2>&1") != 0 || !fs::exists(kDocbuild) || !fs::exists(kDocview))
    GTEST_SKIP() << "needs man, the bash manual page, tmux and the built programs";
  char pattern[] = "/tmp/docview-bash-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  chmod(dir.c_str(), 0755);
  int status = -1;
  ShellOutput("cd " + ShellQuote(dir) + " && LANG=C.UTF-8 MAN_KEEP_FORMATTING=1 " + ShellQuote(kMan) +
                  " bash 2>/dev/null | " + ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) +
                  " - -o bash.doc 2>/dev/null",
              &status);
  ASSERT_EQ(status, 0);
  // The text as the pipe gives it: what each row must show.
  const std::vector<std::string> lines =
      SplitLines(ShellOutput(ShellQuote(dir + "/bash.doc") + " </dev/null"));
  ASSERT_GT(lines.size(), 1000u);

  TmuxSession t("cd " + ShellQuote(dir) + " && exec ./bash.doc", 80, 24);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Text(24).find("ESC-Exit") != std::string::npos; }))
      << t.Screen().Dump();
  const PaneScreen first = t.WaitStable();
  EXPECT_EQ(first.Cell(1, 1).attr, kBar);
  EXPECT_EQ(first.Cell(24, 1).attr, kBar);
  // Title bar, 22 text rows with the manual's first 22 lines, status line.
  for (int row = 2; row <= 23; ++row) {
    std::string line = lines[size_t(row - 2)];
    line.erase(line.find_last_not_of(' ') + 1);
    if (Ascii(line)) {
      EXPECT_EQ(first.Trimmed(row), line) << "row " << row << "\n" << first.Dump();
    }
  }
  // "NAME" is bold in the manual, the line below it plain.
  ASSERT_EQ(first.Trimmed(4), "NAME");
  EXPECT_EQ(first.Cell(4, 1).attr, kBoldText);
  EXPECT_EQ(first.Cell(5, 8).attr, kText);

  t.SendKeys("End");
  const std::string& last = lines.back();
  EXPECT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s.Trimmed(22) == last && s.Trimmed(23).empty(); }))
      << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return t.PaneDead(); })) << t.Screen().Dump();
  EXPECT_EQ(t.DeadStatus(), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace docview
