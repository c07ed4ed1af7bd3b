// The builder's pager mode as a reader meets it: man pages through MANPAGER,
// a piped manual page and a Markdown file, each with its contents list;
// bookmarks that are there at the next man of the same page; the text in
// the terminal's own colours.
//
// man and the formatters it runs come from man-db and groff-base (and the
// bash manual from bash itself); the PATH is a directory of the test's own
// holding links to exactly those programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/man_tools.h"
#include "support/shell_command.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

namespace fs = std::filesystem;

const std::string kDocbuild = DOCVIEW_BINARY_DIR "/docbuild";
constexpr uint8_t kBar = 0x70;

class Pager : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDocbuild) || !fs::exists("/usr/bin/man") || !fs::exists("/usr/bin/tmux"))
      GTEST_SKIP() << "needs the built programs, man-db and tmux";
    char pattern[] = "/tmp/docview-pager-XXXXXX";
    dir_ = mkdtemp(pattern);
    ManToolsDirectory(dir_ + "/bin");
  }
  void TearDown() override {
    // A viewer that a test ended by closing its terminal saves as it goes.
    std::error_code ec;
    for (int i = 0; i < 50 && !dir_.empty() && (fs::remove_all(dir_, ec), fs::exists(dir_)); ++i)
      usleep(20000);
  }

  // The environment of a reader with a state directory of the test's own.
  std::vector<std::string> Env() const {
    return {"PATH=" + dir_ + "/bin",
            "HOME=" + dir_,
            "XDG_STATE_HOME=" + dir_ + "/state",
            "TERM=xterm-256color",
            "MANPAGER=" + kDocbuild + " --show -",
            "PAGER=" + kDocbuild + " --show -",
            "MANWIDTH=80"};
  }

  std::string dir_;
};

bool ShowsKeys(const PaneScreen& s) { return s.Trimmed(s.rows).find("ESC-Exit") != std::string::npos; }

// The row of the pick list that shows `text` after its frame, or 0.
int ListRow(const PaneScreen& s, const std::string& text) {
  for (int row = 1; row <= s.rows; ++row) {
    const std::string line = s.Text(row);
    const size_t frame = line.find('\xB3');  // the list's left frame
    if (frame != std::string::npos && line.compare(frame + 2, text.size(), text) == 0 &&
        (frame + 2 + text.size() >= line.size() || line[frame + 2 + text.size()] == ' '))
      return row;
  }
  return 0;
}

TEST_F(Pager, ManBashHasItsContentsAndKeepsABookmarkForTheNextMan) {
  TmuxSession t("man bash", 80, 25, Env());
  ASSERT_TRUE(t.WaitFor(
      [](const PaneScreen& s) { return ShowsKeys(s) && s.Trimmed(1).find("BASH(1)") != std::string::npos; },
      15000))
      << t.Screen().Dump();
  PaneScreen s = t.WaitStable();
  // The title bar names the page; the text is in the terminal's colours,
  // the section heading bold.
  EXPECT_EQ(s.Trimmed(1), std::string(36, ' ') + "BASH(1)");
  EXPECT_EQ(s.Cell(1, 1).attr, kBar);
  ASSERT_EQ(s.Trimmed(4), "NAME");
  EXPECT_TRUE(s.Cell(4, 1).bold);
  EXPECT_TRUE(s.Cell(4, 1).defaultFg);
  EXPECT_TRUE(s.Cell(4, 1).defaultBg);
  EXPECT_EQ(s.Cell(5, 8).ch, 'b');
  EXPECT_FALSE(s.Cell(5, 8).bold);
  EXPECT_TRUE(s.Cell(5, 8).defaultFg);
  EXPECT_TRUE(s.Cell(5, 8).defaultBg);

  t.SendKeys("F7");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) { return ListRow(p, "NAME") > 0; })) << t.Screen().Dump();
  s = t.WaitStable();
  const int name = ListRow(s, "NAME");
  EXPECT_EQ(ListRow(s, "SYNOPSIS"), name + 1) << s.Dump();
  EXPECT_EQ(ListRow(s, "OPTIONS"), name + 4) << s.Dump();
  // Subsections one step in: SHELL GRAMMAR, then its Simple Commands.
  const int grammar = ListRow(s, "SHELL GRAMMAR");
  ASSERT_GT(grammar, 0) << s.Dump();
  EXPECT_EQ(ListRow(s, "  Simple Commands"), grammar + 1) << s.Dump();
  // More entries than the list holds: it scrolls to the last.
  EXPECT_EQ(ListRow(s, "BUGS"), 0) << s.Dump();
  t.SendKeys("End");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) {
    return ListRow(p, "BUGS") > 0 && ListRow(p, "NAME") == 0;
  })) << t.Screen().Dump();
  t.SendKeys("Home");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen& p) { return ListRow(p, "NAME") == name; }))
      << t.Screen().Dump();
  t.SendKeys("Down Down Down Down Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) {
    return p.Trimmed(2) == "OPTIONS" && ListRow(p, "NAME") == 0;
  })) << t.Screen().Dump();
  t.SendKeys("F5");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) { return p.Contains("Enter a name for bookmark"); }))
      << t.Screen().Dump();
  t.SendLiteral("options");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) { return !p.Contains("Enter a name for bookmark"); }));
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return t.PaneDead(); })) << t.Screen().Dump();
  EXPECT_EQ(t.DeadStatus(), 0);
  // Kept under the page's name, not under a file that is gone.
  EXPECT_TRUE(fs::exists(dir_ + "/state/docview/%man:BASH(1).USR"));

  TmuxSession again("man bash", 80, 25, Env());
  ASSERT_TRUE(again.WaitFor(ShowsKeys, 15000)) << again.Screen().Dump();
  // It opens at the top, as man pages do; the bookmark is there.
  const std::string header = again.WaitStable().Trimmed(2);
  EXPECT_TRUE(header.starts_with("BASH(1) ") && header.ends_with(" BASH(1)")) << header;
  again.SendKeys("F6");
  ASSERT_TRUE(again.WaitFor([](const PaneScreen& p) { return p.Contains("1) - options"); }))
      << again.Screen().Dump();
  again.SendKeys("1");
  ASSERT_TRUE(again.WaitFor([](const PaneScreen& p) { return p.Trimmed(2) == "OPTIONS"; }))
      << again.Screen().Dump();
  again.SendKeys("Escape");
  ASSERT_TRUE(again.WaitFor([&](const PaneScreen&) { return again.PaneDead(); })) << again.Screen().Dump();
}

