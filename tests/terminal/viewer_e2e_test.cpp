// The user guide as a new user meets it: built with docbuild, run in a real
// terminal (tmux), read with the keys, left, and run again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_command.h"
#include "support/test_files.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kBar = 0x70;      // docbuild's default bar attribute
constexpr uint8_t kFlashed = 0x07;  // the bar with its colours swapped
constexpr uint8_t kText = 0x17;     // docbuild's default text attribute

std::string Quote(const std::string& s) { return ShellQuote(s); }

std::string Output(const std::string& command, int* status = nullptr) { return ShellOutput(command, status); }

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool RowHas(const PaneScreen& s, int row, const std::string& text) {
  return row <= s.rows && s.Text(row).find(text) != std::string::npos;
}

class GuideInTerminal : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools()) return;
    char pattern[] = "/tmp/docview-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    chmod(dir_.c_str(), 0755);
    built_ = dir_ + "/GUIDE.built";
    // docbuild's default viewer: the one made for travelling, beside it.
    std::string command = "cd " + Quote(kSource) + " && eval " + Quote(kDocbuild) +
                          " \"$(cat docs/guide.options)\" docs/guide.txt -o " + Quote(built_) + " 2>&1";
    int status = -1;
    buildOutput_ = Output(command, &status);
    if (status != 0) built_.clear();
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "docview, docbuild or tmux missing";
    ASSERT_FALSE(built_.empty()) << "the guide did not build: " << buildOutput_;
    guide_ = dir_ + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::copy_file(built_, guide_, fs::copy_options::overwrite_existing);
    chmod(guide_.c_str(), 0755);
  }

  // The guide's text as the pipe gives it.
  std::vector<std::string> DumpLines() { return SplitLines(Output(Quote(guide_) + " 2>/dev/null")); }

  static bool ShowsViewer(const PaneScreen& s) { return RowHas(s, 1, " of 10") && s.Contains("ESC-Exit"); }

  // The pane's text with the lines scrolled off its top (tmux may move the
  // first line there when it lays the pane out).
  static std::string History(TmuxSession& t) { return t.Tmux({"capture-pane", "-p", "-S", "-", "-t", "0"}); }
  // Waits until the shell printed the exit status; the lines printed.
  static std::vector<std::string> WaitEnded(TmuxSession& t) {
    std::string text;
    t.WaitFor([&](const PaneScreen&) { return (text = History(t)).find("EXIT=") != std::string::npos; });
    std::vector<std::string> lines;
    for (std::string& line : SplitLines(text)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty() && line.rfind("Pane is dead", 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static std::string dir_, built_, buildOutput_;
  std::string guide_;
};

std::string GuideInTerminal::dir_, GuideInTerminal::built_, GuideInTerminal::buildOutput_;

TEST_F(GuideInTerminal, OpensInTheMenuThenTheText) {
  TmuxSession t(Quote(guide_) + "; echo EXIT=$?", 80, 25);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("1) - View Document"); }))
      << t.Screen().Dump();
  EXPECT_TRUE(RowHas(t.Screen(), 7, "docview user guide"));
  EXPECT_TRUE(t.Screen().Contains("2) - Print Document"));
  EXPECT_TRUE(RowHas(t.Screen(), 14, "3) - Exit Document"));
  EXPECT_TRUE(RowHas(t.Screen(), 19, "Enter Selection:"));
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor(ShowsViewer)) << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(2), "docview user guide");
  EXPECT_EQ(t.Cell(25, 1).attr, kBar);
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("Enter Selection:"); }))
      << t.Screen().Dump();
  t.SendKeys("Escape");
  EXPECT_TRUE(Has(WaitEnded(t), "EXIT=0")) << t.Screen().Dump();
}

