// The viewer in the terminals readers have: closing the terminal or ending
// the viewer with a signal keeps the place, 80x24 works, a shrinking pane
// falls back to a mode that fits, padded terminfo entries (vt100, vt102,
// vt220) show no delays, terminals without an alternate screen get their
// prompt below the last frame, Ctrl+L and full redraws wipe stray output,
// the terminal's own key sequences work, and a randomised run of modes, help
// and resizes shows every picture right in libvterm's cell grid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/param_names.h"
#include "support/test_files.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

constexpr uint8_t kBar = 0x70;
constexpr int kLines = 300;

std::string LineText(int n) { return "Line " + std::to_string(n); }

bool RowIs(const PaneScreen& s, int row, const std::string& text) {
  return row <= s.rows && s.Trimmed(row) == text;
}

// A bar cell: black on white, or reverse video where there are no colours.
bool Bar(const ScreenCell& c) { return c.attr == kBar || c.reverse; }

// The viewer's window on a screen of `rows` rows: title bar on row 1, the
// status line on the last row, `first` on row 2.
bool ShowsWindow(const PaneScreen& s, int rows, int first) {
  return Bar(s.Cell(1, 1)) && Bar(s.Cell(rows, 1)) && s.Text(rows).find("ESC-Exit") != std::string::npos &&
         RowIs(s, 2, LineText(first)) && RowIs(s, rows - 1, LineText(first + rows - 3));
}

// The one line of a terminal too small for the mode in use, and nothing below.
bool ShowsOnlyLine(const PaneScreen& s, const std::string& line) {
  return s.Trimmed(1) == line && s.Trimmed(2).empty();
}

// A document of 300 numbered lines, 60 a page, and a copy of it per test.
class Terminals : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools()) return;
    char pattern[] = "/tmp/docview-terms-XXXXXX";
    dir_ = mkdtemp(pattern);
    chmod(dir_.c_str(), 0755);
    std::string text;
    for (int i = 1; i <= kLines; ++i) text += LineText(i) + "\n";
    PutText(dir_ + "/numbers.txt", text);
    built_ = dir_ + "/NUMBERS.built";
    const std::string build = ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) +
                              " --title Numbers " + ShellQuote(dir_ + "/numbers.txt") + " -o " +
                              ShellQuote(built_) + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) built_.clear();
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "docview, docbuild or tmux missing";
    ASSERT_FALSE(built_.empty()) << "the document did not build";
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    work_ = dir_ + "/" + std::to_string(std::hash<std::string>{}(name));
    fs::create_directories(work_);
    doc_ = work_ + "/NUMBERS";
    fs::copy_file(built_, doc_, fs::copy_options::overwrite_existing);
    chmod(doc_.c_str(), 0755);
  }

  // The viewer run from a shell that notes its pid and, once it ended, its
  // exit status and the terminal settings before and after; the viewer's
  // PATH is `path` alone when one is given.
  std::string Wrapped(const std::string& options, const std::string& path = "") const {
    const std::string w = ShellQuote(work_);
    const std::string setPath = path.empty() ? "" : "PATH=" + ShellQuote(path) + "; export PATH; ";
    return "ulimit -c 0; stty -a > " + w + "/before; sh -c 'echo $$ > " + w + "/pid; " + setPath + "exec " +
           doc_ + " " + options + "'; echo $? > " + w + "/rc; stty -a > " + w + "/after; exec sleep 60";
  }
  int ViewerPid() const { return std::atoi(FileText(work_ + "/pid").c_str()); }
  bool Ended() const { return fs::exists(work_ + "/after") && fs::file_size(work_ + "/after") > 0; }
  int ExitStatus() const { return std::atoi(FileText(work_ + "/rc").c_str()); }
  void ExpectTerminalGivenBack(const PaneScreen& s) const {
    EXPECT_FALSE(s.alternateScreen);
    EXPECT_TRUE(s.cursorVisible);
    EXPECT_EQ(FileText(work_ + "/before"), FileText(work_ + "/after"));
  }

  // The first line the next run shows when it opens at the saved place.
  int SavedPlace() const {
    TmuxSession t(ShellQuote(doc_) + " /PAGE:", 80, 25);
    int shown = 0;
    t.WaitFor([&](const PaneScreen& s) {
      const std::string row = s.Trimmed(2);
      shown = row.rfind("Line ", 0) == 0 && s.Contains("ESC-Exit") ? std::atoi(row.c_str() + 5) : 0;
      return shown != 0;
    });
    return shown;
  }

  static std::string dir_, built_;
  std::string work_, doc_;
};

std::string Terminals::dir_, Terminals::built_;

