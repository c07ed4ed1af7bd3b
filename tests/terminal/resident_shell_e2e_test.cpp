// The pop-up resident over a real shell, as a user meets it in a terminal
// (tmux): "/TSR:1" prints its two lines and gives a working shell; the hot
// key brings the viewer up over the shell's screen where it was left; Esc
// gives the shell's screen back exactly, with what the shell wrote
// meanwhile; `exit` ends the program with the shell's status, the swap file
// gone. In each swap mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/param_names.h"
#include "support/shell_command.h"
#include "support/test_files.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

struct SwapCase {
  const char* name;
  const char* options;  // after /TSR:1
  const char* env;      // the environment the program gets ("" for none)
  const char* message;  // the install's first line
  bool swapFile;        // the host holds a swap file (it never has a name)
};

const SwapCase kCases[] = {
    {"NoSwapping", " /NOS", "", "TSR Installed. Swapping disabled.", false},
    {"Disk", "", "", "TSR Installed. Disk swapping enabled.", true},
    {"Ems", "", "DOCVIEW_EMS_KB=2048", "TSR Installed. EMS swapping enabled.", false},
};

constexpr int kWidth = 100, kHeight = 30;  // wider and taller than the viewer's 80x25

bool Viewer(const PaneScreen& s) { return s.Contains("ESC-Exit"); }

// The swap file a host in `dir` holds, as "/proc/PID/fd/N": it has no name
// of its own to look for. "" when no process holds one.
std::string HeldSwapFile(const std::string& dir) {
  const std::string wanted = dir + "/DOC.$$$ (deleted)";
  std::error_code e;
  for (const fs::directory_entry& p : fs::directory_iterator("/proc", e)) {
    const std::string pid = p.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code f;
    for (const fs::directory_entry& fd : fs::directory_iterator(p.path() / "fd", f)) {
      std::error_code l;
      if (fs::read_symlink(fd.path(), l).string() == wanted) return fd.path();
    }
  }
  return "";
}

// The host's process id, from its swap file's descriptor; 0 for none.
int HostPid(const std::string& held) { return held.empty() ? 0 : std::atoi(held.c_str() + 6); }

// Whether the name DOC.$$$ is in `dir` (what another user could reach).
bool SwapFileNamed(const std::string& dir) {
  struct stat st;
  return ::lstat((dir + "/DOC.$$$").c_str(), &st) == 0;
}

// A directory with a document built for pop-ups, with a subdirectory.
class ShellSession : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "docview, docbuild or tmux missing";
    char pattern[] = "/tmp/docview-shell-XXXXXX";
    dir_ = mkdtemp(pattern);
    chmod(dir_.c_str(), 0755);
    fs::create_directory(dir_ + "/sub");
    {
      std::ofstream text(dir_ + "/text.txt");
      for (int i = 1; i <= 200; ++i) text << "line " << i << "\n";
    }
    doc_ = dir_ + "/DOC";
    int status = -1;
    const std::string out = ShellOutput(ShellQuote(kDocbuild) + " --popup " + ShellQuote(dir_ + "/text.txt") +
                                            " -o " + ShellQuote(doc_) + " 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << out;
  }
  void TearDown() override {
    std::error_code ignored;  // the host may be deleting its swap file as it goes
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // The document run with /TSR:1 and `options` in a wide pane over /bin/sh,
  // `env` ("" or NAME=value, and `env2` likewise) added; the shell's status
  // is echoed at its end.
  std::unique_ptr<TmuxSession> StartHost(const std::string& options, const std::string& env,
                                         const std::string& env2 = "") {
    std::vector<std::string> vars = {"SHELL=/bin/sh", "PS1=$ ", "ENV="};
    for (const std::string& e : {env, env2})
      if (!e.empty()) vars.push_back(e);
    return std::make_unique<TmuxSession>(
        "cd " + ShellQuote(dir_) + " && ./DOC /TSR:1" + options + "; echo EXIT=$?", kWidth, kHeight, vars);
  }

  // StartHost, then the shell's prompt below the install's two lines;
  // nullptr, the failure reported, when it does not come.
  std::unique_ptr<TmuxSession> HostAtPrompt(const std::string& options, const std::string& env) {
    std::unique_ptr<TmuxSession> host = StartHost(options, env);
    if (!host->Started() || !host->WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) {
      ADD_FAILURE() << host->Screen().Dump();
      return nullptr;
    }
    return host;
  }

  std::string dir_, doc_;
};

class ResidentOverShell : public ShellSession, public testing::WithParamInterface<SwapCase> {};