TEST_F(GuideInTerminal, PgDnToTheEndFlashesTheStatusLine) {
  TmuxSession t(Quote(guide_) + " /NOMENU; echo EXIT=$?", 80, 25);
  ASSERT_TRUE(t.WaitFor(ShowsViewer)) << t.Screen().Dump();
  for (int i = 0; i < 30; ++i) t.SendKeys("PageDown");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return RowHas(s, 1, "10 of 10") && s.Contains("end of the guide");
  })) << t.Screen().Dump();
  // The flash is short; each further PgDn at the end shows it again.
  bool flashed = false;
  for (int i = 0; i < 5 && !flashed; ++i) {
    t.SendKeys("PageDown");
    flashed = t.WaitFor([](const PaneScreen& s) { return s.Cell(25, 1).attr == kFlashed; }, 1500);
  }
  EXPECT_TRUE(flashed);
  EXPECT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Cell(25, 1).attr == kBar; }));
  EXPECT_EQ(t.Cell(1, 1).attr, kBar);  // the title bar did not flash
}

TEST_F(GuideInTerminal, F9TogglesBetween25And50Rows) {
  TmuxSession t(Quote(guide_) + " /NOMENU; echo EXIT=$?", 80, 50);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return RowHas(s, 50, "ESC-Exit"); })) << t.Screen().Dump();
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return RowHas(s, 25, "ESC-Exit") && s.Trimmed(50).empty();
  })) << t.Screen().Dump();
  EXPECT_TRUE(RowHas(t.Screen(), 1, "1 of 10"));
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return RowHas(s, 50, "ESC-Exit") && !RowHas(s, 25, "ESC-Exit");
  })) << t.Screen().Dump();
}

TEST_F(GuideInTerminal, ShiftF9CyclesTheHalves) {
  TmuxSession t(Quote(guide_) + " /NOMENU; echo EXIT=$?", 80, 25);
  ASSERT_TRUE(t.WaitFor(ShowsViewer)) << t.Screen().Dump();
  t.SendKeys("S-F9");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return RowHas(s, 12, "ESC-Exit") && s.Trimmed(25).empty();
  })) << t.Screen().Dump();
  t.SendKeys("S-F9");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return RowHas(s, 14, " of 10") && RowHas(s, 25, "ESC-Exit") && s.Trimmed(13).empty() &&
           s.Trimmed(1).empty();
  })) << t.Screen().Dump();
  t.SendKeys("S-F9");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return RowHas(s, 1, " of 10") && RowHas(s, 25, "ESC-Exit");
  })) << t.Screen().Dump();
}

TEST_F(GuideInTerminal, F1ShowsTheHelp) {
  TmuxSession t(Quote(guide_) + " /NOMENU; echo EXIT=$?", 80, 25);
  ASSERT_TRUE(t.WaitFor(ShowsViewer)) << t.Screen().Dump();
  t.SendKeys("F1");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("<Up> - Up one line"); }))
      << t.Screen().Dump();
  EXPECT_TRUE(t.Screen().Contains("<F9> - Toggle 25, 43/50 lines"));
  t.SendKeys("x");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return !s.Contains("<Up> - Up one line") && ShowsViewer(s);
  })) << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(2), "docview user guide");
}

// A colour chosen with F and the place the run ended are there next time;
// the file is written in place.
TEST_F(GuideInTerminal, NextRunKeepsColourAndPlace) {
  struct stat before {};
  ASSERT_EQ(stat(guide_.c_str(), &before), 0);
  std::vector<std::string> text = DumpLines();
  ASSERT_GT(text.size(), 30u);
  {
    TmuxSession t(Quote(guide_) + " /NOMENU; echo EXIT=$?", 80, 25);
    ASSERT_TRUE(t.WaitFor(ShowsViewer)) << t.Screen().Dump();
    t.SendKeys("PageDown");
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s.Trimmed(2) == text[22]; }))
        << t.Screen().Dump();
    EXPECT_EQ(t.Cell(4, 3).attr, kText);
    t.SendKeys("F");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Cell(4, 3).attr == kText + 1; }))
        << t.Screen().Dump();
    t.SendKeys("Escape");
    EXPECT_TRUE(Has(WaitEnded(t), "EXIT=0")) << t.Screen().Dump();
  }
  {
    TmuxSession t(Quote(guide_) + " /NOMENU /PAGE:; echo EXIT=$?", 80, 25);
    ASSERT_TRUE(t.WaitFor(ShowsViewer)) << t.Screen().Dump();
    EXPECT_EQ(t.Screen().Trimmed(2), text[22]);
    EXPECT_EQ(t.Cell(4, 3).attr, kText + 1);
    t.SendKeys("Escape");
    EXPECT_TRUE(Has(WaitEnded(t), "EXIT=0")) << t.Screen().Dump();
  }
  {
    // Without "/PAGE:" the guide opens at its start, in the saved colour.
    TmuxSession t(Quote(guide_) + " /NOMENU; echo EXIT=$?", 80, 25);
    ASSERT_TRUE(t.WaitFor(ShowsViewer)) << t.Screen().Dump();
    EXPECT_EQ(t.Screen().Trimmed(2), text[0]);
    t.SendKeys("Escape");
    EXPECT_TRUE(Has(WaitEnded(t), "EXIT=0")) << t.Screen().Dump();
  }
  struct stat after {};
  ASSERT_EQ(stat(guide_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mode, before.st_mode);
  std::vector<uint8_t> built = Bytes(built_), now = Bytes(guide_);
  ASSERT_EQ(built.size(), now.size());
  EXPECT_TRUE(std::equal(built.begin(), built.end() - 370, now.begin()));
  EXPECT_NE(built, now);
}