// The process has ended (a zombie nobody reaped yet has too).
bool Gone(int pid) {
  const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

bool WaitUntilGone(int pid, int timeoutMs = 5000) {
  for (int waited = 0; waited < timeoutMs && !Gone(pid); waited += 10) usleep(10000);
  return Gone(pid);
}

// ---- closing the terminal ----------------------------------------------------------

struct EndCase {
  const char* name;
  int signal;    // 0: the tmux pane is killed
  int then = 0;  // a second signal right after the first
};

class EndsSaving : public Terminals, public testing::WithParamInterface<EndCase> {};

// A hang-up or SIGTERM ends the viewer as Esc would: the place is saved, the
// terminal given back, and the next start with "/PAGE:" opens there. A
// second signal on the heels of the first does not cut the save short.
TEST_P(EndsSaving, TheNextStartOpensWhereItWas) {
  const EndCase& c = GetParam();
  {
    TmuxSession t(Wrapped("/NOMENU"), 80, 25);
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 25, 1); })) << t.Screen().Dump();
    t.SendKeys("NPage NPage Down");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 25, 46); })) << t.Screen().Dump();
    const int pid = ViewerPid();
    ASSERT_GT(pid, 1);
    if (c.signal != 0) {
      kill(pid, c.signal);
      if (c.then != 0) kill(pid, c.then);
      ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return Ended(); })) << t.Screen().Dump();
      EXPECT_EQ(ExitStatus(), 0);
      ExpectTerminalGivenBack(t.WaitStable());
    } else {
      t.Tmux({"kill-pane", "-t", "0"});
      ASSERT_TRUE(WaitUntilGone(pid)) << "the viewer outlived its terminal";
    }
  }
  EXPECT_EQ(SavedPlace(), 46);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndsSaving,
                         testing::Values(EndCase{"HangUp", SIGHUP}, EndCase{"Terminate", SIGTERM},
                                         EndCase{"HangUpThenTerminate", SIGHUP, SIGTERM},
                                         EndCase{"PaneKilled", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A SIGTERM while a slow spooler has the print job: the viewer ends now,
// saving as it does, and leaves the whole job to the spooler, instead of
// ending only once the spooler is done.
TEST_F(Terminals, TerminateWhileASlowSpoolerPrints) {
  const std::string w = ShellQuote(work_);
  PutText(work_ + "/short.txt", "first\nsecond\n");
  ASSERT_EQ(std::system((ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) +
                         " --print --print-device PRN " + w + "/short.txt -o " + ShellQuote(doc_) +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  fs::create_directories(work_ + "/bin");
  // It takes the job, notes its pid and then takes its time.
  PutText(work_ + "/bin/lp",
          "#!/bin/sh\n/bin/cat > " + w + "/lp.input\necho $$ > " + w + "/lp.pid\nexec /bin/sleep 60\n");
  chmod((work_ + "/bin/lp").c_str(), 0755);
  TmuxSession t(Wrapped("/NOMENU", work_ + "/bin"), 80, 25);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(2) == "first"; })) << t.Screen().Dump();
  t.SendKeys("F2 Enter Enter Enter Enter Enter Enter Enter");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return fs::exists(work_ + "/lp.pid"); }))
      << t.Screen().Dump();
  const int lp = std::atoi(FileText(work_ + "/lp.pid").c_str());
  EXPECT_EQ(t.Screen().Trimmed(25), " Printing page 1.  Press ESC to Cancel.");
  kill(ViewerPid(), SIGTERM);
  EXPECT_TRUE(t.WaitFor([&](const PaneScreen&) { return Ended(); })) << t.Screen().Dump();
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_EQ(FileText(work_ + "/lp.input"), "first\nsecond\n");
  EXPECT_FALSE(Gone(lp));  // the spooler goes on with the job
  if (lp > 1) kill(lp, SIGKILL);
}

// The terminal goes away without a signal reaching the viewer (it ignores
// SIGHUP, as under nohup): its input ends, and the viewer saves and ends
// instead of waiting for ever.
TEST_F(Terminals, TheEndOfInputSavesAndEnds) {
  PtySession s("trap '' HUP; exec " + ShellQuote(doc_) + " /NOMENU", 80, 25, {"TERM=xterm-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 1); })) << s.Screen().Dump();
  s.SendBytes("\x1b[6~\x1b[B");
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 24); })) << s.Screen().Dump();
  s.HangUp();
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(SavedPlace(), 24);
}

// How a process is waiting, from /proc/PID/syscall: in poll() with no
// timeout, in poll() with one, elsewhere (running, or another call), or not
// known on this machine.
enum class PollWait { NoTimeout, Timed, Elsewhere, Unknown };

