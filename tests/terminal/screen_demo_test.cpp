// The screen demo in real terminals (tmux, and a plain `script` pty read by
// libvterm): every character in every colour shows cell by cell, every key
// decodes to its KeyCode, and the terminal is given back on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/param_names.h"
#include "support/tmux_harness.h"
#include "sys/term_glyphs.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

// Serves both as the path HaveTools() checks and as the command the sessions run, so the demo has
// to be built before these tests do anything but skip.
const std::string kDemo = DOCVIEW_BINARY_DIR "/screen_demo";
// 128 attributes times 256 characters, 32768 cells in all. The attribute is k / 256, so it ends at
// 0x7F and bit 7 is never set.
constexpr int kCombinations = 128 * 256;

bool HaveTools() { return fs::exists(kDemo) && std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A macro because GTEST_SKIP() returns from the function it stands in: inside a helper it would
// leave only the helper and the test would run on.
#define REQUIRE_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "screen_demo or tmux missing"

// Page 1 holds the boxes; the rest is kCombinations divided by the cells between title and key
// row, rounded up. With 25 rows that is 23 * 80 = 1840 cells, so 18 character pages and 19 in all;
// with 50 rows it is 3840 cells, so 9 and 10.
int PageCount(int rows) { return 1 + (kCombinations + (rows - 2) * 80 - 1) / ((rows - 2) * 80); }

std::string Title(int page, int rows) {
  return " Screen demo  page " + std::to_string(page) + "/" + std::to_string(PageCount(rows)) + "  rows " +
         std::to_string(rows);
}

// Compares only the start of row 1, since the right end of that row shows the make code and shift
// state of the last key.
bool ShowsTitle(const PaneScreen& s, int page, int rows) {
  return s.Text(1).rfind(Title(page, rows), 0) == 0;
}

// The tests synchronise on this row: the count rises with each key, so even the same key pressed
// twice gives a new text to wait for. One Page Down from the start gives " Keys: 1  Last: -81".
std::string KeyRow(int count, int code) {
  return " Keys: " + std::to_string(count) + "  Last: " + std::to_string(code);
}

// Pc compares the exact attribute byte of a cell; Mono expects default colours and checks only
// bold, underline and reverse.
enum class Colours { Pc, Mono };
enum class Glyphs { Unicode, LineDrawing };

// What tmux records for a character sent without UTF-8: the line-drawing
// letter (tmux keeps the letter and the character set apart) or ASCII.
uint8_t ExpectedChar(uint8_t ch, Glyphs glyphs) {
  // The mapping to the displayed character comes first, so the line-drawing and ASCII lookups
  // below work on what is shown and not on the raw code.
  ch = DisplayedCp437(ch);
  if (glyphs == Glyphs::Unicode) return ch;
  // Zero means the character has no line-drawing letter; the ASCII substitute is expected then.
  char letter = Cp437ToAcs(ch);
  return uint8_t(letter ? letter : Cp437ToAscii(ch));
}

// Checks one page of characters (page >= 2, 1-based as the title counts).
void ExpectCharacterPage(const PaneScreen& s, int page, int rows, Colours colours,
                         Glyphs glyphs = Glyphs::Unicode) {
  // Stops after five wrong cells, so that a page shifted by one cell does not report 1840
  // failures.
  int perPage = (rows - 2) * 80, bad = 0;
  for (int i = 0; i < perPage && bad < 5; ++i) {
    // Index of the cell in the whole sequence, counted from page 2. The first cell of page 3 at 25
    // rows is k = 1840: character 1840 % 256 = 48 ('0') in attribute 1840 / 256 = 7.
    int k = (page - 2) * perPage + i;
    // Row 1 is the title, so cells start on row 2; rows and columns count from 1. i = 81 is row 3,
    // column 2.
    int row = 2 + i / 80, col = 1 + i % 80;
    // Past the last combination the page must be filled with spaces in 0x07. At 25 rows page 19
    // starts at k = 31280 and has 1488 combinations, so the filling begins at row 20, column 49.
    auto ch = uint8_t(k < kCombinations ? k % 256 : ' ');
    auto attr = uint8_t(k < kCombinations ? k / 256 : 0x07);
    const ScreenCell& c = s.Cell(row, col);
    bool ok;
    if (colours == Colours::Pc) {
      ok = c.ch == ExpectedChar(ch, glyphs) && c.attr == attr;
    } else {
      // Foreground and background both black, with or without the bright bit (0x00 and 0x08):
      // without colours the text can't be hidden by its attribute, so a blank is expected in its
      // place.
      bool hidden = (attr & 0x77) == 0;
      // Attribute bits become terminal attributes: 0x09 is bold and underlined, 0x78 bold and
      // reversed, 0x1F only bold. The default colours must stay, as any colour set would break the
      // monochrome promise.
      ok = c.ch == (hidden ? ' ' : DisplayedCp437(ch)) && c.bold == (!hidden && (attr & 8)) &&
           c.underline == ((attr & 7) == 1 && (attr & 0x70) == 0) && c.reverse == ((attr & 0x77) == 0x70) &&
           c.defaultFg && c.defaultBg;
    }
    if (!ok) {
      ++bad;
      // The wanted character is the raw code before any mapping, so it may differ from the shown
      // one for that reason too. std::dec is needed again because std::hex stays in force on the
      // stream.
      ADD_FAILURE() << "page " << page << " row " << row << " col " << col << ": want char " << int(ch)
                    << " attr " << std::hex << int(attr) << ", shown char " << std::dec << int(c.ch)
                    << " attr " << std::hex << int(c.attr) << (c.bold ? " bold" : "")
                    << (c.underline ? " underline" : "") << (c.reverse ? " reverse" : "");
    }
  }
}

// Samples corners, edges and some text instead of the whole page. The positions do not depend on
// the row count, so it serves 25, 43 and 50 rows alike; it needs PC colours and Unicode glyphs,
// since it compares raw codes and attributes.
void ExpectBoxesPage(const PaneScreen& s) {
  struct Corner {
    int row, col;
    uint8_t ch, attr;
  } cells[] = {
      {3, 2, 218, 0x1F},  {3, 15, 191, 0x1F}, {9, 2, 192, 0x1F},   {9, 15, 217, 0x1F}, {4, 2, 179, 0x1F},
      {3, 3, 196, 0x1F},  {3, 18, 201, 0x2E}, {3, 31, 187, 0x2E},  {9, 18, 200, 0x2E}, {9, 31, 188, 0x2E},
      {3, 34, 213, 0x4F}, {3, 47, 184, 0x4F}, {9, 34, 212, 0x4F},  {9, 47, 190, 0x4F}, {3, 50, 214, 0x5E},
      {3, 63, 183, 0x5E}, {9, 50, 211, 0x5E}, {9, 63, 189, 0x5E},  {3, 66, 177, 0x3F}, {9, 79, 177, 0x3F},
      {6, 68, 'S', 0x3F}, {11, 2, 218, 0x6E}, {15, 40, 217, 0x6E}, {13, 4, 'F', 0x6E},
  };
  for (const Corner& c : cells) {
    EXPECT_EQ(s.Cell(c.row, c.col).ch, c.ch) << c.row << "," << c.col;
    EXPECT_EQ(s.Cell(c.row, c.col).attr, c.attr) << c.row << "," << c.col;
  }
}

struct TermSetup {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* term;
  int rows;
  const char* extraEnv;  // "" or NAME=value
  Colours colours;
  Glyphs glyphs = Glyphs::Unicode;
};

class DemoInTmux : public ::testing::TestWithParam<TermSetup> {};

TEST_P(DemoInTmux, EveryCharacterInEveryColourShowsCellByCell) {
  REQUIRE_TOOLS();
  const TermSetup& p = GetParam();
  std::vector<std::string> env = {std::string("TERM=") + p.term};
  if (*p.extraEnv) env.push_back(p.extraEnv);
  TmuxSession s(kDemo, 80, p.rows, env);
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitFor([&](const PaneScreen& sc) { return ShowsTitle(sc, 1, p.rows); }))
      << s.Screen().Dump();
  // The result is not checked: this only gives the bottom row time to arrive before the screen is
  // examined.
  s.WaitFor([&](const PaneScreen& sc) { return sc.Trimmed(p.rows) == KeyRow(0, 0); });
  EXPECT_TRUE(s.Screen().alternateScreen);
  if (p.colours == Colours::Pc && p.glyphs == Glyphs::Unicode) ExpectBoxesPage(s.Screen());
  EXPECT_TRUE(s.Screen().cursorVisible);
  // The same place for every row count; the character pages that follow hide the cursor.
  EXPECT_EQ(s.Screen().cursorY, 19);
  EXPECT_EQ(s.Screen().cursorX, 4);
  for (int page = 2; page <= PageCount(p.rows); ++page) {
    s.SendKeys("NPage");
    // Title and key row are the two ends of the page, and both must be new before the cells
    // between are compared. The count is page - 1 because each page after the first took one key.
    ASSERT_TRUE(s.WaitFor([&](const PaneScreen& sc) {
      return ShowsTitle(sc, page, p.rows) && sc.Trimmed(p.rows) == KeyRow(page - 1, -81);
    })) << s.Screen().Dump();
    ExpectCharacterPage(s.Screen(), page, p.rows, p.colours, p.glyphs);
    EXPECT_FALSE(s.Screen().cursorVisible);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, DemoInTmux,
    ::testing::Values(TermSetup{"Tmux256Rows25", "tmux-256color", 25, "", Colours::Pc},
                      TermSetup{"Tmux256Rows50", "tmux-256color", 50, "", Colours::Pc},
                      TermSetup{"ScreenRows25", "screen", 25, "", Colours::Pc},
                      TermSetup{"ScreenRows50", "screen", 50, "", Colours::Pc},
                      TermSetup{"TrueColour", "tmux-256color", 25, "COLORTERM=truecolor", Colours::Pc},
                      TermSetup{"CLocaleLineDrawing", "screen", 25, "LANG=C", Colours::Pc,
                                Glyphs::LineDrawing},
                      TermSetup{"NoColourIsMonochrome", "tmux-256color", 25, "NO_COLOR=1", Colours::Mono}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyName {
  const char* tmux;  // send-keys name, or literal text when it starts with '='
  // A positive code is the character itself; a negative one is the negated BIOS extended code, as
  // F1 with 59 gives -59.
  int code;
};

// clang-format off
const KeyName kKeys[] = {
    {"BSpace", 8},    {"Tab", 9},        {"Enter", 13},     {"Escape", 27},   {"Space", 32},
    {"=+", 43},       {"=-", 45},        {"=1", 49},        {"=5", 53},       {"=9", 57},
    {"B", 66},        {"b", 98},         {"F", 70},         {"f", 102},       {"BTab", -15},
    {"M-u", -22},     {"M-p", -25},      {"F1", -59},       {"F2", -60},      {"F3", -61},
    {"F4", -62},      {"F5", -63},       {"F6", -64},       {"F7", -65},      {"F8", -66},
    {"F9", -67},      {"F10", -68},      {"Home", -71},     {"Up", -72},      {"PPage", -73},
    {"Left", -75},    {"Right", -77},    {"End", -79},      {"Down", -80},    {"NPage", -81},
    {"S-F3", -86},    {"S-F9", -92},     {"C-Left", -115},  {"C-Right", -116}, {"DC", -83},
    {"IC", -82},      {"S-F1", -84},     {"S-F10", -93},    {"C-a", 1},       {"C-c", 3},
    {"M-a", -30},     {"=z", 'z'},       {"=Z", 'Z'},       {"=0", '0'},
};
// clang-format on

TEST(DemoKeys, EveryKeyOfTheTableDecodesToItsKeyCode) {
  REQUIRE_TOOLS();
  TmuxSession s(kDemo, 80, 25, {"TERM=tmux-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(0, 0); }))
      << s.Screen().Dump();
  int count = 0;
  for (const KeyName& k : kKeys) {
    std::string name = k.tmux;
    // The '=' only marks the entry and is cut off: "=+" types a plus sign.
    if (name[0] == '=')
      s.SendLiteral(name.substr(1));
    else
      s.SendKeys(name);
    ++count;
    EXPECT_TRUE(
        s.WaitFor([&](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(count, k.code); }, 3000))
        << k.tmux << " shows: " << s.Screen().Trimmed(25);
    // A key that shows something else would shift every later count.
    if (HasFailure()) count = std::atoi(s.Screen().Trimmed(25).substr(7).c_str());
  }
}

// What a handler of interrupt 9 sees for a key: the make code on port 60h and
// the shift state, exactly as a hot key is matched.
TEST(DemoKeys, Interrupt9SeesTheMakeCodeAndTheShiftKeysHeld) {
  REQUIRE_TOOLS();
  struct Case {
    const char* tmux;
    int code;
    const char* seen;  // right end of the title row
  } cases[] = {
      {"C-M-d", -32, "Make 20 Shifts 0C"}, {"C-M-v", -47, "Make 2F Shifts 0C"},
      {"M-p", -25, "Make 19 Shifts 08"},   {"C-Left", -115, "Make 4B Shifts 04"},
      {"S-F3", -86, "Make 3D Shifts 02"},  {"=B", 66, "Make 30 Shifts 02"},
      {"F10", -68, "Make 44 Shifts 00"},
  };
  TmuxSession s(kDemo, 80, 25, {"TERM=tmux-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(0, 0); }))
      << s.Screen().Dump();
  int count = 0;
  for (const Case& c : cases) {
    std::string name = c.tmux;
    if (name[0] == '=')
      s.SendLiteral(name.substr(1));
    else
      s.SendKeys(name);
    ++count;
    EXPECT_TRUE(
        s.WaitFor([&](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(count, c.code); }, 3000))
        << c.tmux << " shows: " << s.Screen().Trimmed(25);
    // The 17 characters from column 60. The wait above has matched this key's count, so the text
    // belongs to this key. Ctrl adds 04 and Alt 08, hence 0C for both. The make code names the key
    // alone: Ctrl+Left has code -115 but make code 4B, that of Left.
    EXPECT_EQ(s.Screen().Text(1).substr(59, 17), c.seen) << c.tmux;
    // After a failure the count can't be relied on, and the remaining cases would fail only for
    // that.
    if (HasFailure()) break;
  }
}

// Keys arriving faster than the program reads them (here all in one write to
// the terminal) wait for room in the 15-key BIOS buffer instead of being lost.
TEST(DemoKeys, ABurstLongerThanTheBiosBufferLosesNoKey) {
  REQUIRE_TOOLS();
  TmuxSession s(kDemo, 80, 25, {"TERM=tmux-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(0, 0); }))
      << s.Screen().Dump();
  // 26 + 10 + 4 = 40 keys, more than twice what the buffer holds. A single lost key leaves the
  // count below 40.
  s.SendLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD");
  EXPECT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(40, 'D'); }, 3000))
      << s.Screen().Trimmed(25);
}

// Runs the demo from a shell that records `stty -a` before and after, the
// exit status, and the demo's pid, then stays (a dead pane would show tmux's
// own notice instead of the terminal the demo left).
struct Wrapped {
  fs::path dir;
  std::string command;
  explicit Wrapped(const std::string& name) {
    // The process id keeps test programs running side by side apart, the name keeps the tests
    // within one program apart.
    dir = fs::temp_directory_path() / ("dv-term-" + std::to_string(getpid()) + "-" + name);
    // A leftover "after" file would make ExpectGivenBack believe the demo had already ended.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string d = dir.string();
    // The inner shell writes its own pid and then execs the demo, which keeps that pid, so a
    // signal reaches the demo itself. "after" is written last: once it has content, "rc" is
    // complete. No core file is left by the SIGSEGV case.
    command = "ulimit -c 0; stty -a > " + d + "/before; sh -c 'echo $$ > " + d + "/pid; exec " + kDemo +
              "'; echo $? > " + d + "/rc; stty -a > " + d + "/after; exec sleep 60";
  }
  // Declare a Wrapped before its TmuxSession, so the session is destroyed first and the directory
  // outlives it.
  ~Wrapped() { fs::remove_all(dir); }
  std::string Read(const char* file) const {
    std::ifstream in(dir / file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Existence is not enough: the shell creates the file for the redirection before stty has
  // written to it.
  bool Has(const char* file) const { return fs::exists(dir / file) && fs::file_size(dir / file) > 0; }
};

void ExpectGivenBack(TmuxSession& s, const Wrapped& w, int status) {
  ASSERT_TRUE(s.WaitFor([&](const PaneScreen&) { return w.Has("after"); })) << "the demo did not end";
  // The shell may write "after" before tmux has handled the demo's last output, so the screen gets
  // a moment more; the checks below decide.
  s.WaitFor([](const PaneScreen& sc) { return !sc.alternateScreen; }, 2000);
  EXPECT_EQ(std::atoi(w.Read("rc").c_str()), status);
  EXPECT_FALSE(s.Screen().alternateScreen);
  EXPECT_TRUE(s.Screen().cursorVisible);
  EXPECT_EQ(w.Read("before"), w.Read("after"));
}

TEST(DemoExit, AltXGivesTheTerminalBack) {
  REQUIRE_TOOLS();
  Wrapped w("altx");
  TmuxSession s(w.command, 80, 25, {"TERM=tmux-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(0, 0); }))
      << s.Screen().Dump();
  s.SendKeys("M-x");
  ExpectGivenBack(s, w, 0);
}

class DemoSignal : public ::testing::TestWithParam<int> {};

TEST_P(DemoSignal, SignalGivesTheTerminalBack) {
  REQUIRE_TOOLS();
  int sig = GetParam();
  Wrapped w("sig" + std::to_string(sig));
  TmuxSession s(w.command, 80, 25, {"TERM=screen"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(0, 0); }))
      << s.Screen().Dump();
  int pid = std::atoi(w.Read("pid").c_str());
  // A missing or empty pid file reads as 0, and kill(0, sig) would signal the test's own process
  // group.
  ASSERT_GT(pid, 1);
  kill(pid, sig);
  // The shell reports a child ended by a signal as 128 plus its number: SIGTERM, 15, gives 143.
  ExpectGivenBack(s, w, 128 + sig);
}

INSTANTIATE_TEST_SUITE_P(Signals, DemoSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGSEGV),
                         [](const auto& info) {
                           // Test names allow no spaces, so "Segmentation fault" is cut to "Segm"
                           // and the number added: "Segm11".
                           return std::string(strsignal(info.param)).substr(0, 4) +
                                  std::to_string(info.param);
                         });

TEST(DemoSuspend, CtrlZStopsAndFgRepaints) {
  REQUIRE_TOOLS();
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash missing";
  // A shell with job control, as a user has it: Ctrl+Z stops the demo, fg resumes it.
  TmuxSession s("exec bash --norc --noprofile -i", 80, 25, {"TERM=tmux-256color", "PS1=$ "});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(1) == "$"; })) << s.Screen().Dump();
  s.SendLiteral(kDemo);
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(0, 0); }))
      << s.Screen().Dump();
  s.SendKeys("NPage");
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(1, -81); }));
  s.SendKeys("C-z");
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) {
    return !sc.alternateScreen && sc.cursorVisible && sc.Contains("Stopped");
  })) << s.Screen().Dump();
  s.SendLiteral("fg");
  s.SendKeys("Enter");
  // Page 2 and a count still at 1 show that the demo kept its state, and that neither Ctrl+Z nor
  // the typed "fg" reached it as a key.
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) {
    return sc.alternateScreen && ShowsTitle(sc, 2, 25) && sc.Trimmed(25) == KeyRow(1, -81);
  })) << s.Screen().Dump();
  ExpectCharacterPage(s.Screen(), 2, 25, Colours::Pc);
  s.SendKeys("M-x");
  EXPECT_TRUE(s.WaitFor([](const PaneScreen& sc) { return !sc.alternateScreen && sc.cursorVisible; }));
}

