// The terminal's own texts, apart from a terminal.
#include "term/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "support/param_names.h"
#include "support/scoped_env.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

struct EmsCase {
  const char* name;
  std::optional<std::string> value;
  uint32_t kilobytes;
};

void PrintTo(const EmsCase& c, std::ostream* os) { *os << c.name; }

class EmsFromEnvironment : public testing::TestWithParam<EmsCase> {};

TEST_P(EmsFromEnvironment, GivesWholePagesOrNone) {
  ScopedVariable ems("DOCVIEW_EMS_KB", GetParam().value);
  EXPECT_EQ(EmsKilobytesFromEnvironment(), GetParam().kilobytes);
}

INSTANTIATE_TEST_SUITE_P(Values, EmsFromEnvironment,
                         testing::Values(EmsCase{"Unset", std::nullopt, 0}, EmsCase{"Empty", "", 0},
                                         EmsCase{"Pages", "1024", 1024}, EmsCase{"CutToAPage", "100", 96},
                                         EmsCase{"LessThanAPage", "15", 0}, EmsCase{"Most", "32768", 32768},
                                         EmsCase{"TooMuch", "32769", 0}, EmsCase{"Negative", "-64", 0},
                                         EmsCase{"NotANumber", "64k", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TooSmallCase {
  const char* name;
  int width, height, needRows;
  bool atStart;
  const char* text;
};

class TooSmall : public testing::TestWithParam<TooSmallCase> {};

// However narrow the terminal, the line fits it and names the size needed.
TEST_P(TooSmall, TheLineFitsTheWidthAndSaysWhatIsNeeded) {
  const TooSmallCase& c = GetParam();
  const std::string text = TooSmallText(c.width, c.height, c.needRows, c.atStart);
  EXPECT_EQ(text, c.text);
  EXPECT_LE(int(text.size()), c.width);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, TooSmall,
    testing::Values(
        TooSmallCase{
            "Wide", 100, 20, 24, true,
            "Terminal too small: 80x24 needed, this one is 100x20. Enlarge it, or press Esc to quit."},
        // 30 rows hold the 25-row mode: only a box keeps the viewer in 50.
        TooSmallCase{"WideOpen", 120, 30, 50, false,
                     "Terminal too small: 80x50 needed, this one is 120x30. Enlarge it, or press Esc to "
                     "leave the box."},
        TooSmallCase{"EightyOpen", 80, 24, 50, false,
                     "Terminal too small: 80x50 needed, this one is 80x24. Esc leaves the box."},
        TooSmallCase{"WideOpenNoModeFits", 100, 20, 25, false,
                     "Terminal too small: 80x25 needed, this one is 100x20. Enlarge it to go on."},
        TooSmallCase{"SeventyOpen", 70, 20, 25, false,
                     "Terminal too small: 80x25 needed, this one is 70x20."},
        TooSmallCase{"SixtyAtStart", 60, 20, 24, true, "Terminal too small: 80x24 needed. Esc quits."},
        TooSmallCase{"Forty", 40, 10, 24, true, "Too small: 80x24 needed. Esc quits."},
        TooSmallCase{"Thirty", 30, 10, 24, true, "Need 80x24. Esc quits."},
        TooSmallCase{"Twenty", 20, 10, 43, false, "Need 80x43."},
        TooSmallCase{"Ten", 10, 5, 24, true, "80x24"}, TooSmallCase{"Four", 4, 5, 24, true, "80x2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs `body` in a child on an 80x25 pseudo-terminal of its own (an xterm)
// and ends it with _exit(body's result), unless the body ends it first;
// what the child wrote to the terminal, and its wait status.
struct ChildRun {
  std::string output;
  int status = 0;
};

ChildRun RunOnPty(const std::function<int()>& body) {
  ChildRun run;
  int master = -1;
  struct winsize ws = {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t child = forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) return run;
  if (child == 0) {
    ::setenv("TERM", "xterm", 1);
    ::_exit(body());
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      run.output.append(buf, size_t(n));
      continue;
    }
    if (::waitpid(child, &run.status, WNOHANG) != 0) break;
    ::usleep(1000);
  }
  ::close(master);
  return run;
}

// A program ending on request (a hang-up) still takes a SIGTERM that comes
// once it has given the terminal back, on its way out: it ends with its own
// status, not killed by that signal after its save. A run that ended
// without a request gives the signal's action back, also after one that
// ended on request.
struct EndRequestCase {
  const char* name;
  bool hangUpFirst;  // the first run ends on a hang-up
  bool secondRun;    // then the terminal is opened and closed again, no request
  int killedBy;      // the SIGTERM after the last Close: 0 = taken, the child exits 0
};

class TerminalEndRequest : public testing::TestWithParam<EndRequestCase> {};

TEST_P(TerminalEndRequest, ASigtermAfterCloseEndsAsTheRunEnded) {
  const EndRequestCase& c = GetParam();
  const int status = RunOnPty([&] {
                       for (int run = 0; run < (c.secondRun ? 2 : 1); ++run) {
                         std::unique_ptr<TerminalHost> host = TerminalHost::Open();
                         if (!host) return 2;
                         if (run == 0 && c.hangUpFirst) {
                           ::kill(::getpid(), SIGHUP);
                           if (!host->EndRequested()) return 3;
                         }
                         host->Close();
                       }
                       ::kill(::getpid(), SIGTERM);
                       return 0;
                     }).status;
  if (c.killedBy == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.killedBy) << "status " << status;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalEndRequest,
                         testing::Values(EndRequestCase{"AfterAHangUp", true, false, 0},
                                         EndRequestCase{"WithoutRequest", false, false, SIGTERM},
                                         EndRequestCase{"RunAgainAfterAHangUp", true, true, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// A last line written after GiveTerminalBackNow lands on the normal screen:
// the alternate screen is left (xterm's rmcup) before it.
TEST(TerminalGiveBack, ALineAfterTheGiveBackIsOnTheNormalScreen) {
  const ChildRun run = RunOnPty([] {
    std::unique_ptr<TerminalHost> host = TerminalHost::Open();
    if (!host) return 2;
    GiveTerminalBackNow();
    (void)!::write(STDERR_FILENO, "LAST LINE", 9);
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  const std::string& out = run.output;
  const size_t entered = out.find("\x1b[?1049h"), left = out.rfind("\x1b[?1049l"),
               line = out.find("LAST LINE");
  ASSERT_NE(line, std::string::npos);
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_LT(entered, left);
  EXPECT_LT(left, line);
}

}  // namespace
}  // namespace docview