TEST_P(ResidentOverShell, PopsUpOverTheShellAndGivesItsScreenBack) {
  const SwapCase& c = GetParam();
  const std::unique_ptr<TmuxSession> host = HostAtPrompt(c.options, c.env);
  ASSERT_TRUE(host);
  TmuxSession& t = *host;
  EXPECT_EQ(t.Screen().Trimmed(1), c.message);
  EXPECT_EQ(t.Screen().Trimmed(2), "Press <Ctrl+Alt+D> to view document.");
  EXPECT_FALSE(SwapFileNamed(dir_));
  EXPECT_EQ(!HeldSwapFile(dir_).empty(), c.swapFile);

  // A working shell: its output, in colour, and a line wider than the viewer.
  t.SendLiteral("echo hi; ls --color=always; printf '%099d\\n' 0");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(7) == "$"; })) << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(4), "hi");
  const int subColumn = int(t.Screen().Text(5).find("sub")) + 1;
  ASSERT_GT(subColumn, 0) << t.Screen().Dump();
  EXPECT_FALSE(t.Cell(5, subColumn).defaultFg) << "ls gave the directory its colour";
  EXPECT_EQ(t.Screen().Trimmed(6), std::string(99, '0'));
  const PaneScreen before = t.Capture();

  // Up over the shell's screen: the viewer's 80x25 at the top left, the
  // shell's screen around it as it was.
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(2), "line 1");
  EXPECT_EQ(t.Screen().Text(6).substr(80, 19), std::string(19, '0'));
  t.SendKeys("Down Down Down");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(2) == "line 4"; })) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s == before; }))
      << t.Screen().Dump() << before.Dump();

  // What the shell writes while the viewer is up shows after it.
  t.SendLiteral("sleep 1; echo late; touch marker");
  t.SendKeys("Enter");
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(2), "line 4") << "where the last pop-up was left";
  for (int i = 0; i < 100 && !fs::exists(dir_ + "/marker"); ++i) usleep(20000);
  ASSERT_TRUE(fs::exists(dir_ + "/marker"));
  EXPECT_TRUE(t.Capture().Contains("ESC-Exit")) << "the shell's output stays off the viewer's screen";
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(9) == "$"; })) << t.Screen().Dump();
  const PaneScreen& after = t.Screen();
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(after.Text(row), before.Text(row)) << row;
  EXPECT_EQ(after.Trimmed(7), "$ sleep 1; echo late; touch marker");
  EXPECT_EQ(after.Trimmed(8), "late");
  EXPECT_EQ(after.cursorY, 8);
  EXPECT_EQ(after.cursorX, 2);
  for (int row = 10; row <= kHeight; ++row) EXPECT_EQ(after.Trimmed(row), "") << row;
  EXPECT_FALSE(SwapFileNamed(dir_));
  EXPECT_EQ(!HeldSwapFile(dir_).empty(), c.swapFile);

  // In the lower half screen the upper half shows the shell's screen as
  // video memory was filled from it: characters and colours as they were.
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  t.SendKeys("S-F9 S-F9");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s.Text(4) == before.Text(4) && Viewer(s); }))
      << t.Screen().Dump();
  for (int row = 1; row <= 6; ++row)
    for (int column = 1; column <= kWidth; ++column) {
      EXPECT_EQ(t.Cell(row, column).ch, before.Cell(row, column).ch) << row << "," << column;
      EXPECT_EQ(t.Cell(row, column).attr, before.Cell(row, column).attr) << row << "," << column;
    }
  t.SendKeys("S-F9 Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();

  // The hot key never reached the shell, which ends with its own status.
  t.SendLiteral("exit 3");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=3"); })) << t.Screen().Dump();
  EXPECT_FALSE(SwapFileNamed(dir_));
  EXPECT_EQ(HeldSwapFile(dir_), "");
}

// Keys typed right after the hot key, in the same burst (before the timer
// or the idle call has brought the viewer up), are the viewer's, as on DOS
// where they wait in the keyboard buffer: none of them reaches the shell.
TEST_P(ResidentOverShell, KeysTypedRightAfterTheHotKeyReachTheViewer) {
  const SwapCase& c = GetParam();
  const std::unique_ptr<TmuxSession> host = HostAtPrompt(c.options, c.env);
  ASSERT_TRUE(host);
  TmuxSession& t = *host;
  struct Burst {
    const char* keys;  // sent at once with the hot key
    const char* top;   // the viewer's first text row then
  };
  for (const Burst& b : {Burst{"j j", "line 3"}, Burst{"Down PageDown", "line 24"}}) {
    SCOPED_TRACE(b.keys);
    t.SendKeys(std::string("C-M-d ") + b.keys);
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return Viewer(s) && s.Trimmed(2) == b.top; }))
        << t.Screen().Dump();
    t.SendKeys("Home Escape");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();
    EXPECT_EQ(t.Screen().Trimmed(3), "$") << t.Screen().Dump();
  }
  // With its document gone no viewer comes up: when the request lapses the
  // keys typed with the hot key are the shell's after all.
  fs::rename(doc_, doc_ + ".away");
  t.SendKeys("C-M-d j j");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$ jj"; })) << t.Screen().Dump();
  fs::rename(doc_ + ".away", doc_);
  t.SendKeys("C-u");
  t.SendLiteral("exit");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=0"); })) << t.Screen().Dump();
}

// A viewer run inside the host's shell reaches the copy resident there:
// "/R:" removes it (at once without swapping, at the next tick through the
// request with it) and the swap file goes. A run that does not name the
// host (as one outside it), names one that is gone, or is another user's
// finds nothing.
TEST_P(ResidentOverShell, RemovalFromInsideTheShellReachesTheResidentCopy) {
  const SwapCase& c = GetParam();
  const std::unique_ptr<TmuxSession> host = HostAtPrompt(c.options, c.env);
  ASSERT_TRUE(host);
  TmuxSession& t = *host;
  const std::string nobody =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups ./DOC /R:1; " : "";
  t.SendLiteral(
      "clear; env -u DOCVIEW_HOST_CHANNEL ./DOC /R:1; DOCVIEW_HOST_CHANNEL=/tmp/gone/channel ./DOC /R:1; " +
      nobody + "echo DONE");
  t.SendKeys("Enter");
  // The prompt after DONE: the one before the line was typed is there too
  // until the shell's echo arrives.
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return s.Contains("DONE") && s.Trimmed(s.cursorY + 1) == "$";
  })) << t.Screen().Dump();
  const int notFound = geteuid() == 0 ? 3 : 2;
  for (int row = 1; row <= notFound; ++row)
    EXPECT_EQ(t.Screen().Trimmed(row), "TSR viewer not installed") << row;
  EXPECT_EQ(t.Screen().Trimmed(notFound + 1), "DONE");
  EXPECT_EQ(!HeldSwapFile(dir_).empty(), c.swapFile);

  t.SendLiteral("clear; ./DOC /R:1; echo R=$?");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("R=0"); })) << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(1), *c.options != '\0' ? "TSR viewer uninstalled" : "R=0");
  for (int i = 0; i < 100 && !HeldSwapFile(dir_).empty(); ++i) usleep(20000);
  EXPECT_EQ(HeldSwapFile(dir_), "");
  EXPECT_FALSE(SwapFileNamed(dir_));
  t.SendLiteral("clear; ./DOC /R:1; exit 0");
  t.SendKeys("Enter");
  // (A pane whose program has ended may move its first line to the history.)
  std::string text;
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) {
    text = t.Tmux({"capture-pane", "-p", "-S", "-", "-t", "0"});
    return text.find("EXIT=0") != std::string::npos;
  })) << t.Screen().Dump();
  EXPECT_NE(text.find("TSR viewer not installed\nEXIT=0"), std::string::npos) << text;
}

