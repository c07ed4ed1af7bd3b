// The contents list made from a text's headings, read back as the viewer
// reads the index; and the pager mode's command line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild_run.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using Entry = std::pair<int32_t, std::string>;

// "x BS x" for each letter, as man writes bold to a terminal.
std::string Bold(std::string_view s) {
  // Blanks stay single while a letter grows to three bytes, so "ls" becomes "l BS l s BS s". No
  // newline is added, which keeps the line count equal to the plain text's.
  std::string out;
  for (char c : s) out += c == ' ' ? std::string(" ") : std::string{c, '\b', c};
  return out;
}

// The name and section stand at column 1, where a piped page has its section headings too. The
// tests expect this line to give the manual page's name and yet no entry of the list.
const std::string kManHeader = "LS(1)                     User Commands                    LS(1)\n\n";
const std::string kManFooter = "\nGNU coreutils 9.1            September 2022                LS(1)\n";

// A manual page as man writes it, with bold or (piped) without.
std::string ManPage(bool bold) {
  auto b = [bold](std::string_view s) { return bold ? Bold(s) : std::string(s); };
  return kManHeader + b("NAME") + "\n       ls - list directory contents\n\n" + b("SYNOPSIS") + "\n       " +
         b("ls") + " [OPTION]... [FILE]...\n\n" + b("DESCRIPTION") + "\n       List information.\n\n       " +
         b("-a") + ", " + b("--all") + "\n              do not ignore entries\n\n   " + b("Exit status:") +
         "\n       0      if OK,\n" + kManFooter;
}

// What one build yields. Check `error` first: after a failure `entries` is empty, which would also
// match a case that expects no contents.
struct ReadBack {
  std::vector<Entry> entries;
  int width = 0;
  std::string title, manPage, error;
};

// Builds a document in memory, writes it out, opens it and collects its index. Each call uses the
// same file name, so what a test needs is copied into the result before the next call.
ReadBack Build(const BuildOptions& o, const std::string& input) {
  ReadBack rb;
  BuildResult r = BuildDocument(o, kProgram, input);
  if (!r.ok()) {
    rb.error = r.error;
    return rb;
  }
  // This comes from the builder's result; the title, width and entries below are read from the
  // opened document.
  rb.manPage = r.manPage;
  TestPc pc;
  if (!OpenTestDocument(Write("contents.doc", r.document))) {
    rb.error = "the document does not open";
    return rb;
  }
  rb.width = Trailer().indexWidth;
  rb.title = FieldText(Trailer().title);
  // Index entries are numbered from 1, so the loop runs up to and including the count.
  for (int i = 1; i <= Trailer().indexCount; ++i) {
    std::string text;
    const int32_t line = ReadIndexEntry(i, &text);
    rb.entries.emplace_back(line, text);
  }
  return rb;
}

// With the default of 60 lines the short inputs here fit on one page. Tests that need page breaks
// pass a small page length, which moves the text after a form feed to a predictable line.
BuildOptions With(BuildOptions::Contents contents, int linesPerPage = 60) {
  BuildOptions o;
  o.contents = contents;
  o.text.linesPerPage = linesPerPage;
  return o;
}

// The numbers in the margin are the lines the entries must name. A setext heading counts at its
// text, not its underline: 8 and 11, not 9 and 12.
const std::string kMarkdown =
    "# Title\n"              // 1
    "\n"                     // 2
    "Some text.\n"           // 3
    "## Usage ##\n"          // 4: the closing marks go
    "```sh\n"                // 5
    "# a comment in code\n"  // 6: no heading inside a fence
    "```\n"                  // 7
    "Setext one\n"           // 8
    "==========\n"           // 9
    "\n"                     // 10
    "Setext two\n"           // 11
    "---\n"                  // 12
    "\n"                     // 13
    "---\n"                  // 14: a rule, after a blank line
    "    # indented code\n"  // 15
    "#hashtag\n"             // 16: no blank after the marks
    "### Deep\n";            // 17

