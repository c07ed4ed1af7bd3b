// The contents list made from a text's own headings, looked for in the
// document lines as they are stored (code page 437 with colour codes).
//
// A manual page as man writes it starts with its header line ("BASH(1)
// ... BASH(1)"); its section headings are bold from column 1, its
// subsection headings bold and indented by three. Piped, man writes no bold:
// then any text from column 1 and any indented by exactly three is taken
// (man sets body text at seven), less the header and footer lines. Other
// texts give Markdown's headings ("#" to "######", or a line underlined
// with "=" or "-") outside fenced code, and the first line of each page a
// form feed started.
#include <algorithm>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

struct PlainLine {
  std::string text;  // without colour codes, trailing blanks cut
  std::string bold;  // per character: 1 when drawn in the bold colour
  bool anyBold = false;
};

PlainLine StripCodes(std::string_view line) {
  PlainLine p;
  bool bold = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\0' && i + 2 < line.size()) {
      bold = uint8_t(line[i + 1]) == kBoldColour;
      i += 2;
      continue;
    }
    p.text += line[i];
    p.bold += char(bold ? 1 : 0);
    p.anyBold = p.anyBold || (bold && line[i] != ' ');
  }
  const size_t end = p.text.find_last_not_of(' ');
  p.text.resize(end == std::string::npos ? 0 : end + 1);
  p.bold.resize(p.text.size());
  return p;
}

size_t Indent(std::string_view s) {
  const size_t at = s.find_first_not_of(' ');
  return at == std::string_view::npos ? s.size() : at;
}

bool AllBold(const PlainLine& p) {
  for (size_t i = 0; i < p.text.size(); ++i)
    if (p.text[i] != ' ' && p.bold[i] == 0) return false;
  return !p.text.empty();
}

std::string Trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return "";
  const size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

// "BASH(1)" from a header line that begins and ends with it.
std::string ManPageName(std::string_view line) {
  const std::string t = Trimmed(line);
  const size_t open = t.find('(');
  const size_t close = t.find(')');
  if (open == std::string::npos || open == 0 || close == std::string::npos || close < open + 2) return "";
  std::string name = t.substr(0, close + 1);
  if (name.find(' ') != std::string::npos) return "";
  if (t.size() < 2 * name.size() + 1 || t.compare(t.size() - name.size(), name.size(), name) != 0) return "";
  return name;
}

// The text of an ATX heading ("## Usage ##" gives "Usage") and its level;
// level 0 when the line is none.
int AtxHeading(std::string_view s, std::string& text) {
  const size_t indent = Indent(s);
  if (indent > 3) return 0;
  s.remove_prefix(indent);
  size_t level = 0;
  while (level < s.size() && s[level] == '#') ++level;
  if (level == 0 || level > 6 || (level < s.size() && s[level] != ' ')) return 0;
  std::string rest = Trimmed(s.substr(level));
  // A closing run of '#' after a blank is no part of the text.
  const size_t hashes = rest.find_last_not_of('#');
  if (hashes == std::string::npos) {
    rest.clear();
  } else if (hashes + 1 < rest.size() && rest[hashes] == ' ') {
    rest = Trimmed(std::string_view(rest).substr(0, hashes));
  }
  if (rest.empty()) return 0;
  text = rest;
  return int(level);
}

// 1 for a "===" underline, 2 for "---", 0 for neither.
int SetextUnderline(std::string_view s) {
  const size_t indent = Indent(s);
  if (indent > 3 || indent == s.size()) return 0;
  s.remove_prefix(indent);
  const char mark = s[0];
  if (mark != '=' && mark != '-') return 0;
  const size_t end = s.find_first_not_of(mark);
  if (end != std::string_view::npos && Trimmed(s.substr(end)).size() != 0) return 0;
  return mark == '=' ? 1 : 2;
}

bool Fence(std::string_view s) {
  const std::string t = Trimmed(s);
  return Indent(s) <= 3 && (t.starts_with("```") || t.starts_with("~~~"));
}

// The column of a line's first character (colour codes take none); npos
// for a blank line.
size_t FirstColumn(std::string_view line) {
  size_t column = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\0') {
      i += 2;
    } else if (line[i] != ' ') {
      return column;
    } else {
      ++column;
    }
  }
  return std::string::npos;
}

}  // namespace