TEST(DemoSize, ShrinkShowsOneLineAndGrowingBackRepaints) {
  REQUIRE_TOOLS();
  TmuxSession s(kDemo, 80, 25, {"TERM=tmux-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(0, 0); }));
  s.SendKeys("NPage");
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsTitle(sc, 2, 25); }));
  s.Resize(70, 20);
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Text(1).rfind("Terminal too small", 0) == 0; }))
      << s.Screen().Dump();
  for (int r = 2; r <= 20; ++r) EXPECT_EQ(s.Screen().Trimmed(r), "") << "row " << r;
  // Larger than the demo's screen on purpose: the title must still say 25 rows, as the size chosen
  // at the start is kept.
  s.Resize(100, 30);
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) {
    return ShowsTitle(sc, 2, 25) && sc.Trimmed(25) == KeyRow(1, -81);
  })) << s.Screen().Dump();
  ExpectCharacterPage(s.Screen(), 2, 25, Colours::Pc);
  // Walks what lies outside the 80 by 25 screen: from column 81 on rows 1 to 25, and whole rows
  // from 26 to 30.
  for (int r = 1; r <= 30; ++r)
    for (int c = (r <= 25 ? 81 : 1); c <= 100; ++c) {
      const ScreenCell& cell = s.Cell(r, c);
      ASSERT_TRUE(cell.ch == ' ' && cell.defaultBg) << "garbage at " << r << "," << c;
    }
}