TEST_F(GuideInTerminal, EscLeavesTheTerminalAsItWas) {
  const std::string before = dir_ + "/stty.before", after = dir_ + "/stty.after";
  TmuxSession t("printf 'marker one\\n'; stty -a > " + Quote(before) + "; " + Quote(guide_) +
                    " /NOMENU; s=$?; stty -a > " + Quote(after) + "; echo EXIT=$s; read x",
                80, 25);
  ASSERT_TRUE(t.WaitFor(ShowsViewer)) << t.Screen().Dump();
  EXPECT_TRUE(t.Screen().alternateScreen);
  t.SendKeys("PageDown F9 S-F9 Escape");
  // The shell stays, so that the cursor is the terminal's and not a dead pane's.
  EXPECT_EQ(WaitEnded(t), (std::vector<std::string>{"marker one", "EXIT=0"})) << t.Screen().Dump();
  const PaneScreen s = t.Capture();
  EXPECT_FALSE(s.alternateScreen);
  EXPECT_TRUE(s.cursorVisible);
  EXPECT_EQ(s.Cell(1, 1).attr, 0x07);
  EXPECT_EQ(Bytes(before), Bytes(after));
  EXPECT_FALSE(Bytes(before).empty());
}

// The guide's source without its colour escapes and form feeds.
std::string GuideSourceText() {
  const std::vector<uint8_t> bytes = Bytes(kSource + "/docs/guide.txt");
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b') {
      while (i < bytes.size() && bytes[i] != 'm') ++i;
    } else if (bytes[i] != '\f') {
      text += char(bytes[i]);
    }
  }
  return text;
}

// Piped, the guide is its text as written, page after page: no separators
// (it was built with them), no blank lines filling its short pages.
TEST_F(GuideInTerminal, PipedOutputIsTheText) {
  std::vector<uint8_t> original = Bytes(guide_);
  int status = -1;
  std::string head = Output(Quote(guide_) + " | head -3", &status);
  EXPECT_EQ(head, "docview user guide\n\nWhat this is\n");
  std::string file = dir_ + "/guide-text.txt";
  ASSERT_EQ(std::system((Quote(guide_) + " > " + Quote(file)).c_str()), 0);
  std::vector<uint8_t> written = Bytes(file);
  EXPECT_EQ(std::string(written.begin(), written.end()), GuideSourceText());
  EXPECT_EQ(Bytes(guide_), original);
}

// Each entry of the guide's index names the line it leads to (a heading),
// so an index left behind when the text moves shows up here.
TEST(GuideIndex, EveryEntryNamesItsLine) {
  const std::vector<std::string> lines = SplitLines(GuideSourceText());
  const std::vector<uint8_t> bytes = Bytes(kSource + "/docs/guide.index");
  const std::vector<std::string> entries = SplitLines(std::string(bytes.begin(), bytes.end()));
  ASSERT_FALSE(entries.empty());
  for (const std::string& entry : entries) {
    const size_t tab = entry.find('\t');
    ASSERT_NE(tab, std::string::npos) << entry;
    const size_t line = size_t(std::atoi(entry.c_str()));
    ASSERT_TRUE(line >= 1 && line <= lines.size()) << entry;
    std::string text = lines[line - 1];
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, entry.substr(tab + 1)) << "index entry for line " << line;
  }
}

