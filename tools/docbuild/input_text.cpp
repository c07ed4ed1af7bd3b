// Reading the input text: characters to code page 437, emphasis and colour
// escapes to colour codes, lines to pages.
//
// The input is read as one stream of characters. A line is built as a row
// of cells (a character with its style, or a colour code taken as written)
// so that tabs, overstrikes and folding work on screen columns; a finished
// line is then written out as bytes with a colour code wherever the colour
// changes. Colour codes never carry over from one document line to the
// next, so a line that starts in a colour starts with its code.
#include <string>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

// The colour state SGR escapes and overstrikes set; -1 = the text colour.
struct Style {
  int8_t fg = -1;
  int8_t bg = -1;
  bool bold = false;
  bool underline = false;
};

struct Cell {
  bool rawCode = false;  // a colour code written into the input as is
  uint8_t ch = 0;        // character, or the code's foreground byte
  uint8_t code2 = 0;     // the code's background byte
  Style style;
  int column = 0;  // input column, for messages
};

// The colour-code bytes a style shows as: a colour, or blank for the text colour.
std::pair<uint8_t, uint8_t> CodeBytes(const Style& s) {
  uint8_t fg = ' ';
  if (s.fg >= 0) {
    fg = uint8_t(s.bold ? (s.fg | 8) : s.fg);
  } else if (s.underline) {
    fg = s.bold ? kBoldUnderlineColour : kUnderlineColour;
  } else if (s.bold) {
    fg = kBoldColour;
  }
  uint8_t bg = s.bg >= 0 ? uint8_t(s.bg) : uint8_t(' ');
  return {fg, bg};
}

// ANSI colour numbers in PC order (ANSI 1 is red, PC 1 is blue).
constexpr int8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class Reader {
 public:
  Reader(std::string_view input, const TextOptions& o) : in_(input), o_(o) {}

  ConvertedText Run();

 private:
  // ---- the character stream ----
  bool AtEnd() const { return pos_ >= in_.size(); }
  // Decodes the next character; false with error_ set on bad UTF-8.
  bool Next(char32_t& c);
  void Fail(int column, const std::string& message);

  // ---- building a line ----
  bool AddCharacter(char32_t c, int column);
  bool AddBytes(std::string_view bytes, char32_t c, int column);
  bool Escape(int column);
  bool ApplySgr(std::string_view params, int column);
  void Tab(int column);
  int VisibleCells() const { return visible_; }
  void FinishLine(bool always);
  bool EmitLine(size_t from, size_t to);

  // ---- pages ----
  void AddDocumentLine(std::string line);
  void FormFeed();

  std::string_view in_;
  const TextOptions& o_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 0;  // of the character last read
  ConvertedText result_;
  std::string error_;

  std::vector<Cell> cells_;
  int visible_ = 0;
  Style style_;
  bool pendingOverstrike_ = false;
  bool haveGroup_ = false;
  size_t groupStart_ = 0;
  char32_t groupChar_ = 0;
  bool segmentHasFormFeed_ = false;

  std::vector<std::string> page_;
  bool pageStarted_ = false;  // a form feed or a line made the current page exist
  std::vector<int> unplacedInputLines_;
};

void Reader::Fail(int column, const std::string& message) {
  if (!error_.empty()) return;
  error_ = o_.name + ":" + std::to_string(line_) + ":" + std::to_string(column) + ": " + message;
}

bool Reader::Next(char32_t& c) {
  unsigned char b = uint8_t(in_[pos_++]);
  ++column_;
  if (o_.cp437Input || b < 0x80) {
    c = b;
    return true;
  }
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  char32_t min = extra == 3 ? 0x10000 : extra == 2 ? 0x800 : 0x80;
  if (extra < 0 || b >= 0xF8 || pos_ + extra > in_.size()) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    Fail(column_, std::string("invalid UTF-8 (byte ") + buf + "); use --cp437 for code page 437 input");
    return false;
  }
  c = b & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    unsigned char t = uint8_t(in_[pos_]);
    if ((t & 0xC0) != 0x80) {
      Fail(column_, "invalid UTF-8 (truncated sequence); use --cp437 for code page 437 input");
      return false;
    }
    ++pos_;
    c = (c << 6) | (t & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    Fail(column_, "invalid UTF-8 (overlong or out of range); use --cp437 for code page 437 input");
    return false;
  }
  return true;
}

