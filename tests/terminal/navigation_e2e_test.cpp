// Finding one's way and getting text out, in a real terminal (tmux), as a
// new reader goes about it: on the guide as `make demo` builds it and on a
// manual page built with docbuild. Search with / and n, a page jump and
// Backspace, a bookmark, the index, all pages printed to a file and to the
// print spooler (a stand-in `lp` alone on the PATH that keeps its
// arguments and its input), three lines pasted; then a second run, which
// still has the bookmark and the return stack.
//
// What each screen should show comes from the document itself: its page
// table and index as `docbuild --dump` lists them and its text as the pipe
// writes it, laid out in document lines as the viewer counts them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

constexpr uint8_t kBar = 0x70;     // docbuild's default bar attribute: the search highlight
constexpr int kShownColumns = 79;  // column 80 may hold the arrow of a longer line
const std::string kBookmarkName = "my place";
const std::string kDevices[] = {"DOCVIEW_LPT1", "DOCVIEW_LPT2", "DOCVIEW_LPT3"};

std::string Shown(std::string text) {
  text.resize(std::min(text.size(), size_t(kShownColumns)));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

struct IndexEntry {
  int line;
  std::string text;
};

// A document as the viewer lays it out: page p holds document lines
// (p - 1) * stride + 1 on, its stored lines first, blank ones up to
// linesPerPage, then the separator line when the document has them.
struct DocumentModel {
  int linesPerPage = 0;
  bool separators = false;
  std::vector<std::vector<std::string>> pages;  // each page's lines as the pipe writes them
  std::vector<IndexEntry> index;
  std::string piped;

  int Stride() const { return linesPerPage + (separators ? 1 : 0); }
  int PageStart(int page) const { return (page - 1) * Stride() + 1; }
  int LineCount() const { return (int(pages.size()) - 1) * Stride() + int(pages.back().size()); }
  bool IsSeparator(int n) const { return (n - 1) % Stride() >= linesPerPage; }
  // Document line n (1-based) as its text row shows it, trailing blanks cut.
  std::string Line(int n) const {
    const size_t page = size_t((n - 1) / Stride()), at = size_t((n - 1) % Stride());
    if (page >= pages.size()) return "";
    if (IsSeparator(n)) return std::string(kShownColumns, '=');
    return at < pages[page].size() ? Shown(pages[page][at]) : "";
  }
  std::string Text(int n) const {
    const size_t page = size_t((n - 1) / Stride()), at = size_t((n - 1) % Stride());
    return page < pages.size() && at < pages[page].size() && !IsSeparator(n) ? pages[page][at] : "";
  }
  // The first document line from `from` on that holds `word`; 0 for none.
  int FirstWith(const std::string& word, int from) const {
    for (int n = from; n <= LineCount(); ++n)
      if (Text(n).find(word) != std::string::npos) return n;
    return 0;
  }
  // What pasting `count` lines from line `top` on appends.
  std::string Pasted(int top, int count) const {
    std::string out;
    for (int n = top; n < top + count; ++n)
      if (!IsSeparator(n)) out += Text(n) + "\n";
    return out;
  }
};

// Reads the page table, the index and the piped text of `doc`.
DocumentModel ReadModel(const std::string& doc) {
  DocumentModel m;
  std::vector<int> counts;
  bool inPages = false, inIndex = false;
  for (const std::string& line :
       SplitLines(ShellOutput(ShellQuote(kDocbuild) + " --dump " + ShellQuote(doc)))) {
    std::istringstream in(line);
    std::string field;
    in >> field;
    if (field == "linesPerPage") in >> m.linesPerPage;
    if (field == "pageSeparator") m.separators = line.find(" set") != std::string::npos;
    if (line == "Page table") inPages = true, inIndex = false;
    if (line == "Index") inIndex = true, inPages = false;
    int number = 0, value = 0, count = 0;
    std::istringstream row(line);
    if (inPages && row >> number >> value >> count && number >= 1) counts.push_back(count);
    if (inIndex && row >> number >> value) {
      const size_t open = line.find('"'), close = line.rfind('"');
      m.index.push_back({value, line.substr(open + 1, close - open - 1)});
    }
  }
  m.piped = ShellOutput(ShellQuote(doc) + " 2>/dev/null");
  const std::vector<std::string> lines = SplitLines(m.piped);
  size_t at = 0;
  for (int count : counts) {
    m.pages.emplace_back(lines.begin() + long(std::min(at, lines.size())),
                         lines.begin() + long(std::min(at + size_t(count), lines.size())));
    at += size_t(count);
  }
  return m;
}

// How a document is made and what the reader does with it.
struct Reading {
  const char* name;
  bool (*make)(const std::string& dir, std::string& why);  // builds dir/DOC
  bool menu;                                               // opens in the opening menu
  const char* word;                                        // searched for
};

// The guide, built as the Makefile's demo target builds it.
bool MakeGuide(const std::string& dir, std::string& why) {
  int status = -1;
  why = ShellOutput("cd " + ShellQuote(kSource) + " && eval " + ShellQuote(kDocbuild) + " --viewer " +
                        ShellQuote(kDocview) + " \"$(cat docs/guide.options)\" docs/guide.txt -o " +
                        ShellQuote(dir + "/DOC") + " 2>&1",
                    &status);
  return status == 0;
}

// ls(1) as man formats it for an 80-column pipe, bold and underline kept,
// with an index of its sections (the lines that start in bold).
bool MakeManPage(const std::string& dir, std::string& why) {
  const std::string text = dir + "/ls.txt", index = dir + "/ls.index";
  int status = -1;
  ShellOutput(
      "MANWIDTH=80 MAN_KEEP_FORMATTING=1 " + ShellQuote(kMan) + " ls > " + ShellQuote(text) + " 2>/dev/null",
      &status);
  if (status != 0 || FileText(text).size() < 2000) {
    why = "man ls gives no manual page here";
    return false;
  }
  std::ofstream out(index);
  int n = 0;
  for (const std::string& line : SplitLines(FileText(text))) {
    ++n;
    if (line.size() < 3 || line[1] != '\b') continue;
    std::string heading;
    for (size_t i = 0; i < line.size(); ++i)
      if (i + 1 < line.size() && line[i + 1] == '\b')
        ++i;  // the first of an overstruck pair
      else
        heading += line[i];
    out << n << '\t' << heading << '\n';
  }
  out.close();
  why = ShellOutput(ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) +
                        " --title 'ls(1)' --print --page-indicator --index " + ShellQuote(index) + " " +
                        ShellQuote(text) + " -o " + ShellQuote(dir + "/DOC") + " 2>&1",
                    &status);
  return status == 0;
}