// A manual page piped (no bold: man writes none into a pipe) and a
// Markdown file named on the command line.
TEST_F(Pager, APipedManualPageAndAMarkdownFileShowTheirContents) {
  {
    TmuxSession t("man ls 2>/dev/null | " + ShellQuote(kDocbuild) + " --show -", 80, 25, Env());
    ASSERT_TRUE(t.WaitFor(
        [](const PaneScreen& s) { return ShowsKeys(s) && s.Trimmed(1).find("LS(1)") != std::string::npos; },
        15000))
        << t.Screen().Dump();
    t.SendKeys("F7");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) { return ListRow(p, "NAME") > 0; })) << t.Screen().Dump();
    const PaneScreen s = t.WaitStable();
    const int name = ListRow(s, "NAME");
    EXPECT_EQ(ListRow(s, "SYNOPSIS"), name + 1) << s.Dump();
    EXPECT_EQ(ListRow(s, "DESCRIPTION"), name + 2) << s.Dump();
    EXPECT_GT(ListRow(s, "  Exit status:"), name + 2) << s.Dump();
    // The header and the footer line are no headings.
    EXPECT_FALSE(s.Contains("\xB3 LS(1)")) << s.Dump();
    EXPECT_FALSE(s.Contains("\xB3 GNU")) << s.Dump();
    t.SendKeys("Escape Escape");
    ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return t.PaneDead(); })) << t.Screen().Dump();
  }
  std::string filler;
  for (int i = 1; i <= 30; ++i) filler += "More about it, line " + std::to_string(i) + ".\n";
  std::ofstream(dir_ + "/README.md") << "# Tool\n\nAbout it.\n\n## Set-up\n\nmake\n\nUsing it\n--------\n\n"
                                        "```\n# not a heading\n```\n### Keys\n\n"
                                     << filler;
  TmuxSession t("cd " + ShellQuote(dir_) + " && " + ShellQuote(kDocbuild) + " --show README.md", 80, 25,
                Env());
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) {
    return ShowsKeys(s) && s.Trimmed(1).find("README.md") != std::string::npos;
  })) << t.Screen().Dump();
  t.SendKeys("F7");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) { return ListRow(p, "Tool") > 0; })) << t.Screen().Dump();
  const PaneScreen s = t.WaitStable();
  const int tool = ListRow(s, "Tool");
  EXPECT_EQ(ListRow(s, "  Set-up"), tool + 1) << s.Dump();
  EXPECT_EQ(ListRow(s, "  Using it"), tool + 2) << s.Dump();
  EXPECT_EQ(ListRow(s, "    Keys"), tool + 3) << s.Dump();
  EXPECT_EQ(ListRow(s, "not a heading"), 0) << s.Dump();
  // The list is as wide as its longest entry: its right frame after "  Using it" and a blank.
  const std::string row = s.Text(tool);
  const size_t left = row.find('\xB3');
  EXPECT_EQ(row.find('\xB3', left + 1), left + 2 + std::string("  Using it").size() + 1) << s.Dump();
  t.SendKeys("Down Down Enter");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) { return p.Trimmed(2) == "Using it"; })) << t.Screen().Dump();
  // The text is in the terminal's colours until a colour key changes it.
  EXPECT_TRUE(t.Screen().Cell(2, 1).defaultFg);
  t.SendKeys("f");
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& p) { return !p.Cell(2, 1).defaultFg; })) << t.Screen().Dump();
  EXPECT_EQ(t.Screen().Cell(2, 1).attr, 0x08);
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([&](const PaneScreen&) { return t.PaneDead(); })) << t.Screen().Dump();
  EXPECT_EQ(t.DeadStatus(), 0);
  // A file's state goes under its full path.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir_ + "/state/docview"))
    kept.push_back(e.path().filename().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with("%file:") && kept[0].ends_with("-README.md.USR")) << kept[0];
}

