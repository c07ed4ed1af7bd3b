// Printing to PRN and LPT1..LPT3 through a stand-in spooler on PATH: the
// command and its arguments, the job on its standard input, a missing or
// failing spooler as a write error with retry, and jobs that never reach it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "output/output_fixture.h"
#include "support/param_names.h"
#include "support/scoped_env.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// The first line of C4 bytes is there for the character set test, where an ASCII job must turn
// them into hyphens. No page fills its four lines, so the expected jobs also show that short pages
// end in a form feed without blank lines.
DocSpec SpoolDocument() {
  DocSpec doc;
  doc.pages = {{"first page", "\xC4\xC4 two"}, {"second page"}, {"third page"}};
  doc.linesPerPage = 4;
  doc.printDevice = "PRN";
  doc.formFeedAfterPage = true;
  return doc;
}

// In the C locale the line drawing is the terminal's look-alikes.
const std::string kAllPages = "first page\n-- two\n\fsecond page\n\fthird page\n\f";

class SpoolerTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    ASSERT_TRUE(OpenViewer(WriteDocument(SpoolDocument())));
    FullRedraw();
  }
  // The dialog, then keys that come once the job has had time to end.
  void Print(const PrintAnswers& a, std::initializer_list<int16_t> after = {}) {
    ScriptPrintDialog(pc, a);
    for (int16_t k : after) {
      pc.WaitTicksThen(20);
      pc.Keys({k});
    }
    PrintDialog();
    EXPECT_TRUE(pc.ScriptDone());
  }
  std::vector<std::string> Args(const std::string& command) {
    std::vector<std::string> args;
    std::string all = FileText(command + ".args"), line;
    for (char c : all) {
      if (c != '\n') {
        line += c;
        continue;
      }
      args.push_back(line);
      line.clear();
    }
    return args;
  }
  PrintPc pc;
  // The printers the tester's environment names play no part: a case sets
  // the one it is about.
  ScopedVariable lpt1_{"DOCVIEW_LPT1", std::nullopt}, lpt2_{"DOCVIEW_LPT2", std::nullopt},
      lpt3_{"DOCVIEW_LPT3", std::nullopt};
};

struct RouteCase {
  const char* name;
  std::string device;
  std::string variable, printer;  // environment, when set
  std::vector<std::string> args;
};