// No typed byte is lost around a pop-up: keys typed while the install runs
// (the next command line, typed ahead or pasted) reach the shell once it
// runs; more keys after the hot key than the BIOS buffer holds all reach the
// viewer; and what is typed on right after the Esc that leaves the viewer,
// in the same burst, reaches the shell.
TEST_F(ShellSession, NoKeyTypedAroundAPopUpIsLost) {
  TmuxSession t("cd " + ShellQuote(dir_) + " && exec /bin/sh", kWidth, kHeight,
                {"SHELL=/bin/sh", "PS1=$ ", "ENV="});
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(1) == "$"; })) << t.Screen().Dump();
  t.SendLiteral("clear; ./DOC /TSR:1 /NOS");
  t.SendKeys("Enter");
  t.SendLiteral("echo typed-''ahead");
  t.SendKeys("Enter");
  // (The shell's terminal echoes the line at once, before or after the
  // shell's first prompt.)
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    for (int row = 3; row <= 5; ++row)
      if (s.Trimmed(row) == "typed-ahead" || s.Trimmed(row) == "$ typed-ahead") return true;
    return false;
  })) << t.Screen().Dump();

  t.SendLiteral("clear");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(1) == "$" && s.cursorY == 0; }))
      << t.Screen().Dump();
  std::string keys = "C-M-d";
  for (int i = 0; i < 20; ++i) keys += " j";
  t.SendKeys(keys);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return Viewer(s) && s.Trimmed(2) == "line 21"; }))
      << t.Screen().Dump();

  // Esc and a command line in one burst, as a paste sends them.
  std::vector<std::string> burst = {"send-keys", "-t", "0", "-H", "1b"};
  for (char c : std::string("echo after-''esc\r")) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(c)));
    burst.emplace_back(hex);
  }
  t.Tmux(burst);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s) && s.Trimmed(2) == "after-esc"; }))
      << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(1), "$ echo after-''esc");
  t.SendLiteral("exit");
  t.SendKeys("Enter");
}

// Another document cannot be made resident beside the host's (its machine
// has one swap kernel, the resident copy's): the run says so in a line and
// ends, instead of beeping and opening as a plain reader; the host's copy
// stays and still pops up.
TEST_F(ShellSession, ASecondDocumentInsideTheHostSaysItCannotBeResident) {
  int status = -1;
  const std::string out = ShellOutput(ShellQuote(kDocbuild) + " --popup " + ShellQuote(dir_ + "/text.txt") +
                                          " -o " + ShellQuote(dir_ + "/OTHER") + " 2>&1",
                                      &status);
  ASSERT_EQ(status, 0) << out;
  const std::unique_ptr<TmuxSession> host = HostAtPrompt(" /NOS", "");
  ASSERT_TRUE(host);
  TmuxSession& t = *host;
  t.SendLiteral("clear; ./OTHER /TSR:2; echo S=$?");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(2).rfind("S=", 0) == 0; }))
      << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(1),
            "Another document is resident in this shell: this one cannot be resident too.");
  EXPECT_LE(t.Screen().Trimmed(1).size(), 79u) << "a line that wraps at 80 columns";
  EXPECT_EQ(t.Screen().Trimmed(2), "S=1");
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();
  t.SendLiteral("exit");
  t.SendKeys("Enter");
}