PollWait PollWaitOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, count, limit;
  if (!(in >> number)) return PollWait::Unknown;
  if (number == "running" || !(in >> fds >> count >> limit)) return PollWait::Elsewhere;
  const unsigned long long arg = std::stoull(limit, nullptr, 16);
#if defined(__x86_64__)
  if (number == "7") return int32_t(uint32_t(arg)) < 0 ? PollWait::NoTimeout : PollWait::Timed;  // poll
  if (number == "271") return arg == 0 ? PollWait::NoTimeout : PollWait::Timed;                  // ppoll
#elif defined(__aarch64__)
  if (number == "73") return arg == 0 ? PollWait::NoTimeout : PollWait::Timed;  // ppoll
#else
  return PollWait::Unknown;
#endif
  return PollWait::Elsewhere;
}

// The next wait in poll() the viewer is found in (Elsewhere when it never waits).
PollWait NextPollWait(int pid) {
  for (int i = 0; i < 2000; ++i) {
    const PollWait w = PollWaitOf(pid);
    if (w != PollWait::Elsewhere) return w;
    usleep(2000);
  }
  return PollWait::Elsewhere;
}

// Polls until the viewer waits with no timeout; false if it never does.
bool ComesToRest(int pid) {
  for (int i = 0; i < 2000; ++i) {
    if (PollWaitOf(pid) == PollWait::NoTimeout) return true;
    usleep(2000);
  }
  return false;
}

// Waiting for a key the viewer sleeps in poll() with no timeout; while
// automatic scrolling runs it wakes for the ticks, and the text moves on.
TEST_F(Terminals, WaitingForAKeyHasNoTimeoutUnlessScrolling) {
  PtySession s("exec " + ShellQuote(doc_) + " /NOMENU", 80, 25, {"TERM=xterm-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 1); })) << s.Screen().Dump();
  if (PollWaitOf(s.Pid()) == PollWait::Unknown) GTEST_SKIP() << "no /proc/PID/syscall to read here";
  EXPECT_TRUE(ComesToRest(s.Pid()));

  s.SendBytes("+9");  // the slowest speed: a step every 40 ticks
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 2); })) << s.Screen().Dump();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(NextPollWait(s.Pid()), PollWait::Timed) << "look " << i;
    usleep(1000);
  }
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 3); })) << s.Screen().Dump();

  s.SendBytes(" ");  // stops the scrolling
  EXPECT_TRUE(ComesToRest(s.Pid()));
  EXPECT_TRUE(ShowsWindow(s.WaitQuiet(), 25, 3)) << s.Screen().Dump();
}

class EndingSignals : public Terminals, public testing::WithParamInterface<int> {};

// Every other signal whose default action ends the process gives the
// terminal back first, then ends it as the signal would have.
TEST_P(EndingSignals, GiveTheTerminalBack) {
  const int sig = GetParam();
  PtySession s(Wrapped("/NOMENU"), 80, 25, {"TERM=xterm-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 1) && sc.alternateScreen; }))
      << s.Screen().Dump();
  kill(ViewerPid(), sig);
  ASSERT_TRUE(s.WaitFor([&](const PaneScreen&) { return Ended(); })) << s.Screen().Dump();
  EXPECT_EQ(ExitStatus(), 128 + sig);
  ExpectTerminalGivenBack(s.WaitStable());
}

std::string SignalName(int sig) {
  if (sig >= SIGRTMIN) return "RTMIN" + std::to_string(sig - SIGRTMIN);
  return sigabbrev_np(sig);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignals,
                         testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                         SIGPROF, SIGTRAP, SIGSYS, SIGPWR, SIGSTKFLT, SIGIO, SIGQUIT,
                                         SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
                         [](const auto& info) { return SignalName(info.param); });

// ---- sizes ------------------------------------------------------------------------

// 80x24, the size most terminal emulators open with: title bar, 22 text rows,
// the status line; a page is 21 lines; F9 has nothing larger to offer.
TEST_F(Terminals, EightyByTwentyFourWorks) {
  TmuxSession t(ShellQuote(doc_) + " /NOMENU", 80, 24);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 24, 1); })) << t.Screen().Dump();
  t.SendKeys("NPage F9");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 24, 22); })) << t.Screen().Dump();
  t.SendKeys("Escape");
}