TEST(Contents, HeadingsOfEachKindOfText) {
  using C = BuildOptions::Contents;
  struct Case {
    const char* what;
    BuildOptions options;
    std::string input;
    std::vector<Entry> entries;
    std::string manPage;
  };
  BuildOptions withIndex = With(C::Auto);
  withIndex.indexText = "5\tOnly this\n";
  const std::vector<Case> cases = {
      {"a manual page: bold sections from column 1, subsections indented by three, by default",
       With(C::Auto),
       ManPage(true),
       {{3, "NAME"}, {6, "SYNOPSIS"}, {9, "DESCRIPTION"}, {15, "  Exit status:"}},
       "LS(1)"},
      {"a piped manual page (no bold): text at column 1 and 4, without header and footer",
       With(C::Auto),
       ManPage(false),
       {{3, "NAME"}, {6, "SYNOPSIS"}, {9, "DESCRIPTION"}, {15, "  Exit status:"}},
       "LS(1)"},
      {"--no-contents", With(C::Off), ManPage(true), {}, ""},
      {"--index wins", withIndex, ManPage(true), {{5, "Only this"}}, ""},
      {"Markdown only when asked", With(C::Auto), kMarkdown, {}, ""},
      {"Markdown: # to ###, setext underlines, no fenced or indented code",
       With(C::On),
       kMarkdown,
       {{1, "Title"}, {4, "  Usage"}, {8, "Setext one"}, {11, "  Setext two"}, {17, "    Deep"}},
       ""},
      {"form feeds: each page's first line (the first page's too)",
       With(C::On, 5),
       "Intro\nx\n\fChapter 2\ny\n\f\n\nChapter 3\nz\n",
       {{1, "Intro"}, {6, "Chapter 2"}, {12, "Chapter 3"}},
       ""},
      {"a page the form feed begins with a heading is named once",
       With(C::On, 5),
       "# One\n\f# Two\ntext\n",
       {{1, "One"}, {6, "Two"}},
       ""},
      {"a page that merely fills up gets no title",
       With(C::On, 2),
       "a\nb\nc\nd\n\fe\n",
       {{1, "a"}, {5, "e"}},
       ""},
  };
  // A failed build ends the test, as nothing could be compared; a wrong list is reported and the
  // remaining cases still run.
  for (const Case& c : cases) {
    ReadBack rb = Build(c.options, c.input);
    ASSERT_EQ(rb.error, "") << c.what;
    EXPECT_EQ(rb.entries, c.entries) << c.what;
    EXPECT_EQ(rb.manPage, c.options.indexText ? "" : c.manPage) << c.what;
  }
}

TEST(Contents, TheListIsAsWideAsItsLongestEntryAndEntriesAreCut) {
  BuildOptions o = With(BuildOptions::Contents::On);
  ReadBack rb = Build(o, "# Short\n## A longer heading\n");
  ASSERT_EQ(rb.error, "");
  // The two blanks that indent a second-level heading count towards the width: 2 + 16 = 18.
  EXPECT_EQ(rb.width, int(std::string("  A longer heading").size()));
  rb = Build(o, "# " + std::string(90, 'x') + "\n");
  ASSERT_EQ(rb.error, "");
  ASSERT_EQ(rb.entries.size(), 1u);
  // The cut text fills the width exactly, with no mark to show that something is missing.
  EXPECT_EQ(rb.entries[0].second, std::string(size_t(kMaxIndexWidth), 'x'));
  EXPECT_EQ(rb.width, kMaxIndexWidth);
}

TEST(Contents, SeparatorLinesCountInTheEntriesLines) {
  BuildOptions o = With(BuildOptions::Contents::On, 3);
  o.separators = true;
  ReadBack rb = Build(o, "a\nb\nc\n# Fourth\n");
  ASSERT_EQ(rb.error, "");
  EXPECT_EQ(rb.entries, (std::vector<Entry>{{5, "Fourth"}}));
}