// Each hot key the chooser offers, and those of the enhanced keys with Ctrl
// and Alt, pops the viewer up from each form common terminals send it in
// (the xterm modifier form, CSI u, xterm's modifyOtherKeys, ESC before the
// key, and the Alt forms of terminals that cannot say Ctrl); none of the
// bytes reaches the shell. A hot key no terminal can send is said so.
TEST_F(ShellSession, EveryHotKeyPopsUpFromWhatTerminalsSendForIt) {
  const struct {
    const char* hotKey;                           // after /TSR:
    std::vector<std::vector<std::string>> sends;  // the bytes in hex, one form each
  } cases[] = {
      {"1", {{"1b", "04"}, {"1b", "5b", "31", "30", "30", "3b", "37", "75"}}},  // ESC ^D, CSI 100;7u
      {"2", {{"1b", "16"}}},
      {"3",
       {{"1b", "5b", "39", "3b", "37", "75"},                    // CSI 9;7u
        {"1b", "5b", "32", "37", "3b", "37", "3b", "39", "7e"},  // CSI 27;7;9~
        {"1b", "1b", "5b", "5a"},                                // ESC CSI Z
        {"1b", "09"}}},                                          // ESC TAB
      {"4",
       {{"1b", "5b", "31", "32", "37", "3b", "37", "75"},                          // CSI 127;7u
        {"1b", "5b", "32", "37", "3b", "37", "3b", "31", "32", "37", "7e"},        // CSI 27;7;127~
        {"1b", "7f"},                                                              // ESC DEL
        {"1b", "08"}}},                                                            // ESC BS
      {"1096", {{"1b", "5b", "31", "3b", "35", "41"}}},                            // Ctrl+Up: CSI 1;5A
      {"2120", {{"1b", "5b", "31", "3b", "33", "41"}, {"1b", "1b", "5b", "41"}}},  // Alt+Up
      {"3144", {{"1b", "5b", "31", "3b", "37", "41"}}},                            // Ctrl+Alt+Up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hotKey);
    TmuxSession t("cd " + ShellQuote(dir_) + " && ./DOC /TSR:" + c.hotKey + " /NOS", kWidth, kHeight,
                  {"SHELL=/bin/sh", "PS1=$ ", "ENV="});
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
    for (const std::vector<std::string>& bytes : c.sends) {
      SCOPED_TRACE(testing::PrintToString(bytes));
      std::vector<std::string> args = {"send-keys", "-t", "0", "-H"};
      args.insert(args.end(), bytes.begin(), bytes.end());
      t.Tmux(args);
      ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
      t.SendKeys("Escape");
      ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();
      EXPECT_EQ(t.Screen().Trimmed(3), "$") << t.Screen().Dump();
    }
    t.SendLiteral("exit");
    t.SendKeys("Enter");
  }
  TmuxSession t("cd " + ShellQuote(dir_) + " && ./DOC /TSR:315 /NOS", kWidth, kHeight,
                {"SHELL=/bin/sh", "PS1=$ ", "ENV="});
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(4) == "$"; })) << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(2), "Press <RightShift+F1> to view document.");
  EXPECT_EQ(t.Screen().Trimmed(3),
            "RightShift+F1 cannot be typed in a terminal: terminals send either Shift key as the left one.");
}

// The shell leads its own session on the host's terminal (job control
// works), learns the window's new size, and a SIGTERM to the host ends
// the shell, deletes the swap file and gives the terminal back.
TEST_F(ShellSession, WindowSizeJobControlAndTheEndOnSigterm) {
  const std::unique_ptr<TmuxSession> host = StartHost("", "");
  TmuxSession& t = *host;
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
  t.Resize(90, 28);
  // One job for both commands: between two jobs the terminal is the
  // shell's own for a moment, and a Ctrl+Z then stops nothing.
  t.SendLiteral("sh -c 'stty size; sleep 30'");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("28 90"); })) << t.Screen().Dump();
  t.SendKeys("C-z");  // the pty's own line discipline stops the job
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("Stopped"); })) << t.Screen().Dump();
  t.SendLiteral("kill %1; echo $(tty)");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("/dev/pts/"); })) << t.Screen().Dump();
  ASSERT_NE(HeldSwapFile(dir_), "");
  t.SendLiteral("kill -TERM $PPID");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=143"); })) << t.Screen().Dump();
  EXPECT_EQ(HeldSwapFile(dir_), "");
  EXPECT_FALSE(SwapFileNamed(dir_));
}

// The same document resident in two terminals at once, as two users or two
// panes have it: each host swaps to a file of its own made at the name
// beside the document and nameless at once, so neither can truncate or
// share the other's (that would hand each host the other's viewer at its
// next pop-up, the place and all). Each keeps its own place; the first
// one's end takes only its own file, and the second goes on.
TEST_F(ShellSession, TwoHostsOfOneDocumentKeepTheirOwnViewers) {
  const std::unique_ptr<TmuxSession> first = HostAtPrompt("", "");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Screen().Trimmed(1), "TSR Installed. Disk swapping enabled.");
  const std::unique_ptr<TmuxSession> second = HostAtPrompt("", "");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Screen().Trimmed(1), "TSR Installed. Disk swapping enabled.");

  struct Step {
    TmuxSession* host;
    const char* keys;  // after the hot key
    const char* top;   // the first text row then
  };
  const Step steps[] = {
      {first.get(), "Down Down Down", "line 4"},
      {second.get(), "Down", "line 2"},
      {first.get(), "", "line 4"},
      {second.get(), "", "line 2"},
  };
  for (const Step& step : steps) {
    TmuxSession& t = *step.host;
    t.SendKeys("C-M-d");
    ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
    if (*step.keys != '\0') t.SendKeys(step.keys);
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s.Trimmed(2) == step.top; }))
        << t.Screen().Dump();
    t.SendKeys("Escape");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();
  }

  first->SendLiteral("exit");
  first->SendKeys("Enter");
  ASSERT_TRUE(first->WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=0"); }))
      << first->Screen().Dump();
  EXPECT_FALSE(SwapFileNamed(dir_));
  EXPECT_NE(HeldSwapFile(dir_), "") << "the second host's";
  TmuxSession& t = *second;
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return Viewer(s) && s.Trimmed(2) == "line 2"; }))
      << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();
  t.SendLiteral("exit");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=0"); })) << t.Screen().Dump();
}

// In a directory every user may write to, the host's swap file was the
// name DOC.$$$, mode 0666 less the umask (0644: readable by all, the typed
// password in it), and stayed after kill -9. Now it is the user's alone
// (0600) and has no name from the start: there is nothing to read, plant
// or leave behind, however the host ends. A SIGKILL leaves only the
// channel's directory, which the user's next host removes.
struct Ending {
  const char* name;
  int signal;  // 0: the shell's exit
  const char* status;
};

const Ending kEndings[] = {
    {"Exit", 0, "EXIT=0"},
    {"Sigterm", SIGTERM, "EXIT=143"},
    {"Sighup", SIGHUP, "EXIT=129"},
    {"Sigkill", SIGKILL, "EXIT=137"},
};

