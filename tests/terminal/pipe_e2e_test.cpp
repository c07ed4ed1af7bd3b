// Documents whose output goes to a pipe or a file, as a user runs them: the
// text comes out as it was written, and a document with a password writes
// nothing before the password was given on the terminal, or at all when
// there is no terminal to ask on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/param_names.h"
#include "support/shell_command.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

const std::string kDocbuild = DOCVIEW_BINARY_DIR "/docbuild";
const std::string kSecretLine = "the secret text, line";

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Have(const char* command) {
  return std::system(("command -v " + std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

class PipedDocument : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDocbuild)) GTEST_SKIP() << "docbuild missing";
    char pattern[] = "/tmp/docview-pipe-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Builds `text` with the options into a document; its path.
  std::string Build(const std::string& text, const std::string& options) {
    const std::string input = dir_ + "/input.txt";
    std::string doc = dir_ + "/doc";
    std::ofstream(input, std::ios::binary) << text;
    int status = -1;
    const std::string out =
        ShellOutput(kDocbuild + " " + options + " " + input + " -o " + doc + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return doc;
  }
  std::string PasswordDocument() {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += kSecretLine + " " + std::to_string(i) + "\n";
    return Build(text, "--password SECRET");
  }

  std::string dir_;
};

// Short pages (form feeds), a page length the text runs over, separators,
// empty lines: piped, the text is what was written, form feeds aside.
TEST_F(PipedDocument, TheTextAsWritten) {
  std::string text;
  for (int i = 1; i <= 23; ++i) text += "line " + std::to_string(i) + (i % 4 == 0 ? "\n\n" : "\n");
  text += "\fa short page\n\f\fafter an empty page\n   indented\n";
  std::string expected;
  for (char c : text)
    if (c != '\f') expected += c;
  for (const char* storage : {"plain", "packed", "blocks", "compressed"}) {
    const std::string doc = Build(text, std::string("--separators --lines-per-page 7 --storage ") + storage);
    int status = -1;
    EXPECT_EQ(ShellOutput(doc + " | cat", &status), expected) << storage;
    EXPECT_EQ(status, 0);
  }
}

// Without a controlling terminal (a new session): one line on standard
// error, exit code 1, and not a byte of the text.
TEST_F(PipedDocument, APasswordWithoutTerminalIsRefused) {
  if (!Have("setsid")) GTEST_SKIP() << "setsid missing";
  const std::string doc = PasswordDocument();
  const std::string out = dir_ + "/out", err = dir_ + "/err";
  int status = -1;
  EXPECT_EQ(ShellOutput("setsid -w " + doc + " </dev/null >" + out + " 2>" + err, &status), "");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(FileText(out), "");
  EXPECT_EQ(FileText(err), "The document has a password and there is no terminal to ask for it.\r\n");
  // A document without one writes its text there as usual.
  const std::string open = Build("plain text\n", "");
  EXPECT_EQ(ShellOutput("setsid -w " + open + " </dev/null 2>/dev/null", &status), "plain text\n");
  EXPECT_EQ(status, 0);
}

// The options that end at the command line do so with the output piped
// too: a removal is tried and says what it found, a bad hot key is told;
// neither writes the text instead.
TEST_F(PipedDocument, CommandLineEndsComeFirst) {
  const std::string doc = Build("plain text\n", "--popup");
  int status = -1;
  EXPECT_EQ(ShellOutput(doc + " /R:1 2>&1 | cat", &status), "TSR viewer not installed\r\n");
  EXPECT_EQ(ShellOutput(doc + " /TSR:9 2>&1 | cat", &status), "Invalid hot key\r\n");
  EXPECT_EQ(ShellOutput(doc + " /NOMENU | cat", &status), "plain text\n");
  EXPECT_EQ(ShellOutput(doc + " /TSR:1 | cat", &status), "plain text\n");  // installing needs the terminal
}

// Output that cannot be written (a full disk) is told, not left as an empty
// file that looks like an empty document.
TEST_F(PipedDocument, AFullDiskIsTold) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string doc = Build("plain text\n", "");
  const std::string err = dir_ + "/err";
  int status = -1;
  EXPECT_EQ(ShellOutput(doc + " >/dev/full 2>" + err, &status), "");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(FileText(err), "Unable to write the document's text: No space left on device.\r\n");
}