TEST_F(GuideInTerminal, HelpAndVersionComeFirst) {
  int status = -1;
  EXPECT_NE(Output(Quote(guide_) + " --help", &status).find("/PAGE:n"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Output(Quote(guide_) + " --version", &status), "docview 1.0\n");
  EXPECT_EQ(status, 0);
  // Standard output that takes nothing (a full disk) is an error.
  if (!fs::exists("/dev/full")) return;
  for (const char* option : {" --help", " --version"}) {
    EXPECT_EQ(Output(Quote(guide_) + option + " 2>&1 >/dev/full", &status), "Unable to write the text.\n");
    EXPECT_EQ(status, 1);
  }
}

// The usage text names the keys as the program takes them.
TEST_F(GuideInTerminal, UsageNamesTheKeys) {
  int status = -1;
  const std::string usage = Output(Quote(kDocview) + " --help", &status);
  EXPECT_EQ(status, 0);
  for (const char* text :
       {"F9                                25 rows or 50 (43 where 50 do not fit)", "Ctrl+Left, Ctrl+Right",
        "(j and k: Down and Up)", "F1 (or h)", "Esc (or q)", "Shift+F9", "1 to 9 set the speed", "Ctrl+L",
        "Alt+P", "F2", "Ctrl+Z", "80 columns and 24 rows", "Closing the terminal\nsaves them",
        "Your shell then runs under it", "no terminal to read keys from"})
    EXPECT_NE(usage.find(text), std::string::npos) << text;
}

// The guide's example of a hexadecimal option, typed into a shell as the
// guide writes it, opens that page (a bare & would end the command there).
TEST_F(GuideInTerminal, TheHexadecimalExampleWorksInAShell) {
  std::string option;
  for (const std::string& line : DumpLines()) {
    const size_t at = line.find("&H8");
    if (at == std::string::npos) continue;
    const size_t start = line.rfind(' ', at) + 1, end = line.find(' ', at);
    option = line.substr(start, end == std::string::npos ? end : end - start);
    break;
  }
  ASSERT_FALSE(option.empty());
  TmuxSession t(Quote(guide_) + " /NOMENU " + option + "; echo EXIT=$?", 80, 25);
  ASSERT_TRUE(t.WaitFor(ShowsViewer)) << option << "\n" << t.Screen().Dump();
  EXPECT_TRUE(RowHas(t.Screen(), 1, "Page  8 of 10")) << option << "\n" << t.Screen().Dump();
  t.SendKeys("Escape");
  EXPECT_TRUE(Has(WaitEnded(t), "EXIT=0")) << t.Screen().Dump();
}

// A copy the user may not read cannot be shown: it says so and fails, in a
// pipe and in the terminal alike.
TEST_F(GuideInTerminal, UnreadableCopyFails) {
  ASSERT_EQ(chmod(guide_.c_str(), 0111), 0);
  // The superuser may read anything; run as nobody then.
  const std::string run =
      (geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") + Quote(guide_);
  int status = -1;
  std::string err = Output(run + " 2>&1 >/dev/null", &status);
  EXPECT_EQ(err, "Unable to open document.\r\n");
  EXPECT_NE(status, 0);

  TmuxSession t(run + "; echo EXIT=$?", 80, 25);
  EXPECT_EQ(WaitEnded(t), (std::vector<std::string>{"Unable to open document.", "EXIT=1"}))
      << t.Screen().Dump();
  EXPECT_FALSE(t.Capture().alternateScreen);
}

// An invalid hot key ends the run at the command line, before the screen
// is taken: its line stays on the terminal.
TEST_F(GuideInTerminal, InvalidHotKeyLineStaysReadable) {
  TmuxSession t(Quote(guide_) + " /TSR:5; echo EXIT=$?", 80, 25);
  EXPECT_EQ(WaitEnded(t), (std::vector<std::string>{"Invalid hot key", "EXIT=0"})) << t.Screen().Dump();
  EXPECT_FALSE(t.Capture().alternateScreen);
}

}  // namespace
}  // namespace docview