void PrintTo(const Reading& r, std::ostream* os) { *os << r.name; }

const Reading kReadings[] = {
    {"Guide", MakeGuide, true, "bookmark"},
    {"ManPage", MakeManPage, false, "directory"},
};

class NavigationInTerminal : public testing::TestWithParam<Reading> {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "docview, docbuild or tmux missing";
    if (!GetParam().menu && !CanRun(kMan)) GTEST_SKIP() << "no man";
    char pattern[] = "/tmp/docview-navigation-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string why;
    if (!GetParam().make(dir_, why)) {
      if (!GetParam().menu && why.rfind("man ls", 0) == 0) GTEST_SKIP() << why;
      FAIL() << why;
    }
    model_ = ReadModel(dir_ + "/DOC");
    ASSERT_GE(model_.pages.size(), 4u) << model_.piped;
    InstallSpooler();
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The stand-in spooler: its arguments one a line in lp.args, its input in lp.input.
  void InstallSpooler() {
    fs::create_directories(dir_ + "/bin");
    const std::string script = dir_ + "/bin/lp";
    PutText(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir_ +
                        "/lp.args'\n/bin/cat > '" + dir_ + "/lp.input'\n");
    chmod(script.c_str(), 0755);
  }

  // The document run from its directory, the stand-in alone on its PATH.
  std::string Command() const {
    std::string unset = "unset";
    for (const std::string& v : kDevices) unset += " " + v;
    return "cd " + ShellQuote(dir_) + " && " + unset + " && PATH=" + ShellQuote(dir_ + "/bin") +
           " ./DOC; echo EXIT=$?";
  }