bool Reader::AddBytes(std::string_view bytes, char32_t c, int column) {
  if (pendingOverstrike_) {
    pendingOverstrike_ = false;
    Style emphasis;
    bool replace = false;
    if (c == groupChar_) {
      emphasis.bold = true;
    } else if (groupChar_ == '_') {
      emphasis.underline = true;
      replace = true;
    } else if (c == '_') {
      emphasis.underline = true;
    } else {
      replace = true;  // an overprint shows the last character
    }
    if (replace) {
      Style kept = groupStart_ < cells_.size() ? cells_[groupStart_].style : style_;
      for (size_t i = groupStart_; i < cells_.size(); ++i) visible_ -= cells_[i].rawCode ? 0 : 1;
      cells_.resize(groupStart_);
      for (unsigned char b : bytes) {
        cells_.push_back({false, b, 0, kept, column});
        ++visible_;
      }
      groupChar_ = c;
    }
    for (size_t i = groupStart_; i < cells_.size(); ++i) {
      cells_[i].style.bold |= emphasis.bold;
      cells_[i].style.underline |= emphasis.underline;
    }
    return true;
  }
  haveGroup_ = true;
  groupStart_ = cells_.size();
  groupChar_ = c;
  for (unsigned char b : bytes) {
    cells_.push_back({false, b, 0, style_, column});
    ++visible_;
  }
  return true;
}

bool Reader::AddCharacter(char32_t c, int column) {
  if (o_.cp437Input) {
    char b = char(c);
    return AddBytes(std::string_view(&b, 1), c, column);
  }
  if (c < 0x20 || c == 0x7F) {
    Fail(column, "control character " + CodePointName(c) + " in the text");
    return false;
  }
  if (auto b = Cp437ByteFor(c)) {
    char ch = char(*b);
    return AddBytes(std::string_view(&ch, 1), c, column);
  }
  auto alike = LookAlike(c);
  if (!alike) {
    Fail(column, CodePointName(c) + " has no code page 437 equivalent");
    return false;
  }
  if (o_.strict) {
    Fail(column, CodePointName(c) + " is not in code page 437 (--strict refuses the look-alike \"" +
                     Cp437ToUtf8(*alike) + "\")");
    return false;
  }
  if (result_.replacements++ == 0) {
    result_.firstReplacement = {line_, column};
    result_.firstReplaced = c;
  }
  return AddBytes(*alike, c, column);
}

void Reader::Tab(int column) {
  int n = o_.tabWidth - VisibleCells() % o_.tabWidth;
  Style s = style_;
  for (int i = 0; i < n; ++i) cells_.push_back({false, ' ', 0, s, column});
  visible_ += n;
  haveGroup_ = false;
}

bool Reader::ApplySgr(std::string_view params, int column) {
  Style s = style_;
  size_t i = 0;
  do {
    size_t j = params.find(';', i);
    if (j == std::string_view::npos) j = params.size();
    std::string_view p = params.substr(i, j - i);
    int v = 0;
    for (char ch : p) {
      if (ch < '0' || ch > '9' || v > 1000) {
        Fail(column, "malformed SGR escape sequence");
        return false;
      }
      v = v * 10 + (ch - '0');
    }
    if (v == 0) {
      s = Style{};
    } else if (v == 1) {
      s.bold = true;
    } else if (v == 22) {
      s.bold = false;
    } else if (v == 4) {
      s.underline = true;
    } else if (v == 24) {
      s.underline = false;
    } else if (v >= 30 && v <= 37) {
      s.fg = kAnsiToPc[v - 30];
    } else if (v >= 90 && v <= 97) {
      s.fg = int8_t(kAnsiToPc[v - 90] + 8);
    } else if (v == 39) {
      s.fg = -1;
    } else if (v >= 40 && v <= 47) {
      s.bg = kAnsiToPc[v - 40];
    } else if (v >= 100 && v <= 107) {
      s.bg = int8_t(kAnsiToPc[v - 100] + 8);
    } else if (v == 49) {
      s.bg = -1;
    } else {
      Fail(column, "unsupported SGR parameter " + std::to_string(v) + " in escape sequence");
      return false;
    }
    i = j + 1;
  } while (i <= params.size());
  style_ = s;
  return true;
}