// A 50-row pane that shrinks: the viewer falls back to the largest mode that
// fits at each step, on the same line. Smaller than every mode, it shows
// the grow message, and keys other than Esc do nothing unseen.
TEST_F(Terminals, AShrinkingPaneFallsBackToWhatFits) {
  TmuxSession t(Wrapped("/NOMENU"), 80, 50);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 50, 1); })) << t.Screen().Dump();
  t.SendKeys("Down Down");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 50, 3); })) << t.Screen().Dump();
  struct Step {
    int height, rows;
  } steps[] = {{45, 43}, {30, 25}, {24, 24}};
  for (const Step& step : steps) {
    t.Resize(80, step.height);
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return ShowsWindow(s, step.rows, 3); }))
        << step.height << " rows:\n"
        << t.Screen().Dump();
  }
  t.Resize(80, 20);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return ShowsOnlyLine(s, "Terminal too small: 80x24 needed, this one is 80x20. Enlarge it to go on.");
  })) << t.Screen().Dump();
  t.SendKeys("NPage NPage End");
  t.WaitStable();
  t.Resize(80, 30);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 25, 3); })) << t.Screen().Dump();
  t.Resize(80, 20);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Text(1).rfind("Terminal too small", 0) == 0; }));
  t.SendKeys("Escape");  // still leaves, unseen or not
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return Ended(); })) << t.Screen().Dump();
  EXPECT_EQ(ExitStatus(), 0);
}

// The 24 rows of an 80x24 pane stand in for 25: grown back to 25 rows, from
// 24 or from too small, the viewer is in 25 rows again with its status line
// on the last row (it stayed on row 24, row 25 empty, until F9); Ctrl+L
// keeps it so.
TEST_F(Terminals, GrownBackTo25RowsTheStatusLineIsOnTheLastRow) {
  TmuxSession t(ShellQuote(doc_) + " /NOMENU", 80, 25);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 25, 1); })) << t.Screen().Dump();
  for (int smaller : {24, 20}) {
    t.Resize(80, smaller);
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) {
      return smaller == 24 ? ShowsWindow(s, 24, 1) : s.Text(1).rfind("Terminal too small", 0) == 0;
    })) << smaller
        << " rows:\n"
        << t.Screen().Dump();
    t.Resize(80, 25);
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 25, 1); }))
        << "from " << smaller << " rows:\n"
        << t.Screen().Dump();
    EXPECT_TRUE(Bar(t.Cell(25, 80)));
    t.SendKeys("C-l");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 25, 1); })) << t.Screen().Dump();
    EXPECT_TRUE(t.WaitStable().Text(24).find("ESC-Exit") == std::string::npos);
  }
  t.SendKeys("Escape");
}

// The first screen's bytes, as the pane received them (tmux's pipe-pane),
// of `command` run with TERM=`term` once the pipe is set up.
struct FirstScreen {
  std::string bytes;
  PaneScreen shown;
};

FirstScreen FirstScreenOf(const std::string& work, const std::string& command, const std::string& term) {
  const std::string go = work + "/go." + term, log = work + "/bytes." + term;
  TmuxSession t("while [ ! -e " + ShellQuote(go) + " ]; do sleep 0.02; done; exec " + command, 80, 25,
                {"TERM=" + term});
  t.Tmux({"pipe-pane", "-o", "-t", "0", "cat > " + ShellQuote(log)});
  PutText(go, "");
  FirstScreen f;
  const bool shown = t.WaitFor([&](const PaneScreen& s) {
    return s.Text(25).find("ESC-Exit") != std::string::npos &&
           FileText(log).find("ESC-Exit") != std::string::npos;
  });
  f.shown = t.WaitStable();
  f.bytes = FileText(log);
  EXPECT_TRUE(shown) << term << ":\n" << f.shown.Dump();
  t.SendKeys("Escape");
  return f;
}

