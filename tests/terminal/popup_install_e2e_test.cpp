// The pop-up install and removal options of a built document in a real
// terminal: the two result lines stay on the console once the display is
// given back, and the run leaves no swap file behind once the shell the
// copy stays resident over has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/shell_command.h"
#include "support/test_files.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

namespace fs = std::filesystem;

class PopupOptionsInTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "docview, docbuild or tmux missing";
    char pattern[] = "/tmp/docview-popup-XXXXXX";
    dir_ = mkdtemp(pattern);
    const std::string input = dir_ + "/input.txt";
    std::ofstream(input, std::ios::binary) << "a line of the document\n";
    doc_ = dir_ + "/guide.doc";
    int status = -1;
    const std::string out = ShellOutput(
        kDocbuild + " --popup " + ShellQuote(input) + " -o " + ShellQuote(doc_) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the document with `options` and returns the pane's lines once the
  // shell has printed the exit status.
  std::vector<std::string> RunToTheEnd(const std::string& options, const std::vector<std::string>& env = {}) {
    TmuxSession t(ShellQuote(doc_) + " " + options + "; echo EXIT=$?", 80, 25, env);
    std::string text;
    EXPECT_TRUE(t.WaitFor([&](const PaneScreen&) {
      text = t.Tmux({"capture-pane", "-p", "-S", "-", "-t", "0"});
      return text.find("EXIT=") != std::string::npos;
    })) << t.Screen().Dump();
    std::vector<std::string> lines;
    for (std::string& line : SplitLines(text)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::string dir_, doc_;
};

TEST_F(PopupOptionsInTerminal, TsrShowsItsTwoLinesAndLeavesNoSwapFile) {
  // A shell that ends at once.
  const std::vector<std::string> lines = RunToTheEnd("/TSR:1", {"SHELL=/bin/true"});
  EXPECT_TRUE(Has(lines, "TSR Installed. Disk swapping enabled."));
  EXPECT_TRUE(Has(lines, "Press <Ctrl+Alt+D> to view document."));
  EXPECT_TRUE(Has(lines, "EXIT=0"));
  EXPECT_FALSE(fs::exists(dir_ + "/guide.$$$"));
}

TEST_F(PopupOptionsInTerminal, WithExpandedMemoryTheInstallSwapsThere) {
  const std::vector<std::string> lines =
      RunToTheEnd("/tsr:2", {"LANG=C.UTF-8", "DOCVIEW_EMS_KB=1024", "SHELL=/bin/true"});
  EXPECT_TRUE(Has(lines, "TSR Installed. EMS swapping enabled."));
  EXPECT_TRUE(Has(lines, "Press <Ctrl+Alt+V> to view document."));
  EXPECT_FALSE(fs::exists(dir_ + "/guide.$$$"));
}

// A SHELL that cannot be run: the install's lines, then why the shell did
// not come (the run ended with 127 and nothing said why).
TEST_F(PopupOptionsInTerminal, AShellThatCannotRunSaysWhy) {
  const std::vector<std::string> lines = RunToTheEnd("/TSR:1", {"SHELL=/nonexistent/shell"});
  EXPECT_TRUE(Has(lines, "TSR Installed. Disk swapping enabled."));
  EXPECT_TRUE(Has(lines, "Cannot run the shell /nonexistent/shell: No such file or directory"))
      << testing::PrintToString(lines);
  EXPECT_TRUE(Has(lines, "EXIT=127"));
  EXPECT_FALSE(fs::exists(dir_ + "/guide.$$$"));
}

TEST_F(PopupOptionsInTerminal, RemovalWithNothingResidentSaysSo) {
  const std::vector<std::string> lines = RunToTheEnd("/R:1");
  EXPECT_TRUE(Has(lines, "TSR viewer not installed"));
  EXPECT_TRUE(Has(lines, "EXIT=0"));
}

}  // namespace
}  // namespace docview