bool Reader::Escape(int column) {
  // ESC [ parameters intermediates final, on the same line.
  if (AtEnd() || in_[pos_] != '[') {
    Fail(column, "unsupported escape sequence (only SGR colour escapes ESC [ ... m are read)");
    return false;
  }
  ++pos_;
  ++column_;
  size_t start = pos_;
  while (!AtEnd() && uint8_t(in_[pos_]) >= 0x20 && uint8_t(in_[pos_]) <= 0x3F) ++pos_, ++column_;
  size_t end = pos_;
  if (AtEnd() || uint8_t(in_[pos_]) < 0x40 || uint8_t(in_[pos_]) > 0x7E) {
    Fail(column, "unterminated escape sequence");
    return false;
  }
  char final = in_[pos_++];
  ++column_;
  std::string_view params = in_.substr(start, end - start);
  if (final == 'm') return ApplySgr(params, column);
  // Erase to end of line (grep and compilers send it after colours): the
  // document has nothing to erase.
  if (final == 'K' && (params.empty() || params == "0")) return true;
  Fail(column, "unsupported escape sequence ESC [" + std::string(params) + final +
                   " (only SGR colour escapes ESC [ ... m are read)");
  return false;
}

// Writes cells [from, to) as one document line. Styled cells get a code
// where their style changes; codes written into the input stay where they
// stand.
bool Reader::EmitLine(size_t from, size_t to) {
  std::string out;
  out.reserve(to - from + 8);
  auto put = [&out](uint8_t fg, uint8_t bg) {
    out += '\0';
    out += char(fg);
    out += char(bg);
  };
  // A folded line goes on in the colour its first part ended with: a styled
  // cell gets its code anyway, a written code is repeated.
  for (size_t i = from; i-- > 0;) {
    if (cells_[i].rawCode) {
      put(cells_[i].ch, cells_[i].code2);
      break;
    }
  }
  std::pair<uint8_t, uint8_t> current{' ', ' '};
  for (size_t i = from; i < to; ++i) {
    const Cell& c = cells_[i];
    if (c.rawCode) {
      put(c.ch, c.code2);
    } else {
      auto want = CodeBytes(c.style);
      if (want != current) {
        put(want.first, want.second);
        current = want;
      }
      out += char(c.ch);
    }
    if (int(out.size()) > o_.maxLineBytes) {
      Fail(c.column, "line longer than " + std::to_string(o_.maxLineBytes) +
                         " bytes (colour codes count 3 each), more than the storage form holds" +
                         (o_.wrap ? "" : "; use --wrap N to fold long lines"));
      return false;
    }
  }
  AddDocumentLine(std::move(out));
  return true;
}

void Reader::FinishLine(bool always) {
  pendingOverstrike_ = false;
  haveGroup_ = false;
  if (!always && cells_.empty()) return;
  if (o_.wrap <= 0 || visible_ <= o_.wrap) {
    EmitLine(0, cells_.size());
  } else {
    size_t from = 0;
    int count = 0;
    for (size_t i = 0; i < cells_.size() && error_.empty(); ++i) {
      if (cells_[i].rawCode) continue;
      if (count == o_.wrap) {
        EmitLine(from, i);
        from = i;
        count = 0;
      }
      ++count;
    }
    if (error_.empty()) EmitLine(from, cells_.size());
  }
  cells_.clear();
  visible_ = 0;
}