// Where terminfo says the terminal erases in the current background (bce,
// as xterm's entry does), the rows' trailing blanks are erased in their
// colour instead of sent; where it does not (screen's entry), the blanks
// paint the background. In tmux the two show the same characters (its
// capture leaves erased cells out, colour and all); libvterm shows the
// erased cells in the row's colour.
TEST_F(Terminals, TrailingBlanksAreErasedWhereTheTerminalErasesInColour) {
  const std::string command = ShellQuote(doc_) + " /NOMENU";
  const FirstScreen erasing = FirstScreenOf(work_, command, "xterm-256color");
  const FirstScreen padding = FirstScreenOf(work_, command, "screen");
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(ShowsWindow(erasing.shown, 25, 1)) << erasing.shown.Dump();
  EXPECT_TRUE(ShowsWindow(padding.shown, 25, 1)) << padding.shown.Dump();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(erasing.shown.Text(row), padding.shown.Text(row)) << row;
  EXPECT_NE(erasing.bytes.find("Line 1\x1b[K"), std::string::npos);
  EXPECT_EQ(padding.bytes.find("\x1b[K"), std::string::npos);
  EXPECT_NE(padding.bytes.find("Line 1" + std::string(74, ' ')), std::string::npos);
  EXPECT_LT(erasing.bytes.size(), padding.bytes.size() / 2);

  PtySession s("exec " + command, 80, 25, {"TERM=xterm-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 1); })) << s.Screen().Dump();
  const PaneScreen& shown = s.WaitQuiet();
  EXPECT_NE(s.Received().find("Line 1\x1b[K"), std::string::npos);
  for (int row = 2; row <= 24; ++row)
    for (int col = 8; col <= 80; ++col) {
      ASSERT_EQ(shown.Cell(row, col).ch, ' ') << row << "," << col;
      ASSERT_EQ(shown.Cell(row, col).attr, shown.Cell(row, 1).attr) << row << "," << col;
    }
  s.SendBytes("\x1b");
  EXPECT_EQ(s.Wait(), 0);
}

// A pane that shrinks while a box is up: the fall-back waits for the box
// (it is laid out for the rows in use), so the line says that Esc leaves
// it, not that only a larger terminal goes on; after Esc the viewer falls
// back to the 24 rows there are.
TEST_F(Terminals, AShrinkUnderABoxSaysEscLeavesIt) {
  TmuxSession t(Wrapped("/NOMENU"), 80, 50);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 50, 1); })) << t.Screen().Dump();
  t.SendKeys("F6");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return s.Trimmed(32).find("Enter Selection:") != std::string::npos;
  })) << t.Screen().Dump();
  t.Resize(80, 24);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return ShowsOnlyLine(s, "Terminal too small: 80x50 needed, this one is 80x24. Esc leaves the box.");
  })) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 24, 1); })) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return Ended(); })) << t.Screen().Dump();
}

// The opening menu, opened in a 43-row pane that then shrinks to 80x24: it
// goes on in the 24 rows it has when started there (banner rows, box at rows
// 6 to 20, the prompt), instead of asking the terminal to grow to 25 rows.
TEST_F(Terminals, TheMenuFollowsAPaneShrinkingToEightyByTwentyFour) {
  const std::string menuDoc = work_ + "/MENU";
  const std::string build = ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) +
                            " --menu --title Numbers " + ShellQuote(dir_ + "/numbers.txt") + " -o " +
                            ShellQuote(menuDoc) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0);
  constexpr uint8_t kBanner = 0x19;
  const auto menuShown = [](const PaneScreen& s) {
    return s.Cell(1, 1).ch == ' ' && s.Cell(1, 1).attr == kBanner && s.Cell(24, 80).attr == kBanner &&
           s.Cell(6, 14).ch == 0xDA && s.Cell(6, 14).attr == kBar && s.Cell(20, 67).ch == 0xD9 &&
           s.Cell(20, 67).attr == kBar && s.Cell(6, 13).attr == kBanner && s.Cell(7, 37).ch == 'N' &&
           s.Trimmed(19).find("Enter Selection:") != std::string::npos;
  };
  TmuxSession t(ShellQuote(menuDoc), 80, 43);
  ASSERT_TRUE(t.WaitFor(menuShown)) << t.Screen().Dump();
  t.Resize(80, 24);
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s.rows == 24 && menuShown(s); }))
      << t.Screen().Dump();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 24, 1); })) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(menuShown)) << t.Screen().Dump();
  t.SendKeys("Escape");
}

// Too small at the start: one line that fits the terminal says what is needed.
TEST_F(Terminals, TheTooSmallLineFitsItsTerminal) {
  TmuxSession t(Wrapped("/NOMENU"), 40, 10);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return s.Trimmed(1) == "Too small: 80x24 needed. Esc quits.";
  })) << t.Screen().Dump();
  for (int row = 2; row <= 10; ++row) EXPECT_EQ(t.Screen().Trimmed(row), "") << row;
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return Ended(); })) << t.Screen().Dump();
}

// A stop the viewer cannot catch (SIGSTOP from outside), then fg: the shell
// had the terminal meanwhile and put it back into line mode with echo. The
// viewer takes its keys again at once, none echoed, and still gives back
// the terminal it found.
TEST_F(Terminals, AStopFromOutsideThenContinueTakesTheKeysAgain) {
  TmuxSession t(Wrapped("/NOMENU"), 80, 25);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 25, 1); })) << t.Screen().Dump();
  const int pid = ViewerPid();
  ASSERT_GT(pid, 1);
  ASSERT_TRUE(StopFromOutside(pid, t.PaneTty()));
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  t.SendKeys("NPage");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 25, 23); })) << t.Screen().Dump();
  EXPECT_FALSE(t.Screen().Contains("[6~")) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return Ended(); })) << t.Screen().Dump();
  ExpectTerminalGivenBack(t.WaitStable());
}