class HostEnding : public ShellSession, public testing::WithParamInterface<Ending> {};

size_t ChannelDirectories(const std::string& runtime) {
  size_t n = 0;
  for (const std::string& name : FileNames(runtime)) n += name.rfind("docview-host-", 0) == 0 ? 1 : 0;
  return n;
}

TEST_P(HostEnding, TheSwapFileIsPrivateNamelessAndLeavesNothing) {
  const Ending& e = GetParam();
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  const std::string runtime = dir_ + "/run";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  const std::string env = "XDG_RUNTIME_DIR=" + runtime;
  {
    const std::unique_ptr<TmuxSession> host = HostAtPrompt("", env);
    ASSERT_TRUE(host);
    TmuxSession& t = *host;
    EXPECT_EQ(t.Screen().Trimmed(1), "TSR Installed. Disk swapping enabled.");
    const std::string held = HeldSwapFile(dir_);
    ASSERT_NE(held, "");
    struct stat st {};
    ASSERT_EQ(::stat(held.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_FALSE(SwapFileNamed(dir_));
    t.SendKeys("C-M-d");
    ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
    EXPECT_FALSE(SwapFileNamed(dir_)) << "not while the viewer is up either";
    t.SendKeys("Escape");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();
    if (e.signal == 0) {
      t.SendLiteral("exit");
      t.SendKeys("Enter");
    } else {
      ASSERT_EQ(::kill(HostPid(held), e.signal), 0);
    }
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s.Contains(e.status); })) << t.Screen().Dump();
    for (int i = 0; i < 100 && !HeldSwapFile(dir_).empty(); ++i) usleep(20000);
    EXPECT_EQ(HeldSwapFile(dir_), "");
    EXPECT_FALSE(SwapFileNamed(dir_));
    EXPECT_EQ(ChannelDirectories(runtime), e.signal == SIGKILL ? 1u : 0u);
  }
  // The next host of the user finds what a killed one left and removes it.
  const std::unique_ptr<TmuxSession> next = HostAtPrompt("", env);
  ASSERT_TRUE(next);
  EXPECT_EQ(ChannelDirectories(runtime), 1u) << "its own only";
  next->SendLiteral("exit");
  next->SendKeys("Enter");
  ASSERT_TRUE(next->WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=0"); }))
      << next->Screen().Dump();
  EXPECT_EQ(ChannelDirectories(runtime), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, HostEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });

// A swap image cut short while the viewer was up made the host print "Pop-up
// swap failed: the system is halted." and end, and with it the user's shell
// and its jobs; a rewritten one was run from. Now the shell goes on and a
// line says what happened: cut during a pop-up, the viewer is written out
// anew and comes up again; changed between pop-ups, the pop-up is refused.
// The shell's background job lives through it all.
TEST_F(ShellSession, ASwapImageChangedDuringOrBetweenPopUpsLeavesTheShellRunning) {
  const std::unique_ptr<TmuxSession> host = HostAtPrompt("", "");
  ASSERT_TRUE(host);
  TmuxSession& t = *host;
  const std::string held = HeldSwapFile(dir_);
  ASSERT_NE(held, "");
  t.SendLiteral("sleep 300 &");
  t.SendKeys("Enter");
  auto alive = [&](const std::string& word) {
    t.SendLiteral("clear; echo " + word.substr(0, 2) + "\"\"" + word.substr(2));
    t.SendKeys("Enter");
    return t.WaitFor([&](const PaneScreen& s) { return s.Trimmed(1) == word; });
  };

  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  ASSERT_EQ(::truncate(held.c_str(), 0), 0);
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return !Viewer(s) &&
           s.Contains("Pop-up swap: its swap image was changed or could not be read while the viewer was up");
  })) << t.Screen().Dump();
  ASSERT_TRUE(alive("FIRST")) << t.Screen().Dump();
  // The host's machine works on: a viewer run in the shell reaches it.
  t.SendLiteral("clear; ./DOC /R:2; echo R=$?");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(1) == "R=0"; })) << t.Screen().Dump();
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << "written out anew, the viewer comes up\n" << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();

  {
    const int fd = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string junk(4096, 'Z');
    ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 8192), ssize_t(junk.size()));
    ::close(fd);
  }
  // The screen cleared before the hot key: a clear run after it would wipe
  // the refusal.
  ASSERT_TRUE(alive("READY")) << t.Screen().Dump();
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return s.Contains("Pop-up refused: its swap image was changed");
  })) << t.Screen().Dump();
  EXPECT_FALSE(Viewer(t.Screen()));
  ASSERT_TRUE(alive("SECOND")) << t.Screen().Dump();
  t.SendLiteral("jobs; kill %1; exit 0");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=0"); })) << t.Screen().Dump();
}

// The shell's screen for the tests that look at what lies around the
// viewer: rows of 99 characters, each row's own ("rowNN" and letters
// shifted by the row), then the prompt on the row after them.
constexpr int kWideRows = 27;
std::string WideRow(int row) {
  std::string s = (row < 10 ? "row0" : "row") + std::to_string(row);
  for (int c = int(s.size()); c < 99; ++c) s += char('a' + (c + row) % 26);
  return s;
}
void WriteWideRows(const std::string& path) {
  std::ofstream wide(path);
  for (int row = 1; row <= kWideRows; ++row) wide << WideRow(row) << "\n";
}
// The shell's screen drawn with its top at `first` of the wide rows: the
// row on the pane (1-based) holds that wide row or the prompt after them.
std::string ShellRowText(int paneRow, int first) {
  const int wide = first + paneRow - 1;
  return wide <= kWideRows ? WideRow(wide) : wide == kWideRows + 1 ? "$" : "";
}
// Where the shell's screen shows around the viewer's 80x25 (columns past
// 80 of its rows, every row below them), it holds exactly what the shell
// drew; an empty string when it does.
std::string AroundTheViewer(const PaneScreen& s, int first) {
  for (int row = 1; row <= s.rows; ++row) {
    std::string want = ShellRowText(row, first);
    want.resize(size_t(s.columns), ' ');
    for (int column = row <= 25 ? 81 : 1; column <= s.columns; ++column) {
      const ScreenCell& cell = s.Cell(row, column);
      if (cell.ch != uint8_t(want[size_t(column - 1)]) || cell.attr != 0x07)
        return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": '" + char(cell.ch) +
               "'\n" + s.Dump();
    }
  }
  return "";
}