TEST(DemoSize, TooSmallAtStartWaitsAndEscQuits) {
  REQUIRE_TOOLS();
  Wrapped w("small");
  TmuxSession s(w.command, 60, 20, {"TERM=tmux-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Text(1).rfind("Terminal too small", 0) == 0; }))
      << s.Screen().Dump();
  s.SendKeys("Escape");
  // Giving up before the demo could start ends with status 1, where Alt+X ends with 0.
  ExpectGivenBack(s, w, 1);
}

TEST(DemoSize, TooSmallAtStartGoesOnOnceLargeEnough) {
  REQUIRE_TOOLS();
  TmuxSession s(kDemo, 60, 20, {"TERM=tmux-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Text(1).rfind("Terminal too small", 0) == 0; }));
  // The row count is taken once the terminal is large enough, so the demo starts with 43 rows and
  // not 25.
  s.Resize(80, 43);
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) {
    return ShowsTitle(sc, 1, 43) && sc.Trimmed(43) == KeyRow(0, 0);
  })) << s.Screen().Dump();
  ExpectBoxesPage(s.Screen());
}

TEST(DemoUnderScript, Xterm256ShowsEveryCellAndDecodesKeys) {
  REQUIRE_TOOLS();
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script missing";
  ScriptSession s(kDemo, 80, 25, {"TERM=xterm-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(0, 0); }))
      << s.Screen().Dump();
  EXPECT_TRUE(s.Screen().alternateScreen);
  ExpectBoxesPage(s.Screen());
  for (int page = 2; page <= PageCount(25); ++page) {
    // The byte sequence an xterm sends for Page Down; this session takes raw bytes instead of tmux
    // key names.
    s.SendBytes("\x1b[6~");
    ASSERT_TRUE(s.WaitFor([&](const PaneScreen& sc) {
      return ShowsTitle(sc, page, 25) && sc.Trimmed(25) == KeyRow(page - 1, -81);
    })) << s.Screen().Dump();
    ExpectCharacterPage(s.Screen(), page, 25, Colours::Pc);
    if (HasFailure()) break;
  }
  struct Bytes {
    const char* bytes;
    int code;
  } keys[] = {{"\x1bOR", -61},     {"\x1b[1;2R", -86}, {"\x1b[20;2~", -92},
              {"\x1b[1;5D", -115}, {"\x1b[Z", -15},    {"\x1bp", -25}};
  // The page loop sent one key for each page after the first, 18 of them, so the first key below
  // must show as number 19.
  int count = PageCount(25) - 1;
  for (const Bytes& k : keys) {
    s.SendBytes(k.bytes);
    ++count;
    EXPECT_TRUE(
        s.WaitFor([&](const PaneScreen& sc) { return sc.Trimmed(25) == KeyRow(count, k.code); }, 3000))
        << k.code << ": " << s.Screen().Trimmed(25);
  }
  s.SendBytes("\x1bx");
  // Waiting for the end first means the screen checks below see the demo's last output.
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_FALSE(s.Screen().alternateScreen);
  EXPECT_TRUE(s.Screen().cursorVisible);
}

}  // namespace
}  // namespace docview