class SpoolerRouteTest : public SpoolerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(SpoolerRouteTest, RunsLpWithTheJobOnItsInput) {
  const RouteCase& c = GetParam();
  InstallSpooler("lp");
  // Both commands are installed so that the missing lpr.runs below proves lp is preferred.
  InstallSpooler("lpr");
  ScopedVariable path("PATH", StandInPath());
  // Optional, so that the variable is set only in the cases that name one and still lasts until
  // the job has run.
  std::optional<ScopedVariable> printer;
  if (!c.variable.empty()) printer.emplace(c.variable.c_str(), c.printer);
  Print({.device = c.device});
  EXPECT_EQ(FileText("lp.input"), kAllPages);
  EXPECT_EQ(Args("lp"), c.args);
  EXPECT_FALSE(Exists("lpr.runs"));
  EXPECT_FALSE(Exists(c.device));
  // The Lpt3FromTheEnvironment case would leave this file if a shell read the printer name as part
  // of a command line.
  EXPECT_FALSE(Exists("HACKED"));
  EXPECT_EQ(pc.bells, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SpoolerRouteTest,
    ::testing::Values(
        RouteCase{"Prn", "PRN", "", "", {}}, RouteCase{"LowerCasePrn", "prn", "", "", {}},
        RouteCase{"PrnWithColon", "PRN:", "", "", {}},
        RouteCase{"PrnIsLpt1", "PRN", "DOCVIEW_LPT1", "desk", {"-ddesk"}},
        RouteCase{"Lpt1", "Lpt1", "", "", {}}, RouteCase{"Lpt2Default", "LPT2", "", "", {}},
        RouteCase{"Lpt2FromTheEnvironment", "LPT2", "DOCVIEW_LPT2", "office jet", {"-doffice jet"}},
        RouteCase{"Lpt3FromTheEnvironment", "lpt3", "DOCVIEW_LPT3", "-x;touch HACKED", {"-d-x;touch HACKED"}},
        RouteCase{"Lpt3IgnoresLpt2", "LPT3", "DOCVIEW_LPT2", "office", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tester whose profile names a printer for LPT1 gets the same results.
class SpoolerUnderATestersPrinter : public SpoolerTest {
 protected:
  static void SetUpTestSuite() { ::setenv("DOCVIEW_LPT1", "testers-printer", 1); }
  static void TearDownTestSuite() { ::unsetenv("DOCVIEW_LPT1"); }
};

TEST_F(SpoolerUnderATestersPrinter, PrnNamesNoPrinter) {
  InstallSpooler("lp");
  ScopedVariable path("PATH", StandInPath());
  Print({.device = "PRN"});
  EXPECT_EQ(Args("lp"), std::vector<std::string>{});
}

TEST_F(SpoolerTest, LprWhenThereIsNoLp) {
  InstallSpooler("lpr");
  ScopedVariable path("PATH", StandInPath());
  ScopedVariable printer("DOCVIEW_LPT2", "office");
  Print({.device = "LPT2", .firstPage = "2"});
  EXPECT_EQ(FileText("lpr.input"), "second page\n\fthird page\n\f");
  EXPECT_EQ(Args("lpr"), std::vector<std::string>{"-Poffice"});
}

TEST_F(SpoolerTest, AsciiJob) {
  InstallSpooler("lp");
  ScopedVariable path("PATH", StandInPath());
  Print({.charSet = "A", .lastPage = "1"});
  EXPECT_EQ(FileText("lp.input"), "first page\n-- two\n\f");
}

TEST_F(SpoolerTest, NoSpoolerIsAWriteErrorUntilOneIsInstalled) {
  ScopedVariable path("PATH", StandInPath());
  std::string message;
  pc.onIdle = [&] {
    if (message.empty() && pc.Text(25, 2, 5) == "Error") {
      message = pc.RowTrimmed(25);
      InstallSpooler("lp");
    }
  };
  Print({}, {key::Enter});
  EXPECT_EQ(message, " Error writing to output device. No lp or lpr found on PATH.");
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(FileText("lp.input"), kAllPages);
}

TEST_F(SpoolerTest, NoSpoolerAndEscCancels) {
  ScopedVariable path("PATH", StandInPath());
  Print({}, {key::Esc});
  EXPECT_EQ(pc.bells, 1);
  EXPECT_FALSE(Exists("PRN"));
}

TEST_F(SpoolerTest, FailingSpoolerIsAWriteErrorAndRetryHandsTheJobOnAgain) {
  // The first two runs fail and the third succeeds, which makes two bells, two Enters and three
  // runs.
  InstallSpooler("lp", 2);
  ScopedVariable path("PATH", StandInPath());
  Print({}, {key::Enter, key::Enter});
  EXPECT_EQ(pc.bells, 2);
  EXPECT_EQ(FileText("lp.runs"), "3\n");
  EXPECT_EQ(FileText("lp.input"), kAllPages);
}

// A spooler that fails says why on its standard error: its first line
// stands after the message's first sentence, so that no printer and no
// spooler look different; the keys' part follows where there is room.
struct ComplaintCase {
  const char* name;
  std::string complaint;
  std::string status;
  const char* locale = "C";
};

class SpoolerComplaintTest : public SpoolerTest, public ::testing::WithParamInterface<ComplaintCase> {};

TEST_P(SpoolerComplaintTest, StandsOnTheStatusLine) {
  const ComplaintCase& c = GetParam();
  ScopedCharset charset(c.locale);
  ASSERT_TRUE(charset.Taken());
  InstallSpooler("lp", 1, c.complaint);
  ScopedVariable path("PATH", StandInPath());
  std::string status;
  pc.onIdle = [&] {
    if (status.empty() && pc.Text(25, 2, 5) == "Error") status = pc.RowTrimmed(25);
  };
  Print({}, {key::Esc});
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(pc.bells, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Complaints, SpoolerComplaintTest,
    ::testing::Values(
        ComplaintCase{"NoDestinations", "lp: No destinations added.\n",
                      " Error writing to output device. lp: No destinations added."},
        ComplaintCase{
            "FirstLineOnly", "lp: Error - The printer or class does not exist.\nmore\n",
            " Error writing to output device. lp: Error - The printer or class does not exist"},  // cut at
                                                                                                  // column 80
        ComplaintCase{"ShortWithTheKeys", "lp: off\n",
                      " Error writing to output device. lp: off  Press RETURN to Retry.  ESC to Cancel."},
        ComplaintCase{"ControlsAndBlanksLeftOut", "  lp:\tgone\x1b[31m \r\n",
                      " Error writing to output device. lp: gone[31m"},
        ComplaintCase{"Utf8AsTheScreenShowsIt", "lp : Aucune destination ajout\u00E9e.\n",
                      " Error writing to output device. lp : Aucune destination ajout\x82"
                      "e.",
                      "C.UTF-8"},
        ComplaintCase{"Silent", "",
                      " Error writing to output device.  Press RETURN to Retry.  ESC to Cancel."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpoolerTest, FailingSpoolerAndEscDropsTheJob) {
  InstallSpooler("lp", 5);
  ScopedVariable path("PATH", StandInPath());
  Print({}, {key::Esc});
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(FileText("lp.runs"), "1\n");
}

TEST_F(SpoolerTest, EscDuringTheJobHandsNothingToTheSpooler) {
  InstallSpooler("lp");
  ScopedVariable path("PATH", StandInPath());
  // Esc comes while the job is still being made. That lp never runs shows the job is held back
  // until it is complete.
  pc.presses = {{2, key::Esc}};
  Print({});
  EXPECT_TRUE(pc.presses.empty());
  EXPECT_FALSE(Exists("lp.runs"));
  EXPECT_EQ(pc.bells, 0);
}

// A spooler takes its time: meanwhile the screen shows how far the job got,
// not the start question, and an Esc pressed then (the status line offers
// it) is the job's: it is not left behind to end the viewer afterwards.
TEST_F(SpoolerTest, WhileTheSpoolerRunsTheProgressShowsAndKeysAreTheJobs) {
  InstallSpooler("lp");
  ScopedVariable path("PATH", StandInPath());
  std::string shown;
  pc.onPresent = [&] {
    if (!shown.empty() || Exists("lp.runs")) return;
    shown = pc.RowTrimmed(View().windowBottomRow);
    PressKey(KeyEventFor(key::Esc));  // as if typed while the spooler runs
  };
  Print({});
  EXPECT_EQ(shown, " Printing page 3.  Press ESC to Cancel.");
  EXPECT_EQ(FileText("lp.input"), kAllPages);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(SpoolerTest, ARangeWithoutPagesIsNotHandedOn) {
  InstallSpooler("lp");
  ScopedVariable path("PATH", StandInPath());
  Print({.firstPage = "2", .lastPage = "2", .parity = "O"}, {'x'});
  EXPECT_FALSE(Exists("lp.runs"));
  EXPECT_EQ(pc.bells, 1);
}

TEST_F(SpoolerTest, AnLpInTheCurrentDirectoryIsNeverRun) {
  InstallSpooler("lp");
  std::filesystem::rename("bin/lp", "lp");
  // An empty PATH entry means the current directory, as "." does. Both come before bin, which no
  // longer holds lp after the rename, so the job ends in the write error.
  ScopedVariable path("PATH", ":.:bin");
  Print({}, {key::Esc});
  EXPECT_FALSE(Exists("lp.runs"));
  EXPECT_EQ(pc.bells, 1);
}

}  // namespace
}  // namespace docview