// ---- terminal types ---------------------------------------------------------------

class PaddedTerminals : public Terminals, public testing::WithParamInterface<const char*> {};

// vt100, vt102 and vt220 carry delays such as $<5> in their entries: they
// never show; lines scroll, the help opens and closes, all 24 rows are right.
TEST_P(PaddedTerminals, ShowNoDelays) {
  TmuxSession t(ShellQuote(doc_) + " /NOMENU; echo EXIT=$?; read x", 80, 24,
                {std::string("TERM=") + GetParam()});
  auto clean = [](const PaneScreen& s) { return !s.Contains("$<"); };
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 24, 1); })) << t.Screen().Dump();
  EXPECT_TRUE(clean(t.Screen())) << t.Screen().Dump();
  t.SendKeys("Down Down NPage");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 24, 24); })) << t.Screen().Dump();
  EXPECT_TRUE(clean(t.Screen())) << t.Screen().Dump();
  t.SendKeys("F1");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("<Up> - Up one line"); }))
      << t.Screen().Dump();
  EXPECT_TRUE(clean(t.Screen())) << t.Screen().Dump();
  t.SendKeys("x");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 24, 24); })) << t.Screen().Dump();
  EXPECT_TRUE(clean(t.Screen())) << t.Screen().Dump();
  t.SendKeys("Escape");
}

INSTANTIATE_TEST_SUITE_P(Entries, PaddedTerminals, testing::Values("vt100", "vt102", "vt220"),
                         [](const auto& info) { return std::string(info.param); });

// A terminal whose entry cannot place the cursor would print the screen's
// sequences as text: it gets the document's text, as a pipe does, and the
// run ends at once, saving nothing.
TEST_F(Terminals, ADumbTerminalGetsTheText) {
  const std::string before = FileText(doc_);
  TmuxSession t(ShellQuote(doc_) + "; echo EXIT=$?; read x", 80, 24, {"TERM=dumb"});
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("EXIT="); })) << t.Screen().Dump();
  const PaneScreen& s = t.Screen();
  EXPECT_FALSE(s.alternateScreen);
  // The last lines of the text, then the exit status.
  EXPECT_EQ(s.Trimmed(21), LineText(kLines - 1)) << s.Dump();
  EXPECT_EQ(s.Trimmed(22), LineText(kLines)) << s.Dump();
  EXPECT_EQ(s.Trimmed(23), "EXIT=0") << s.Dump();
  EXPECT_EQ(FileText(doc_), before);
}

// Without an alternate screen the last frame stays; the shell's prompt goes
// on the last row, cleared, not over the text at the top.
TEST_F(Terminals, WithoutAnAlternateScreenThePromptGoesBelow) {
  TmuxSession t(ShellQuote(doc_) + " /NOMENU; read x", 80, 24, {"TERM=vt100"});
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return ShowsWindow(s, 24, 1); })) << t.Screen().Dump();
  EXPECT_FALSE(t.Screen().alternateScreen);
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.cursorY == 23 && s.Trimmed(24).empty(); }))
      << t.Screen().Dump();
  EXPECT_EQ(t.Screen().cursorX, 0);
  EXPECT_TRUE(t.Screen().cursorVisible);
}

// Line drawing on a vt100 reaches the line-drawing set through shift out,
// which needs the set designated first.
TEST_F(Terminals, Vt100DrawsLinesInTheCLocale) {
  PtySession s("exec " + ShellQuote(doc_) + " /NOMENU", 80, 24, {"TERM=vt100", "LANG=C"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) {
    return sc.Trimmed(24).find("ESC-Exit") != std::string::npos;
  })) << s.Screen().Dump();
  s.SendBytes("\x1bOP");
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Contains("<Up> - Up one line"); }))
      << s.Screen().Dump();
  // The box of 24 rows spans rows 3 to 21.
  EXPECT_EQ(s.Cell(3, 3).glyph, U'\u250C');
  EXPECT_EQ(s.Cell(3, 40).glyph, U'\u2500');
  EXPECT_EQ(s.Cell(21, 78).glyph, U'\u2518');
  EXPECT_EQ(s.Cell(10, 3).glyph, U'\u2502');
  s.SendBytes("x\x1b");
  EXPECT_EQ(s.Wait(), 0);
}