// What lies around the viewer is the shell's while the viewer is up: its
// rows scrolling leave the shell's columns beside them alone. On a resize
// the shell learns the new size, the viewer is drawn again at the top left,
// and the shell's screen around it stays shown, as libvterm has it at the
// new size (growing adds blank rows below; shrinking pushes the top rows
// off, as the cursor's row would leave the screen). Esc gives the shell's
// screen back at the new size.
TEST_F(ShellSession, AResizeDuringAPopUpKeepsTheShellsScreenAroundTheViewer) {
  WriteWideRows(dir_ + "/wide.txt");
  const std::unique_ptr<TmuxSession> host = StartHost(" /NOS", "");
  TmuxSession& t = *host;
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
  t.SendLiteral("clear; cat wide.txt");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(kWideRows + 1) == "$"; }))
      << t.Screen().Dump();
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  EXPECT_EQ(AroundTheViewer(t.Capture(), 1), "");
  // The viewer's rows moving up leave the shell's columns beside them alone.
  t.SendKeys("Down Down Down");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Text(2).rfind("line 4 ", 0) == 0; }))
      << t.Screen().Dump();
  EXPECT_EQ(AroundTheViewer(t.Screen(), 1), "");

  struct Step {
    int width, height;
    int first;  // the wide row at the top of the shell's screen
  };
  for (const Step& step : {Step{110, 34, 1}, Step{90, 26, 3}}) {
    t.Resize(step.width, step.height);
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) {
      return s.columns == step.width && Viewer(s) && s.Text(2).rfind("line 4 ", 0) == 0 &&
             AroundTheViewer(s, step.first).empty();
    })) << step.width
        << "x" << step.height << ": " << AroundTheViewer(t.Screen(), step.first) << t.Screen().Dump();
    EXPECT_EQ(t.Screen().Text(25).find("ESC-Exit"), 71u) << t.Screen().Dump();
  }
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s); })) << t.Screen().Dump();
  for (int row = 1; row <= 26; ++row) {
    std::string want = ShellRowText(row, 3).substr(0, 90);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(t.Screen().Trimmed(row), want) << row;
  }
  t.SendLiteral("clear; stty size");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(1) == "26 90"; })) << t.Screen().Dump();
}

// A program in the shell that switches between the normal and the
// alternate screen while the viewer is up, told when through a named pipe:
// entering the alternate screen, or leaving it, writing on the normal
// screen and entering it again. After the pop-down each of the terminal's
// two buffers shows what the program put there, none of the viewer's
// cells: the alternate screen at once, the normal one when the program
// leaves the alternate screen at a key.
TEST_F(ShellSession, ScreenSwitchesWhileTheViewerIsUpLeaveItOnNeitherScreen) {
  struct Case {
    const char* name;
    const char* script;     // what the program does; "go" is the pipe
    bool upOverAlternate;   // the viewer comes up over the alternate screen
    const char* alternate;  // the alternate screen's first row at the pop-down
    std::vector<std::string>
        normal;  // the normal screen's rows after the wide ones, when the program has ended
  };
  const Case cases[] = {
      {"entered",
       "read x < go; alt 'alt one'; touch done; read x; normal; echo back",
       false,
       "alt one",
       {"$ sh screens.sh", "back", "$"}},
      {"left and entered again",
       "alt 'alt one'; read x < go; normal; echo between; alt 'alt two'; touch done; read x; normal; "
       "echo back",
       true,
       "alt two",
       {"$ sh screens.sh", "between", "back", "$"}},
  };
  WriteWideRows(dir_ + "/wide.txt");
  const std::unique_ptr<TmuxSession> host = StartHost(" /NOS", "");
  TmuxSession& t = *host;
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
  constexpr int kShown = 20;  // wide rows on the normal screen
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream script(dir_ + "/screens.sh");
      script << "alt() { printf '\\033[?1049h\\033[H\\033[2J%s' \"$1\"; }\n"
             << "normal() { printf '\\033[?1049l'; }\n"
             << c.script << "\n";
    }
    fs::remove(dir_ + "/go");
    fs::remove(dir_ + "/done");
    ASSERT_EQ(mkfifo((dir_ + "/go").c_str(), 0600), 0);
    t.SendLiteral("clear; head -" + std::to_string(kShown) + " wide.txt");
    t.SendKeys("Enter");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(kShown + 1) == "$"; }))
        << t.Screen().Dump();
    t.SendLiteral("sh screens.sh");
    t.SendKeys("Enter");
    if (c.upOverAlternate) {
      ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
        return s.alternateScreen && s.Trimmed(1) == "alt one";
      })) << t.Screen().Dump();
    } else {
      ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(kShown + 1) == "$ sh screens.sh"; }))
          << t.Screen().Dump();
    }
    t.SendKeys("C-M-d");
    ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
    std::ofstream(dir_ + "/go") << "\n";
    for (int i = 0; i < 250 && !fs::exists(dir_ + "/done"); ++i) usleep(20000);
    ASSERT_TRUE(fs::exists(dir_ + "/done"));
    // A key the viewer answers after the program's output was there: the
    // host has read it.
    t.SendKeys("Down");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Text(2).rfind("line 2 ", 0) == 0; }))
        << t.Screen().Dump();
    t.SendKeys("Up Escape");
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return !Viewer(s) && s.Trimmed(1) == c.alternate; }))
        << t.Screen().Dump();
    EXPECT_TRUE(t.Screen().alternateScreen);
    for (int row = 2; row <= kHeight; ++row) EXPECT_EQ(t.Screen().Trimmed(row), "") << row;
    t.SendKeys("Enter");
    const int last = kShown + int(c.normal.size());
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return !s.alternateScreen && s.Trimmed(last) == "$"; }))
        << t.Screen().Dump();
    for (int row = 1; row <= kShown; ++row) EXPECT_EQ(t.Screen().Text(row), WideRow(row) + " ") << row;
    for (size_t i = 0; i < c.normal.size(); ++i)
      EXPECT_EQ(t.Screen().Trimmed(kShown + 1 + int(i)), c.normal[i]) << kShown + 1 + int(i);
    for (int row = last + 1; row <= kHeight; ++row) EXPECT_EQ(t.Screen().Trimmed(row), "") << row;
  }
}