// `make | ./doc`: with standard input a pipe and the output a terminal, the
// keys come from the controlling terminal, as in other pagers.
TEST_F(PipedDocument, InputFromAPipeTakesKeysFromTheTerminal) {
  if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "piped input line " + std::to_string(i) + "\n";
  const std::string doc = Build(text, "");
  TmuxSession t("echo ignored | " + doc + "; echo EXIT=$? > " + dir_ + "/exit; sleep 30", 80, 25);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(2) == "piped input line 1"; }))
      << t.Screen().Dump();
  t.SendKeys("Down");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(2) == "piped input line 2"; }))
      << t.Screen().Dump();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return FileText(dir_ + "/exit") == "EXIT=0\n"; }));
}

// The round trip in a UTF-8 locale: a document built from UTF-8 text with
// accents and box drawing, printed to a file with the IBM character set and
// pasted with Alt+P, gives back the characters the pipe gives, with LF line
// ends (and the printed pages each ending with a form feed); `file` calls
// both UTF-8 text. They were code page 437 with CR LF ("caf\x82").
TEST_F(PipedDocument, PrintedAndPastedTextIsThePipedText) {
  if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
  const std::string text =
      "\u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2510\n"
      "\u2502 Caf\u00E9 \u2502  cr\u00E8me br\u00FBl\u00E9e\n"
      "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2518\n"
      "\u00C4rger \u00FCber \u00D6l, \u00DCbung, na\u00EFve, se\u00F1or, fa\u00E7ade, sm\u00F6rg\u00E5sbord\n"
      "\u2554\u2550\u2550\u2566\u2550\u2550\u2557 \u2591\u2592\u2593\u2588 \u00B1\u00B0 \u03B1\u00DF \u00BD\n"
      "\u2551 a\u2551 b\u2551\n"
      "\u255A\u2550\u2550\u2569\u2550\u2550\u255D\n"
      "plain ASCII line\n"
      "\n"
      "\u00BFQu\u00E9 tal? \u00A1Ol\u00E9! \u00A3 \u00A5\n";
  const std::string doc = Build(text, "--lines-per-page 4 --print --form-feed --print-device OUT.TXT");
  int status = -1;
  const std::string piped = ShellOutput(doc + " | cat", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(piped, text);

  TmuxSession t("cd " + ShellQuote(dir_) + " && " + doc + " /NOMENU; sleep 30", 80, 25, {"LANG=C.UTF-8"});
  const auto inViewer = [](const PaneScreen& s) { return s.Text(25).find("ESC-Exit") != std::string::npos; };
  ASSERT_TRUE(t.WaitFor(inViewer)) << t.Screen().Dump();
  // The dialog's six fields as they open, then the start question.
  t.SendKeys("F2");
  for (int i = 0; i < 7; ++i) t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) { return inViewer(s) && fs::exists(dir_ + "/OUT.TXT"); }))
      << t.Screen().Dump();
  t.SendKeys("M-p");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("Enter Number of Lines to Paste:"); }))
      << t.Screen().Dump();
  t.SendLiteral("10");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen& s) {
    return inViewer(s) && fs::exists(dir_ + "/DOCPASTE.TXT");
  })) << t.Screen().Dump();
  t.SendKeys("Escape");

  const std::string printed = FileText(dir_ + "/OUT.TXT"), pasted = FileText(dir_ + "/DOCPASTE.TXT");
  std::string withoutFeeds;
  for (char c : printed)
    if (c != '\f') withoutFeeds += c;
  EXPECT_EQ(withoutFeeds, piped);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), 3);  // after each of the three pages
  EXPECT_EQ(pasted, piped);
  EXPECT_EQ(printed.find('\r'), std::string::npos);
  if (!fs::exists("/usr/bin/file")) GTEST_SKIP() << "file missing (make test installs it)";
  for (const char* name : {"/OUT.TXT", "/DOCPASTE.TXT"}) {
    const std::string said = ShellOutput("/usr/bin/file -b " + dir_ + name, &status);
    EXPECT_NE(said.find("UTF-8 text"), std::string::npos) << name << ": " << said;
    EXPECT_EQ(said.find("CRLF"), std::string::npos) << name << ": " << said;
  }
}

// No terminal to read keys from at all: one line, exit code 1.
TEST_F(PipedDocument, NoTerminalForKeysIsAFailure) {
  if (!Have("tmux") || !Have("setsid")) GTEST_SKIP() << "tmux or setsid missing";
  const std::string doc = Build("some text\n", "");
  // setsid drops the controlling terminal; the output still goes to the pane.
  TmuxSession t(
      "setsid -w " + doc + " </dev/null 2>" + dir_ + "/err; echo EXIT=$? > " + dir_ + "/exit; sleep 30", 80,
      25);
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return !FileText(dir_ + "/exit").empty(); }));
  EXPECT_EQ(FileText(dir_ + "/exit"), "EXIT=1\n");
  EXPECT_EQ(FileText(dir_ + "/err"), "No terminal to read keys from.\n");
}