// A UTF-8 locale that is not installed here (a remote login passing on its
// LANG) still means a UTF-8 terminal: the document's é is drawn as é, not
// as the e of terminals without Unicode; a locale that is not UTF-8 still
// gets the look-alike.
TEST_F(Terminals, AMissingUtf8LocaleStillDrawsUnicode) {
  PutText(work_ + "/cafe.txt", "caf\u00e9\n");
  const std::string doc = work_ + "/CAFE";
  ASSERT_EQ(std::system((ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) + " " +
                         ShellQuote(work_ + "/cafe.txt") + " -o " + ShellQuote(doc) + " >/dev/null 2>&1")
                            .c_str()),
            0);
  for (const auto& [lang, shown] : {std::pair<const char*, char32_t>{"xx_YY.UTF-8", U'\u00e9'},
                                    {"xx_YY.utf8", U'\u00e9'},
                                    {"xx_YY.ISO-8859-1", U'e'},
                                    {"C", U'e'}}) {
    TmuxSession t(ShellQuote(doc) + " /NOMENU", 80, 25, {std::string("LANG=") + lang});
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
      return s.Contains("ESC-Exit") && s.Text(2).find("caf") == 0;
    })) << lang
        << "\n"
        << t.Screen().Dump();
    EXPECT_EQ(t.Screen().Cell(2, 4).glyph, shown) << lang << "\n" << t.Screen().Dump();
    t.SendKeys("Escape");
  }
}

// A terminal whose entry names sequences of its own (compiled here with tic):
// they work beside the built-in ones.
TEST_F(Terminals, TheTerminalsOwnKeySequencesWork) {
  if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "tic missing";
  const std::string info = work_ + "/terminfo";
  PutText(work_ + "/odd.src",
          "dvodd|terminal with its own keys,\n"
          "\tkf1=\\E[91~, khome=\\E[92~, kend=\\E[93~, knp=\\E[94~, use=xterm-256color,\n");
  ASSERT_EQ(
      std::system(
          ("tic -x -o " + ShellQuote(info) + " " + ShellQuote(work_ + "/odd.src") + " 2>/dev/null").c_str()),
      0);
  PtySession s("exec " + ShellQuote(doc_) + " /NOMENU", 80, 25, {"TERM=dvodd", "TERMINFO=" + info});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 1); })) << s.Screen().Dump();
  s.SendBytes("\x1b[94~");  // PgDn
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 23); })) << s.Screen().Dump();
  s.SendBytes("\x1b[93~");  // End
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return RowIs(sc, 23, LineText(kLines)); }))
      << s.Screen().Dump();
  s.SendBytes("\x1b[92~\x1b[B");  // Home, then the built-in Down
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 25, 2); })) << s.Screen().Dump();
  s.SendBytes("\x1b[91~");  // F1
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Contains("<Up> - Up one line"); }))
      << s.Screen().Dump();
  s.SendBytes("x\x1b");
  EXPECT_EQ(s.Wait(), 0);
}

// ---- stray output -------------------------------------------------------------------

bool SameCells(const PaneScreen& a, const PaneScreen& b) {
  for (int r = 1; r <= a.rows; ++r)
    for (int c = 1; c <= a.columns; ++c) {
      const ScreenCell &x = a.Cell(r, c), &y = b.Cell(r, c);
      if (x.glyph != y.glyph || x.attr != y.attr || x.underline != y.underline || x.reverse != y.reverse)
        return false;
    }
  return true;
}

struct StrayCase {
  const char* name;
  const char* keys;  // what follows the stray output
  int rowsAfter;
};

class StrayOutput : public Terminals, public testing::WithParamInterface<StrayCase> {};