// In a locale without UTF-8 the shell's line drawing (the DEC set, chosen
// by ESC ( 0, or by SO after ESC ) 0) comes back at the pop-down as the
// terminal's line drawing where its terminfo entry has it (tmux's "screen"),
// else as ASCII look-alikes (an entry without it).
TEST_F(ShellSession, LineDrawingWithoutUtf8ComesBackAsTheTerminalCanDrawIt) {
  struct Case {
    const char* term;
    std::vector<std::string> rows;  // at the pop-down
    bool lineDrawing;               // the lines in the terminal's line-drawing set
  };
  const Case cases[] = {
      {"TERM=screen", {"lqqk G0", "xax", "mqqj", "lqwqk G1", "tqnqu", "mqvqj", "`a{|y"}, true},
      {"TERM=sun", {"+--+ G0", "|a|", "+--+", "+-+-+ G1", "+-+-+", "+-+-+", "+:*!<"}, false},
  };
  {
    std::ofstream script(dir_ + "/lines.sh");
    // (Cleared as xterm does: the entry without line drawing clears with a form feed.)
    script << "printf '\\033[H\\033[2J'\n"
           << "printf '\\033(0lqqk\\033(B G0\\n\\033(0x\\033(Ba\\033(0x\\033(B\\n\\033(0mqqj\\033(B\\n'\n"
           << "printf '\\033)0\\016lqwqk\\017 G1\\n\\016tqnqu\\017\\n\\016mqvqj\\017\\n'\n"
           << "printf '\\033(0`a{|y\\033(B\\n'\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const std::unique_ptr<TmuxSession> host = StartHost(" /NOS", "LANG=C", c.term);
    TmuxSession& t = *host;
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
    t.SendLiteral("sh lines.sh");
    t.SendKeys("Enter");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(8) == "$"; })) << t.Screen().Dump();
    const PaneScreen before = t.Capture();
    ASSERT_TRUE(before.Cell(1, 1).lineDrawing) << "the shell's program drew lines";
    t.SendKeys("C-M-d");
    ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
    t.SendKeys("Escape");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s) && s.Trimmed(8) == "$"; }))
        << t.Screen().Dump();
    const PaneScreen& after = t.Screen();
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const int row = int(i) + 1;
      EXPECT_EQ(after.Trimmed(row), c.rows[i]) << row;
      for (int column = 1; column <= int(c.rows[i].size()); ++column) {
        // The letters of the lines: all but the "a" between them and the labels.
        const bool line = before.Cell(row, column).lineDrawing;
        EXPECT_EQ(after.Cell(row, column).lineDrawing, line && c.lineDrawing) << row << "," << column;
        EXPECT_EQ(after.Cell(row, column).attr, 0x07) << row << "," << column;
      }
    }
    if (c.lineDrawing) {
      EXPECT_TRUE(after == before) << after.Dump() << before.Dump();
    }
  }
}

// In a locale without UTF-8 the shell's UTF-8 text still reaches the
// terminal as UTF-8, which it decodes: the host's copy of the screen reads it
// so too. Its continuation bytes 80h..9Fh (the 90h of "\u2510") are no C1
// controls that would swallow what follows, and the pop-down gives back each
// character the terminal showed (the box as the terminal's line drawing).
TEST_F(ShellSession, Utf8TextWithoutAUtf8LocaleComesBackAsShown) {
  {
    std::ofstream script(dir_ + "/text.sh");
    script << "printf '\\033[H\\033[2J'\n"
           << "printf '\\342\\224\\214\\342\\224\\200\\342\\224\\220x\\n'\n"
           << "printf 'caf\\303\\251 \\342\\202\\254\\n'\n"
           << "seq 3\n";
  }
  const std::unique_ptr<TmuxSession> host = StartHost(" /NOS", "LANG=C", "LC_ALL=C");
  TmuxSession& t = *host;
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
  t.SendLiteral("sh text.sh");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(6) == "$"; })) << t.Screen().Dump();
  const PaneScreen before = t.Capture();
  ASSERT_EQ(before.Cell(1, 3).glyph, U'\u2510') << before.Dump();
  ASSERT_EQ(before.Cell(2, 4).glyph, U'\u00E9') << before.Dump();
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !Viewer(s) && s.Trimmed(6) == "$"; }))
      << t.Screen().Dump();
  const PaneScreen& after = t.Screen();
  // What a cell shows, a letter of the line-drawing set as its glyph.
  const auto shown = [](const ScreenCell& c) -> char32_t {
    if (!c.lineDrawing) return c.glyph;
    return c.glyph == U'l' ? U'\u250C' : c.glyph == U'q' ? U'\u2500' : c.glyph == U'k' ? U'\u2510' : c.glyph;
  };
  for (int row = 1; row <= 6; ++row) {
    for (int column = 1; column <= kWidth; ++column) {
      EXPECT_EQ(shown(after.Cell(row, column)), shown(before.Cell(row, column))) << row << "," << column;
      EXPECT_EQ(after.Cell(row, column).attr, before.Cell(row, column).attr) << row << "," << column;
    }
  }
  EXPECT_EQ(after.Trimmed(3), "1");
  EXPECT_EQ(after.Trimmed(5), "3");
  t.SendLiteral("exit");
  t.SendKeys("Enter");
}