// `./pw | head` in a terminal: the question comes on the terminal, what is
// typed is not shown, a wrong answer says so; then the text comes.
class PasswordOnTheTerminal : public PipedDocument {
 protected:
  void SetUp() override {
    PipedDocument::SetUp();
    if (IsSkipped()) return;
    if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
    doc_ = PasswordDocument();
  }
  // The lines the pane showed, those scrolled off its top included (tmux
  // may move the first line there when it lays the pane out), without
  // trailing blanks and empty lines.
  static std::vector<std::string> Lines(TmuxSession& t) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : t.Tmux({"capture-pane", "-p", "-S", "-", "-t", "0"}) + "\n") {
      if (c != '\n') {
        line += c;
        continue;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty() && line.rfind("Pane is dead", 0) != 0) lines.push_back(line);
      line.clear();
    }
    return lines;
  }
  // Waits until the n-th question is the last thing shown.
  static bool WaitAsked(TmuxSession& t, int n) {
    return t.WaitFor([&](const PaneScreen&) {
      const std::vector<std::string> lines = Lines(t);
      return !lines.empty() && lines.back() == "Enter Password:" &&
             std::count(lines.begin(), lines.end(), "Enter Password:") == n;
    });
  }
  static bool WaitEnded(TmuxSession& t) {
    return t.WaitFor([&](const PaneScreen&) {
      const std::vector<std::string> lines = Lines(t);
      return std::any_of(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("EXIT=", 0) == 0; });
    });
  }
  std::string Command() const {
    return "stty -a > " + dir_ + "/stty.before; { " + doc_ + "; echo EXIT=$? >&2; } | head -3; stty -a > " +
           dir_ + "/stty.after";
  }
  std::string doc_;
};

TEST_F(PasswordOnTheTerminal, AskedAndGivenTheTextFollows) {
  TmuxSession t(Command(), 80, 25);
  ASSERT_TRUE(WaitAsked(t, 1)) << t.Screen().Dump();
  t.SendLiteral("wrong");
  t.SendKeys("Enter");
  ASSERT_TRUE(WaitAsked(t, 2)) << t.Screen().Dump();
  t.SendLiteral("SeCrEt");  // either case
  t.SendKeys("Enter");
  ASSERT_TRUE(WaitEnded(t)) << t.Screen().Dump();
  std::vector<std::string> lines = Lines(t);
  // The exit line and head's lines come in either order.
  const auto exit = std::find(lines.begin(), lines.end(), "EXIT=0");
  ASSERT_NE(exit, lines.end()) << t.Screen().Dump();
  lines.erase(exit);
  EXPECT_EQ(lines, (std::vector<std::string>{"Enter Password:", "Invalid password.", "Enter Password:",
                                             kSecretLine + " 1", kSecretLine + " 2", kSecretLine + " 3"}))
      << t.Screen().Dump();
  EXPECT_EQ(FileText(dir_ + "/stty.before"), FileText(dir_ + "/stty.after"));
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> answers;  // each sent as text, then Enter
  std::string last;                  // keys that end it, tmux names
};

class PasswordRefused : public PasswordOnTheTerminal, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PasswordRefused, NoTextAndExitCodeOne) {
  TmuxSession t(Command(), 80, 25);
  int asked = 0;
  for (const std::string& answer : GetParam().answers) {
    ASSERT_TRUE(WaitAsked(t, ++asked)) << t.Screen().Dump();
    t.SendLiteral(answer);
    t.SendKeys("Enter");
  }
  if (!GetParam().last.empty()) {
    ASSERT_TRUE(WaitAsked(t, asked + 1)) << t.Screen().Dump();
    t.SendKeys(GetParam().last);
  }
  ASSERT_TRUE(WaitEnded(t)) << t.Screen().Dump();
  const std::vector<std::string> lines = Lines(t);
  EXPECT_EQ(lines.back(), "EXIT=1") << t.Screen().Dump();
  for (const std::string& line : lines) EXPECT_EQ(line.find(kSecretLine), std::string::npos) << line;
  t.WaitFor([&](const PaneScreen&) { return t.PaneDead(); });
  EXPECT_EQ(FileText(dir_ + "/stty.before"), FileText(dir_ + "/stty.after"));
}

INSTANTIATE_TEST_SUITE_P(Ways, PasswordRefused,
                         testing::Values(RefusalCase{"ThreeWrong", {"one", "two", "three"}, ""},
                                         RefusalCase{"Esc", {"one"}, "Escape"},
                                         RefusalCase{"CtrlC", {}, "C-c"}, RefusalCase{"CtrlD", {}, "C-d"}),
                         [](const testing::TestParamInfo<RefusalCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace docview