// Most lines are body text that can be no heading; they are passed by on
// their first column alone, without taking their text apart.
void ContentsFinder::TakePage(const std::vector<std::string>& lines, int32_t firstLine) {
  FirstOfPage first{0, ""};
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t line = firstLine + int32_t(i);
    const size_t column = FirstColumn(lines[i]);
    if (column == std::string::npos) {
      previous_ = {};
      continue;
    }
    const bool man = !manPage_.empty();
    if (sawText_ && column != 0 && column != 3 && (man ? sawBold_ : column > 3) && first.line != 0) {
      lastTextLine_ = line;
      previous_ = {};
      continue;
    }
    PlainLine p = StripCodes(lines[i]);
    if (first.line == 0) first = {line, Trimmed(p.text)};
    TakeLine(line, p.text, p.anyBold, AllBold(p));
  }
  pageFirstLines_.push_back(std::move(first));
}

void ContentsFinder::TakeLine(int32_t line, const std::string& text, bool anyBold, bool allBold) {
  if (text.empty()) {
    previous_ = {};
    return;
  }
  const bool firstText = !sawText_;
  sawText_ = true;
  lastTextLine_ = line;
  if (firstText) {
    manPage_ = ManPageName(text);
    if (!manPage_.empty()) return;
  }
  const size_t indent = Indent(text);
  if (!manPage_.empty()) {
    sawBold_ = sawBold_ || anyBold;
    if (indent == 0 || indent == 3) {
      const int level = indent == 0 ? 1 : 2;
      if (allBold) bold_.push_back({line, level, Trimmed(text)});
      plain_.push_back({line, level, Trimmed(text)});
    }
    return;
  }
  if (Fence(text)) {
    inFence_ = !inFence_;
    previous_ = {};
    return;
  }
  if (inFence_) return;
  std::string heading;
  if (int level = AtxHeading(text, heading); level > 0) {
    markdown_.push_back({line, level, heading});
    previous_ = {};
    return;
  }
  if (int level = SetextUnderline(text); level > 0 && previous_.line != 0) {
    markdown_.push_back({previous_.line, level, previous_.text});
    previous_ = {};
    return;
  }
  // A paragraph's line may be a heading when an underline follows it.
  previous_ = indent <= 3 ? Candidate{line, 0, Trimmed(text)} : Candidate{};
}

void ContentsFinder::FormFeedPage(int page) { formFeedPages_.push_back(page); }

std::vector<ContentsEntry> ContentsFinder::Entries() const {
  std::vector<Candidate> found;
  if (!manPage_.empty()) {
    found = sawBold_ ? bold_ : plain_;
    // The footer ("GNU Bash 5.2 ... BASH(1)") is the page's last line.
    if (!sawBold_ && !found.empty() && found.back().line == lastTextLine_ &&
        ManPageName(found.back().text).empty() && found.back().text.ends_with(manPage_))
      found.pop_back();
  } else {
    found = markdown_;
    if (!formFeedPages_.empty()) {
      std::vector<int> pages = formFeedPages_;
      pages.push_back(0);
      std::sort(pages.begin(), pages.end());
      pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
      for (int p : pages) {
        if (p < 0 || size_t(p) >= pageFirstLines_.size() || pageFirstLines_[size_t(p)].line == 0) continue;
        const FirstOfPage& f = pageFirstLines_[size_t(p)];
        // A page that starts with a heading is named once.
        bool named = false;
        for (const Candidate& c : found) named = named || c.line == f.line;
        if (!named) found.push_back({f.line, 1, f.text});
      }
      std::stable_sort(found.begin(), found.end(),
                       [](const Candidate& a, const Candidate& b) { return a.line < b.line; });
    }
  }
  int top = 99;
  for (const Candidate& c : found) top = std::min(top, c.level);
  std::vector<ContentsEntry> entries;
  for (const Candidate& c : found) {
    std::string text = std::string(size_t(2 * (c.level - top)), ' ') + c.text;
    if (text.size() > size_t(kMaxIndexWidth)) text.resize(size_t(kMaxIndexWidth));
    entries.push_back({c.line, std::move(text)});
  }
  return entries;
}

}  // namespace docview