// The host stopped from outside (SIGSTOP, which it cannot catch), then fg:
// the outer shell had put the terminal back in line mode with echo. The
// host takes it again, so what is typed reaches the inner shell once, as
// typed, not echoed twice a line at a time.
TEST_F(ShellSession, AStopFromOutsideThenContinueRelaysTheKeysAgain) {
  const std::unique_ptr<TmuxSession> host = StartHost(" /NOS", "");
  TmuxSession& t = *host;
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
  const std::string pidFile = dir_ + "/host.pid";
  t.SendLiteral("echo $PPID > " + ShellQuote(pidFile));
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(4) == "$"; })) << t.Screen().Dump();
  const int pid = std::atoi(FileText(pidFile).c_str());
  ASSERT_GT(pid, 1);
  ASSERT_TRUE(StopFromOutside(pid, t.PaneTty()));
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  t.SendLiteral("echo x");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(5) == "x" || s.Trimmed(6) == "x"; }))
      << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(4), "$ echo x") << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Trimmed(5), "x") << t.Screen().Dump();
  t.SendLiteral("exit");
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=0"); })) << t.Screen().Dump();
}

// A flood of plain lines (most of which the host's copy of the screen
// passes over) and what follows it: the pop-down gives the screen back
// exactly as the terminal showed it.
TEST_F(ShellSession, AfterAFloodThePopDownGivesTheScreenBackExactly) {
  const std::unique_ptr<TmuxSession> host = StartHost(" /NOS", "");
  TmuxSession& t = *host;
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
  t.SendLiteral("seq 1 5000; printf '\\033[1;32mgreen\\033[0m wide\\n'; seq 7 9");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return s.Trimmed(kHeight - 1) == "9" && s.Trimmed(kHeight) == "$";
  })) << t.Screen().Dump();
  const PaneScreen before = t.Capture();
  EXPECT_EQ(before.Trimmed(kHeight - 5), "5000");
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s == before; }))
      << t.Screen().Dump() << before.Dump();
}

// Full-screen programs in the host's shell work as they do outside it: the
// pager shows the file on its alternate screen, the viewer pops up over it
// and gives it back cell for cell, and quitting the pager brings the
// shell's screen back; vi edits and writes a file. The shell's PATH holds
// the two alone, the test packages' less and vi, whatever else the machine
// has installed.
TEST_F(ShellSession, APagerAndViWorkInTheShell) {
  const std::string vi = ViProgram();
  if (!CanRun(kLess) || vi.empty()) GTEST_SKIP() << "needs " << kLess << " and vim";
  fs::create_directories(dir_ + "/bin");
  fs::create_symlink(kLess, dir_ + "/bin/less");
  fs::create_symlink(vi, dir_ + "/bin/vi");
  const std::unique_ptr<TmuxSession> host = StartHost("", "PATH=" + dir_ + "/bin");
  TmuxSession& t = *host;
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(3) == "$"; })) << t.Screen().Dump();
  t.SendLiteral("echo before");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(5) == "$"; })) << t.Screen().Dump();
  const PaneScreen shell = t.Capture();

  t.SendLiteral("LESS= LESSOPEN= less text.txt");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.alternateScreen && s.Trimmed(1) == "line 1"; }))
      << t.Screen().Dump();
  t.SendKeys("Space");  // the pager's own keys reach it
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(1) == "line 30"; })) << t.Screen().Dump();
  const PaneScreen pager = t.Capture();
  t.SendKeys("C-M-d");
  ASSERT_TRUE(t.WaitFor(Viewer)) << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return s == pager; }))
      << t.Screen().Dump() << pager.Dump();
  t.SendKeys("q");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !s.alternateScreen && s.Trimmed(6) == "$"; }))
      << t.Screen().Dump();
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(t.Screen().Text(row), shell.Text(row)) << row;
  EXPECT_EQ(t.Screen().Trimmed(5), "$ LESS= LESSOPEN= less text.txt");

  t.SendLiteral("vi -u NONE edited.txt");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.alternateScreen && s.Trimmed(2) == "~"; }))
      << t.Screen().Dump();
  t.SendLiteral("iwritten in vi");
  t.SendKeys("Escape");
  t.SendLiteral(":wq");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return !s.alternateScreen && s.Trimmed(7) == "$"; }))
      << t.Screen().Dump();
  std::ifstream edited(dir_ + "/edited.txt");
  std::string line;
  std::getline(edited, line);
  EXPECT_EQ(line, "written in vi");
  t.SendLiteral("exit");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("EXIT=0"); })) << t.Screen().Dump();
}

INSTANTIATE_TEST_SUITE_P(SwapModes, ResidentOverShell, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SwapCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace docview