// The document made in memory runs from the user's copy of the viewer
// program (in the runtime directory, else in TMPDIR), or, with neither, from
// the memory file it is written into whole; piped, each writes the text.
TEST_F(Pager, TheShownDocumentRunsWhereverTheViewerCanBeCopied) {
  std::ofstream(dir_ + "/text.txt") << "one\ntwo\n";
  fs::create_directories(dir_ + "/run");
  fs::create_directories(dir_ + "/tmp");
  fs::permissions(dir_ + "/run", fs::perms::owner_all);
  struct Case {
    const char* what;
    std::string env;
    std::string copyDirectory;  // where the copy is then, "" for none
  };
  const std::vector<Case> cases = {
      {"runtime directory", "XDG_RUNTIME_DIR=" + dir_ + "/run TMPDIR=" + dir_ + "/tmp",
       dir_ + "/run/docview"},
      {"TMPDIR", "XDG_RUNTIME_DIR= TMPDIR=" + dir_ + "/tmp",
       dir_ + "/tmp/docview-" + std::to_string(geteuid()) + "/docview"},
      {"neither", "XDG_RUNTIME_DIR= TMPDIR=" + dir_ + "/none", ""},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string out =
        ShellOutput("env " + c.env + " XDG_STATE_HOME=" + dir_ + "/state " + ShellQuote(kDocbuild) +
                        " --show " + ShellQuote(dir_ + "/text.txt") + " | cat",
                    &status);
    EXPECT_EQ(out, "one\ntwo\n") << c.what;
    EXPECT_EQ(status, 0) << c.what;
    if (!c.copyDirectory.empty()) {
      bool copied = false;
      for (const auto& e : fs::directory_iterator(c.copyDirectory))
        copied = copied || e.path().filename().string().starts_with("viewer-");
      EXPECT_TRUE(copied) << c.what;
    }
  }
}

// The viewer starts while the document is made from the user's copy: a
// text that cannot be made ends it with the builder's message and status,
// as the build alone does without a copy; nothing is written.
TEST_F(Pager, AShownTextThatCannotBeMadeEndsWithTheBuildersMessage) {
  std::ofstream(dir_ + "/bad.txt") << "one\ntw\x01o\n";
  fs::create_directories(dir_ + "/run");
  fs::permissions(dir_ + "/run", fs::perms::owner_all);
  for (const std::string& where :
       {"XDG_RUNTIME_DIR=" + dir_ + "/run", "XDG_RUNTIME_DIR= TMPDIR=" + dir_ + "/none"}) {
    int status = -1;
    const std::string out = ShellOutput(
        "env " + where + " XDG_STATE_HOME=" + dir_ + "/state " + ShellQuote(kDocbuild) + " --show - < " +
            ShellQuote(dir_ + "/bad.txt") + " 2>&1 >" + ShellQuote(dir_ + "/out.txt"),
        &status);
    EXPECT_EQ(out, "docbuild: <stdin>:2:3: control character U+0001 in the text\n") << where;
    EXPECT_EQ(status, 1) << where;
    EXPECT_EQ(fs::file_size(dir_ + "/out.txt"), 0u) << where;
  }
}

// The viewer's side of that start: it waits on the pipe the builder names
// for its word. Made: the document runs; failed: the builder's status;
// no word (the builder ended first): a line of its own, status 1.
TEST_F(Pager, TheViewerWaitsForTheBuildersWord) {
  std::ofstream(dir_ + "/text.txt") << "one\ntwo\n";
  int status = -1;
  const std::string doc = dir_ + "/text.doc";
  ShellOutput(ShellQuote(kDocbuild) + " " + ShellQuote(dir_ + "/text.txt") + " -o " + ShellQuote(doc),
              &status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* word;  // printf's format
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {"\\000", "one\ntwo\n", 0},
      {"\\000man:TEXT(1)", "one\ntwo\n", 0},
      {"\\002", "", 2},
      {"", "The document was not finished: the program making it ended first.\n", 1},
  };
  for (const Case& c : cases) {
    const std::string out =
        ShellOutput("printf '" + std::string(c.word) + "' | DOCVIEW_DOCUMENT_READY=0 XDG_STATE_HOME=" + dir_ +
                        "/state " + ShellQuote(doc) + " 2>&1",
                    &status);
    EXPECT_EQ(out, c.out) << c.word;
    EXPECT_EQ(status, c.status) << c.word;
  }
}

}  // namespace
}  // namespace docview