// Another program writes into the viewer's terminal: Ctrl+L, and any full
// redraw (the help closing, a row mode change), leave none of it.
TEST_P(StrayOutput, IsGoneAfterARepaint) {
  const StrayCase& c = GetParam();
  PtySession s("exec " + ShellQuote(doc_) + " /NOMENU", 100, 50, {"TERM=xterm-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 50, 1); })) << s.Screen().Dump();
  s.SendBytes("\x1b[6~\x1b[B");
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return ShowsWindow(sc, 50, 49); })) << s.Screen().Dump();
  const PaneScreen before = s.WaitQuiet(100);
  s.Stray("\x1b[7;20H\x1b[1;31mstray output\x1b[44;90H more\x1b(0qqqq\r\n");
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Contains("stray output"); }))
      << s.Screen().Dump();
  s.SendBytes(c.keys);
  const PaneScreen& after = s.WaitQuiet(100);
  EXPECT_FALSE(after.Contains("stray output")) << after.Dump();
  EXPECT_FALSE(after.Contains("more")) << after.Dump();
  EXPECT_TRUE(ShowsWindow(after, c.rowsAfter, 49)) << after.Dump();
  if (c.rowsAfter == 50) {
    EXPECT_TRUE(SameCells(before, after)) << before.Dump() << after.Dump();
  }
  for (int row = 1; row <= 50; ++row)
    for (int col = 81; col <= 100; ++col) ASSERT_EQ(after.Cell(row, col).ch, ' ') << row << "," << col;
  s.SendBytes("\x1b");
  EXPECT_EQ(s.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Repaints, StrayOutput,
                         testing::Values(StrayCase{"CtrlL", "\x0c", 50},
                                         StrayCase{"HelpClosed", "\x1bOPx", 50},
                                         StrayCase{"RowModes", "\x1b[20~", 25}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the randomised run -------------------------------------------------------------

// The help box as the viewer draws it, found on the screen: true when it is
// there, with its borders whole from column 3 to 78.
bool HelpBoxWhole(const PaneScreen& s, bool& shown) {
  shown = false;
  for (int r = 2; r <= s.rows; ++r) {
    if (s.Text(r).find("<Up> - Up one line") == std::string::npos) continue;
    shown = true;
    const std::string top = s.Text(r - 1).substr(2, 76), bottom = s.Text(r + 17).substr(2, 76);
    return top == "\xda" + std::string(74, '\xc4') + "\xbf" &&
           bottom == "\xc0" + std::string(74, '\xc4') + "\xd9";
  }
  return true;
}

// Mode changes, half screens, the help and resizes (too small ones
// included) in a fixed random order, in libvterm's cell grid: at 80x24 or
// more the viewer or its help shows, the help box is whole whenever it
// shows, nothing shows right of column 80, and a repaint from scratch
// (Ctrl+L) changes no cell of what the diffs drew.
TEST_F(Terminals, RandomisedModesHelpAndResizesShowRight) {
  std::mt19937 rng(4);
  int width = 100, height = 45;
  PtySession s("exec " + ShellQuote(doc_) + " /NOMENU /PAGE:2", width, height, {"TERM=xterm-256color"});
  ASSERT_TRUE(s.WaitFor([](const PaneScreen& sc) { return sc.Contains("ESC-Exit"); })) << s.Screen().Dump();
  // Moves scroll by a line and stay well inside the document, so that no
  // end flashes.
  const char* moves[] = {"\x1b[B", "\x1b[A"};
  const int lines[] = {1, -1};
  int net = 0;
  bool help = false;
  std::string log;
  for (int step = 0; step < 60; ++step) {
    const unsigned a = rng() % 10;
    if (help) {
      s.SendBytes("x");
      help = false;
      log += "close ";
    } else if (a < 3) {
      s.SendBytes("\x1b[20~");
      log += "F9 ";
    } else if (a < 4) {
      s.SendBytes("\x1b[20;2~");
      log += "S-F9 ";
    } else if (a < 6) {
      s.SendBytes("\x1bOP");
      help = true;
      log += "F1 ";
    } else if (a < 7) {
      const unsigned m = rng() % 2;
      if (std::abs(net + lines[m]) > 30) continue;
      net += lines[m];
      s.SendBytes(moves[m]);
      log += "move ";
    } else {
      width = 80 + int(rng() % 41);
      height = 20 + int(rng() % 36);
      s.Resize(width, height);
      log += std::to_string(width) + "x" + std::to_string(height) + " ";
    }
    const PaneScreen shown = s.WaitQuiet(80);
    SCOPED_TRACE(log);
    bool helpShown;
    ASSERT_TRUE(HelpBoxWhole(shown, helpShown)) << shown.Dump();
    // A terminal of 80x24 or more always shows the viewer: a mode too large
    // for it gives way to one that fits.
    if (height >= 24) {
      ASSERT_TRUE(help ? helpShown : shown.Contains("ESC-Exit")) << shown.Dump();
    }
    for (int r = 1; r <= shown.rows; ++r)
      for (int c = 81; c <= shown.columns; ++c)
        ASSERT_EQ(shown.Cell(r, c).ch, ' ') << r << "," << c << shown.Dump();
    if (!help && height >= 24 && step % 3 == 0) {
      s.SendBytes("\x0c");
      const PaneScreen& repainted = s.WaitQuiet(80);
      ASSERT_TRUE(SameCells(shown, repainted)) << shown.Dump() << repainted.Dump();
    }
  }
  s.SendBytes("\x1b");
  EXPECT_EQ(s.Wait(), 0);
}

}  // namespace
}  // namespace docview