// The flag stays set for the last call, which shows that text without a manual page's header keeps
// the given title.
TEST(Contents, AManualPagesNameIsTheTitleWhenAsked) {
  BuildOptions o = With(BuildOptions::Contents::Auto);
  o.title = "ls.txt";
  EXPECT_EQ(Build(o, ManPage(true)).title, "ls.txt");
  o.titleFromManPage = true;
  EXPECT_EQ(Build(o, ManPage(true)).title, "LS(1)");
  EXPECT_EQ(Build(o, "plain text\n").title, "ls.txt");
}

// First the defaults that --show brings along, then the same mode with options that override them.
TEST(ParseArguments, ThePagerModesDefaults) {
  Arguments a = ParseArguments({"--show", "/some/where/README.md"});
  ASSERT_TRUE(a.ok()) << a.error;
  EXPECT_EQ(a.command, Command::Show);
  EXPECT_EQ(a.input, "/some/where/README.md");
  EXPECT_EQ(a.build.contents, BuildOptions::Contents::On);
  EXPECT_TRUE(a.build.titleFromManPage);
  EXPECT_EQ(a.build.title, "README.md");
  EXPECT_EQ(a.build.storage, StorageForm::Blocks);
  EXPECT_EQ(a.build.text.wrap, kLastVisibleColumn);
  EXPECT_TRUE(a.build.terminalColours);
  EXPECT_EQ(a.build.colourTextAttr, 0x07);

  a = ParseArguments({"--show", "-", "--no-contents", "--text-attr", "0x1E", "--storage", "packed", "--wrap",
                      "80", "--title", "Mine"});
  ASSERT_TRUE(a.ok()) << a.error;
  EXPECT_EQ(a.build.contents, BuildOptions::Contents::Off);
  // Naming a number as the text attribute also turns the terminal colours off, while the word
  // "default" leaves them on with 0x07.
  EXPECT_FALSE(a.build.terminalColours);
  EXPECT_EQ(a.build.colourTextAttr, 0x1E);
  EXPECT_EQ(a.build.storage, StorageForm::Packed);
  EXPECT_EQ(a.build.text.wrap, 80);
  EXPECT_EQ(a.build.title, "Mine");

  // A name longer than the title bar holds is cut between characters.
  a = ParseArguments({"--show", std::string(38, 'a') + "\u00E9.txt"});
  ASSERT_TRUE(a.ok()) << a.error;
  // The accented letter takes two bytes in UTF-8, the 39th and 40th. Keeping just the first would
  // leave a broken character, so the title ends before it.
  EXPECT_EQ(a.build.title, std::string(38, 'a'));
  // Standard input has no file name to take a title from, so a fixed one stands in.
  EXPECT_EQ(ParseArguments({"--show", "-"}).build.title, "Standard input");
}

TEST(ParseArguments, TextAttrDefaultAndPagerErrors) {
  Arguments a = ParseArguments({"in.txt", "-o", "out", "--text-attr", "default"});
  ASSERT_TRUE(a.ok()) << a.error;
  EXPECT_TRUE(a.build.terminalColours);
  EXPECT_EQ(a.build.colourTextAttr, 0x07);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Messages are compared whole, so a change of wording in the parser must be made here as well.
  const std::vector<Case> cases = {
      {{"in.txt", "-o", "out", "--text-attr", "blue"},
       "--text-attr: expected a number (decimal or 0x hex) or default, got \"blue\""},
      {{"--show", "a.txt", "-o", "out"}, "--show makes no file: leave -o out"},
      {{"--show", "a.txt", "b.txt"},
       "unexpected argument \"b.txt\" (--show takes one FILE, or - for standard input)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseArguments(c.args).error, c.error);
}

// The exit code must be 1 and the message must name the file that could not be read.
TEST(RunDocbuild, ShowOfAMissingFileMakesNothing) {
  RunOutcome r = Docbuild({"--show", TestDirectory() + "/no-such-file"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("no-such-file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace docview