void Reader::AddDocumentLine(std::string line) {
  if (int(page_.size()) == o_.linesPerPage) {
    result_.pages.push_back(std::move(page_));
    page_.clear();
  }
  pageStarted_ = true;
  for (int input : unplacedInputLines_) {
    result_.placeOfInputLine[input] = {int(result_.pages.size()), int(page_.size())};
  }
  unplacedInputLines_.clear();
  page_.push_back(std::move(line));
}

// A form feed ends the current page, also an empty one, so two form feeds
// in a row leave an empty page; a page that just filled up is not followed
// by an empty one.
void Reader::FormFeed() {
  result_.pages.push_back(std::move(page_));
  page_.clear();
  pageStarted_ = false;
}

ConvertedText Reader::Run() {
  if (!o_.cp437Input && in_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  result_.placeOfInputLine.resize(1);
  bool lineOpen = false;
  while (!AtEnd() && error_.empty()) {
    if (!lineOpen) {
      lineOpen = true;
      segmentHasFormFeed_ = false;
      result_.placeOfInputLine.emplace_back(0, 0);
      unplacedInputLines_.push_back(line_);
    }
    // Raw colour codes take their two bytes whatever they are (a colour
    // byte may well be 10, a line feed).
    if (o_.cp437Input && in_[pos_] == '\0') {
      int column = ++column_;
      if (pos_ + 3 > in_.size()) {
        Fail(column, "colour code (byte 0) without its two colour bytes");
        break;
      }
      cells_.push_back({true, uint8_t(in_[pos_ + 1]), uint8_t(in_[pos_ + 2]), style_, column});
      pos_ += 3;
      column_ += 2;
      continue;
    }
    char32_t c;
    if (!Next(c)) break;
    int column = column_;
    switch (c) {
      case '\n':
        FinishLine(!segmentHasFormFeed_);
        ++line_;
        column_ = 0;
        lineOpen = false;
        break;
      case '\r':
        if (AtEnd() || in_[pos_] != '\n') Fail(column, "carriage return inside a line");
        break;
      case '\t':
        Tab(column);
        break;
      case '\f':
        FinishLine(false);
        FormFeed();
        segmentHasFormFeed_ = true;
        break;
      case '\b':
        if (!haveGroup_ || pendingOverstrike_) {
          Fail(column, "backspace with no character before it to overstrike");
        } else {
          pendingOverstrike_ = true;
        }
        break;
      case 0x1B:
        Escape(column);
        break;
      default:
        AddCharacter(c, column);
    }
  }
  if (lineOpen && error_.empty()) FinishLine(!segmentHasFormFeed_);
  if (!error_.empty()) {
    ConvertedText failed;
    failed.error = error_;
    return failed;
  }
  if (pageStarted_ || result_.pages.empty()) result_.pages.push_back(std::move(page_));
  // Input lines that gave no document line at the end lead to the last line.
  int lastPage = int(result_.pages.size()) - 1;
  int lastLine = std::max(0, int(result_.pages.back().size()) - 1);
  for (int input : unplacedInputLines_) result_.placeOfInputLine[input] = {lastPage, lastLine};
  return std::move(result_);
}

}  // namespace

ConvertedText ConvertText(std::string_view input, const TextOptions& options) {
  Reader reader(input, options);
  return reader.Run();
}

FieldConversion ConvertField(std::string_view text, bool cp437Input, bool strict) {
  FieldConversion r;
  TextOptions o;
  o.cp437Input = cp437Input;
  o.strict = strict;
  o.maxLineBytes = 1 << 20;
  o.name = "";
  if (text.find_first_of("\n\f\t\b\x1B") != std::string_view::npos ||
      (cp437Input && text.find('\0') != std::string_view::npos)) {
    r.error = "control characters are not allowed";
    return r;
  }
  ConvertedText t = ConvertText(text, o);
  if (!t.ok()) {
    // Drop the "::COL: " prefix the text reader puts on its messages.
    size_t colon = t.error.find(": ");
    r.error = colon == std::string::npos ? t.error : t.error.substr(colon + 2);
    return r;
  }
  if (!t.pages.empty() && !t.pages[0].empty()) r.bytes = t.pages[0][0];
  r.replaced = t.replacements;
  return r;
}

}  // namespace docview