  static testing::AssertionResult Shows(TmuxSession& t, const ScreenPredicate& pred, int timeoutMs = 5000) {
    if (t.WaitFor(pred, timeoutMs)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << t.Screen().Dump();
  }
  static ScreenPredicate Status(const std::string& text) {
    return [text](const PaneScreen& s) { return s.Trimmed(25) == " " + text; };
  }
  static ScreenPredicate InViewer() {
    return [](const PaneScreen& s) { return s.Trimmed(25).find("ESC-Exit") != std::string::npos; };
  }
  static ScreenPredicate Asks(const std::string& question) {
    return [question](const PaneScreen& s) { return s.Contains(question); };
  }
  // Document line `top` on the first text row, and the line after it below.
  ScreenPredicate TopIs(int top) const {
    return [this, top](const PaneScreen& s) {
      return Shown(s.Text(2)) == model_.Line(top) && Shown(s.Text(3)) == model_.Line(top + 1);
    };
  }
  static testing::AssertionResult FileIs(TmuxSession& t, const std::string& path, const std::string& text) {
    if (t.WaitFor([&](const PaneScreen&) { return FileText(path) == text; }))
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << path << " holds " << FileText(path).size() << " bytes, not " << text.size() << "\n"
           << t.Screen().Dump();
  }

  // Into the text: past the opening menu where the document has one.
  testing::AssertionResult Open(TmuxSession& t) {
    if (GetParam().menu) {
      testing::AssertionResult menu = Shows(t, Asks("Enter Selection:"));
      if (!menu) return menu;
      t.SendKeys("1");
    }
    return Shows(t, InViewer());
  }
  // `keys`, then `typed` and Enter into the prompt box that asks `question`.
  static testing::AssertionResult Answer(TmuxSession& t, const char* keys, const std::string& question,
                                         const std::string& typed) {
    t.SendKeys(keys);
    testing::AssertionResult asked = Shows(t, Asks(question));
    t.SendLiteral(typed);
    t.SendKeys("Enter");
    return asked;
  }
  // The print dialog, open: `device` for the name, every other field as it
  // comes (IBM characters, no margin, page 1 to the last, all pages).
  static testing::AssertionResult PrintAllTo(TmuxSession& t, const std::string& device) {
    testing::AssertionResult dialog = Shows(t, Asks("Device or File Name:"));
    if (!dialog) return dialog;
    t.SendKeys("End");
    for (int i = 0; i < 18; ++i) t.SendKeys("BSpace");
    t.SendLiteral(device);
    for (int field = 0; field < 6; ++field) t.SendKeys("Enter");
    testing::AssertionResult asked = Shows(t, Status("Press a key to start printing, ESC to Cancel."));
    t.SendKeys("Enter");
    return asked;
  }
  // Esc until the program ends; it ends with exit status 0.
  static testing::AssertionResult Leave(TmuxSession& t, bool menu) {
    t.SendKeys("Escape");
    if (menu) {
      testing::AssertionResult back = Shows(t, Asks("Enter Selection:"));
      if (!back) return back;
      t.SendKeys("Escape");
    }
    // The whole pane with what scrolled off its top: tmux may move the last
    // lines there when the program leaves the alternate screen.
    if (t.WaitFor([&](const PaneScreen&) {
          return t.Tmux({"capture-pane", "-p", "-S", "-", "-t", "0"}).find("EXIT=0") != std::string::npos;
        }))
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << t.Tmux({"capture-pane", "-p", "-S", "-", "-t", "0"});
  }
  // An index entry whose letter chooses it alone, far enough from the end
  // that its line can be the top one, and not at line `top`.
  const IndexEntry* EntryByLetter(int top) const {
    for (auto e = model_.index.rbegin(); e != model_.index.rend(); ++e) {
      const char letter = char(std::toupper(static_cast<unsigned char>(e->text[0])));
      const auto same = std::count_if(model_.index.begin(), model_.index.end(), [&](const IndexEntry& o) {
        return std::toupper(static_cast<unsigned char>(o.text[0])) == letter;
      });
      if (same == 1 && e->line != top && e->line + 30 < model_.LineCount()) return &*e;
    }
    return nullptr;
  }

  std::string dir_;
  DocumentModel model_;
};

TEST_P(NavigationInTerminal, AsANewReader) {
  const Reading& r = GetParam();
  const DocumentModel& m = model_;
  const std::string word = r.word;
  const int first = m.FirstWith(word, 1), second = m.FirstWith(word, first + 1);
  ASSERT_GT(first, 1);
  ASSERT_GT(second, first);
  const int column = int(m.Text(first).find(word)) + 1;
  ASSERT_LT(column + int(word.size()), 80) << "the first hit would scroll the view sideways";
  const int bookmark = m.PageStart(2) + 3;
  const std::string allPages = m.piped;
  ASSERT_FALSE(m.index.empty());

  {
    TmuxSession t(Command(), 80, 25);
    ASSERT_TRUE(Open(t));
    ASSERT_TRUE(Shows(t, TopIs(1)));

    // "/" asks for the text; the hit comes on the second text row, marked.
    ASSERT_TRUE(Answer(t, "/", "Text to Search For:", word));
    const std::string more = "SPACE BAR to Continue Search.   Any other key to quit.";
    ASSERT_TRUE(Shows(t, [&](const PaneScreen& s) { return TopIs(first - 1)(s) && Status(more)(s); }));
    for (int c = column; c < column + int(word.size()); ++c) EXPECT_EQ(t.Cell(3, c).attr, kBar) << c;
    EXPECT_NE(t.Cell(3, column + int(word.size())).attr, kBar);
    // n: the next hit; Esc takes the mark away and stays in the text.
    t.SendKeys("n");
    ASSERT_TRUE(Shows(t, [&](const PaneScreen& s) { return TopIs(second - 1)(s) && Status(more)(s); }));
    t.SendKeys("Escape");
    ASSERT_TRUE(Shows(t, InViewer()));
    EXPECT_TRUE(TopIs(second - 1)(t.Screen()));

    // F4 to page 3, Backspace back to the hit.
    ASSERT_TRUE(Answer(t, "F4", "Enter Page Number:", "3"));
    ASSERT_TRUE(Shows(t, TopIs(m.PageStart(3))));
    t.SendKeys("BSpace");
    ASSERT_TRUE(Shows(t, TopIs(second - 1)));

    // A bookmark three lines into page 2; g goes to the start, F6 back.
    ASSERT_TRUE(Answer(t, "F4", "Enter Page Number:", "2"));
    ASSERT_TRUE(Shows(t, TopIs(m.PageStart(2))));
    t.SendKeys("Down Down Down");
    ASSERT_TRUE(Shows(t, TopIs(bookmark)));
    ASSERT_TRUE(Answer(t, "F5", "Enter a name for bookmark:", kBookmarkName));
    ASSERT_TRUE(Shows(t, InViewer()));
    t.SendKeys("g");
    ASSERT_TRUE(Shows(t, TopIs(1)));
    t.SendKeys("F6");
    ASSERT_TRUE(Shows(t, Asks("1) - " + kBookmarkName)));
    t.SendKeys("1");
    ASSERT_TRUE(Shows(t, TopIs(bookmark)));

    // F7: the index; a letter chooses the entry, Enter goes there.
    const IndexEntry* entry = EntryByLetter(bookmark);
    ASSERT_NE(entry, nullptr);
    t.SendKeys("F7");
    ASSERT_TRUE(Shows(t, Asks(m.index.front().text)));
    t.SendLiteral(std::string(1, entry->text[0]));
    t.SendKeys("Enter");
    ASSERT_TRUE(Shows(t, TopIs(entry->line)));

    // All pages to a file, then to the spooler: both the text as the pipe
    // gives it (UTF-8, LF). The guide prints the second time from its menu.
    t.SendKeys("F2");
    ASSERT_TRUE(PrintAllTo(t, "pages.prt"));
    EXPECT_TRUE(FileIs(t, dir_ + "/pages.prt", allPages));
    ASSERT_TRUE(Shows(t, InViewer()));
    if (r.menu) {
      t.SendKeys("Escape");
      ASSERT_TRUE(Shows(t, Asks("Enter Selection:")));
      t.SendKeys("2");
    } else {
      t.SendKeys("F2");
    }
    ASSERT_TRUE(PrintAllTo(t, "PRN"));
    EXPECT_TRUE(FileIs(t, dir_ + "/lp.input", allPages));
    EXPECT_EQ(FileText(dir_ + "/lp.args"), "");  // the spooler's default printer
    EXPECT_FALSE(fs::exists(dir_ + "/PRN"));
    if (r.menu) {
      ASSERT_TRUE(Shows(t, Asks("Enter Selection:")));
      t.SendKeys("1");
    }
    ASSERT_TRUE(Shows(t, [&](const PaneScreen& s) { return InViewer()(s) && TopIs(entry->line)(s); }));

    // Alt+P: three lines from the top row on, appended to DOCPASTE.TXT.
    ASSERT_TRUE(Answer(t, "M-p", "Enter Number of Lines to Paste:", "3"));
    EXPECT_TRUE(FileIs(t, dir_ + "/DOCPASTE.TXT", m.Pasted(entry->line, 3)));
    ASSERT_TRUE(Shows(t, InViewer()));
    ASSERT_TRUE(Leave(t, r.menu));
  }
  {
    // The next run opens at the start and still has the return stack (the
    // last jumps first: the index, the bookmark, the page jump) and the
    // bookmark.
    TmuxSession t(Command(), 80, 25);
    ASSERT_TRUE(Open(t));
    ASSERT_TRUE(Shows(t, TopIs(1)));
    t.SendKeys("BSpace");
    ASSERT_TRUE(Shows(t, TopIs(bookmark)));
    t.SendKeys("BSpace");
    ASSERT_TRUE(Shows(t, TopIs(1)));
    t.SendKeys("BSpace");
    ASSERT_TRUE(Shows(t, TopIs(second - 1)));
    t.SendKeys("F6");
    ASSERT_TRUE(Shows(t, Asks("1) - " + kBookmarkName)));
    t.SendKeys("1");
    ASSERT_TRUE(Shows(t, TopIs(bookmark)));
    ASSERT_TRUE(Leave(t, r.menu));
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, NavigationInTerminal, testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
