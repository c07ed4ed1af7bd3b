// Real texts through the whole builder with no options: a manual page as
// man writes it, and output with Chinese, emoji and 256 colours.
#include <gtest/gtest.h>

#include <cstdlib>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "support/doc_fixture.h"
#include "support/shell_command.h"
#include "support/test_pc.h"
#include "tools/docbuild_run.h"

namespace docview {
namespace {

const std::string kDocbuild = DOCVIEW_BINARY_DIR "/docbuild";
const std::string kDocview = DOCVIEW_BINARY_DIR "/docview";

// The sanitized build has no viewer to attach (it is a static program and
// the sanitizers' runtime is not): there any program serves for the build,
// and the document is opened but not run.
bool HaveViewer() { return fs::exists(kDocview); }
std::string ViewerOption() { return HaveViewer() ? "" : " --viewer " + ShellQuote(kDocbuild); }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every page's plain lines, as the viewer fetches them.
std::vector<std::string> DocumentLines() {
  std::vector<std::string> lines;
  const DocTrailer& t = Trailer();
  for (int p = 1; p <= t.pageCount; ++p) {
    LoadPagePair(p);
    for (int k = 1; k <= t.linesPerPage; ++k) lines.push_back(FetchPlainLine(k));
  }
  return lines;
}

// MAN_KEEP_FORMATTING=1 man bash | docbuild - -o bash.doc, and the
// document opens: in the viewer's line access, and run with its output
// not a terminal.
TEST(RealText, TheBashManualBuildsWithNoOption) {
  if (!CanRun(kMan) || std::system((ShellQuote(kMan) + " -w bash >/dev/null 2>&1").c_str()) != 0 ||
      !fs::exists(kDocbuild)) {
    GTEST_SKIP() << "needs man, the bash manual page and the built docbuild";
  }
  const std::string dir = FreshDirectory("real_bash");
  const std::string doc = dir + "/bash.doc";
  const std::string command = "cd " + dir + " && LANG=C.UTF-8 MAN_KEEP_FORMATTING=1 " + ShellQuote(kMan) +
                              " bash 2>/dev/null | " + kDocbuild + ViewerOption() +
                              " - -o bash.doc 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadWhole(dir + "/err.txt");
  // At most the summary line (groff's hyphens, quotes and brace pieces).
  const std::vector<std::string> said = SplitLines(ReadWhole(dir + "/err.txt"));
  ASSERT_LE(said.size(), 1u);
  for (const std::string& line : said) {
    EXPECT_EQ(line.rfind("docbuild: <stdin>:", 0), 0u) << line;
    EXPECT_NE(line.find(" character(s) missing from code page 437"), std::string::npos) << line;
  }

  if (HaveViewer()) {
    ASSERT_EQ(std::system(("cd " + dir + " && ./bash.doc </dev/null >shown.txt 2>&1").c_str()), 0);
    EXPECT_NE(ReadWhole(dir + "/shown.txt").find("bash - GNU Bourne-Again SHell"), std::string::npos);
  }

  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(doc));
  EXPECT_NE(Trailer().pageBlocks, 0);                           // compressed blocks hold man's longest lines
  EXPECT_EQ(Trailer().colourTextAttr, kDefaultColourTextAttr);  // emphasis alone sets no colour
  const std::vector<std::string> lines = DocumentLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "       bash - GNU Bourne-Again SHell"), lines.end());
}

// With --popup the manual goes into line tables, whose lines hold fewer
// bytes than man's longest bold ones: those are folded and told, and the
// build still needs no option.
TEST(RealText, TheBashManualBuildsAsAPopUpDocument) {
  if (std::system("man -w bash >/dev/null 2>&1") != 0 || !fs::exists(kDocbuild)) {
    GTEST_SKIP() << "needs man, the bash manual page and the built docbuild";
  }
  const std::string dir = FreshDirectory("real_bash_popup");
  const std::string command = "cd " + dir + " && LANG=C.UTF-8 MAN_KEEP_FORMATTING=1 man bash 2>/dev/null | " +
                              kDocbuild + ViewerOption() + " --popup - -o bash.doc 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadWhole(dir + "/err.txt");
  for (const std::string& line : SplitLines(ReadWhole(dir + "/err.txt"))) {
    EXPECT_NE(line.find("--wrap 135 keeps everything the viewer can show"), std::string::npos) << line;
  }
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(dir + "/bash.doc"));
  EXPECT_EQ(Trailer().pageBlocks, 0);
  EXPECT_NE(Trailer().popupEnabled, 0);
}

TEST(RealText, ChineseEmojiAnd256ColoursBuildWithASummaryLine) {
  const std::string dir = FreshDirectory("real_cjk");
  const std::string text =
      "\u4E2D\u6587 \U0001F600 \x1B[38;5;196mred\x1B[0m \x1B[48;2;0;0;255mblue\x1B[0m \x1B[5mblink\x1B[25m\n";
  RunOutcome r = Docbuild({"-", "-o", dir + "/c.doc", "--viewer", dir + "/viewer"}, text);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(
      r.err,
      "docbuild: <stdin>:1:1: replaced 3 character(s) missing from code page 437 with \"?\" (the first: "
      "U+4E2D); --strict refuses them; ignored 2 escape sequence(s) that change no text (the first at "
      "1:49)\n");
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(dir + "/c.doc"));
  EXPECT_EQ(Trailer().colourTextAttr, kColourInputTextAttr);
  EXPECT_NE(Trailer().pageBlocks, 0);
  LoadPagePair(1);
  EXPECT_EQ(FetchLine(1), "?? ? " + Code(4, ' ') + "red" + Code(' ', ' ') + " " + Code(' ', 1) + "blue" +
                              Code(' ', ' ') + " blink");

  RunOutcome strict = Docbuild({"-", "-o", dir + "/s.doc", "--viewer", dir + "/viewer", "--strict"}, text);
  EXPECT_EQ(strict.rc, 1);
  EXPECT_EQ(
      strict.err,
      "docbuild: <stdin>:1:1: U+4E2D has no code page 437 equivalent (--strict refuses to replace it with "
      "\"?\")\n");
}

}  // namespace
}  // namespace docview
