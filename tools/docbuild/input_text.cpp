// Reading the input text: characters to code page 437, emphasis and colour
// escapes to colour codes, lines to pages.
//
// The input is read as a terminal would show it. A line is a row of cells
// (a character with its style) and a cursor, so that tabs, overstrikes, a
// carriage return that writes the line again and erasing all work on
// screen columns; colour codes written into code page 437 input as they
// are stand between the cells. A finished line loses its trailing blanks
// and is written out as bytes, with a colour code wherever the colour
// changes, folded where --wrap asks and where a line of the storage form
// runs out of bytes. Colour codes never carry over from one document line
// to the next, so a line that starts in a colour starts with its code. A
// long line is read a window at a time and its finished start written out
// as it goes, so that memory stays bounded whatever the line's length; the
// pages end at the last one a document holds.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

// A long line is read kWindow bytes at a time; no escape sequence is
// longer than kLongestEscape bytes (a hyperlink's address included).
constexpr size_t kWindow = 1 << 16;
constexpr size_t kLongestEscape = 1 << 16;
// A line holds at most about this many cells before its finished start is
// written out as document lines; after that a carriage return or an erase
// reaches back only to the cells still held.
constexpr size_t kHeldCells = 1 << 14;
// What an input looks like is judged by its first bytes.
constexpr size_t kHeadBytes = 4096;

// The style escapes and overstrikes set; colours -1 = the text colour.
struct Style {
  int8_t fg = -1;
  int8_t bg = -1;
  bool bold : 1 = false;
  bool dim : 1 = false;
  bool underline : 1 = false;
  bool italic : 1 = false;
  bool reverse : 1 = false;
  bool operator==(const Style&) const = default;
};

struct Cell {
  uint8_t ch = ' ';
  // "_ BS _" is a bold or an underlined underscore; its neighbours decide.
  bool underscorePair = false;
  Style style;
};

// A colour code of code page 437 input, standing before cell `at`.
struct RawCode {
  size_t at;
  uint8_t fg, bg;
};

using CodePair = std::pair<uint8_t, uint8_t>;

// The colour-code bytes a style shows as: a colour, or blank for the text
// colour. Italic shows as underline does (the PC has no slanted letters),
// dim takes the dark half of the colour, reverse swaps the two colours.
CodePair CodeBytes(const Style& s, int textAttr) {
  uint8_t fg = ' ';
  const bool underline = s.underline || s.italic;
  if (s.fg >= 0) {
    fg = uint8_t(s.bold ? (s.fg | 8) : s.fg);
  } else if (underline) {
    fg = s.bold ? kBoldUnderlineColour : kUnderlineColour;
  } else if (s.bold) {
    fg = kBoldColour;
  }
  if (s.dim) fg = fg == ' ' ? kDimColour : uint8_t(fg & 7);
  uint8_t bg = s.bg >= 0 ? uint8_t(s.bg) : uint8_t(' ');
  if (s.reverse) {
    const uint8_t shownFg = fg == ' ' ? uint8_t(textAttr & 15) : fg;
    const uint8_t shownBg = bg == ' ' ? uint8_t((textAttr >> 4) & 15) : bg;
    fg = shownBg;
    bg = shownFg;
  }
  return {fg, bg};
}

// ANSI colour numbers in PC order (ANSI 1 is red, PC 1 is blue).
constexpr int8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The sixteen PC colours as a VGA shows them.
constexpr std::array<std::array<int, 3>, 16> kPcRgb = {{{0, 0, 0},
                                                        {0, 0, 170},
                                                        {0, 170, 0},
                                                        {0, 170, 170},
                                                        {170, 0, 0},
                                                        {170, 0, 170},
                                                        {170, 85, 0},
                                                        {170, 170, 170},
                                                        {85, 85, 85},
                                                        {85, 85, 255},
                                                        {85, 255, 85},
                                                        {85, 255, 255},
                                                        {255, 85, 85},
                                                        {255, 85, 255},
                                                        {255, 255, 85},
                                                        {255, 255, 255}}};

int8_t NearestPcColour(int r, int g, int b) {
  int best = 0;
  long bestDistance = LONG_MAX;
  for (int c = 0; c < 16; ++c) {
    const long dr = r - kPcRgb[c][0], dg = g - kPcRgb[c][1], db = b - kPcRgb[c][2];
    const long d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return int8_t(best);
}

// Colour n of the 256-colour palette: the 16 ANSI colours, a 6 x 6 x 6
// cube, a grey ramp.
int8_t PaletteColour(int n) {
  static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
  if (n < 8) return kAnsiToPc[n];
  if (n < 16) return int8_t(kAnsiToPc[n - 8] + 8);
  if (n < 232) {
    n -= 16;
    return NearestPcColour(kLevel[n / 36], kLevel[n / 6 % 6], kLevel[n % 6]);
  }
  const int grey = 8 + 10 * (n - 232);
  return NearestPcColour(grey, grey, grey);
}

// One SGR parameter; `sub` when a colon joins it to the one before.
struct SgrParam {
  int value;
  bool sub;
};

// The parameters of ESC [ ... m (an empty one is 0), or false when they
// are not numbers.
bool ParseSgr(std::string_view params, std::vector<SgrParam>& out) {
  out.clear();
  int value = 0;
  bool sub = false;
  for (size_t i = 0; i <= params.size(); ++i) {
    const char ch = i < params.size() ? params[i] : ';';
    if (ch >= '0' && ch <= '9') {
      if (value > 100000) return false;
      value = value * 10 + (ch - '0');
      continue;
    }
    if (ch != ';' && ch != ':') return false;
    out.push_back({value, sub});
    value = 0;
    sub = ch == ':';
  }
  return true;
}

// The colour of the extended colour parameter p[i] (38, 48 or 58): 5 and
// a palette number, or 2 and red, green, blue, after colons or as
// parameters of their own. `next` is the parameter after it.
std::optional<int8_t> ExtendedColour(const std::vector<SgrParam>& p, size_t i, size_t& next) {
  auto rgb = [&p](size_t at) -> std::optional<int8_t> {
    const int r = p[at].value, g = p[at + 1].value, b = p[at + 2].value;
    if (r > 255 || g > 255 || b > 255) return std::nullopt;
    return NearestPcColour(r, g, b);
  };
  auto palette = [&p](size_t at) -> std::optional<int8_t> {
    if (p[at].value > 255) return std::nullopt;
    return PaletteColour(p[at].value);
  };
  size_t end = i + 1;
  while (end < p.size() && p[end].sub) ++end;
  if (end > i + 1) {  // 38:5:N, 38:2:R:G:B or 38:2:SPACE:R:G:B
    next = end;
    const size_t n = end - i - 1;
    if (p[i + 1].value == 5 && n == 2) return palette(i + 2);
    if (p[i + 1].value == 2 && (n == 4 || n == 5)) return rgb(end - 3);
    return std::nullopt;
  }
  if (i + 2 < p.size() && p[i + 1].value == 5) {
    next = i + 3;
    return palette(i + 2);
  }
  if (i + 4 < p.size() && p[i + 1].value == 2) {
    next = i + 5;
    return rgb(i + 2);
  }
  next = p.size();  // where it would end is unknown: the rest is not read
  return std::nullopt;
}

// One plain SGR parameter (`sub` its first subparameter, or -1); false
// when it is nothing the document shows (blinking, strike-through, fonts).
bool SetStyle(int v, int sub, Style& s, bool& coloured) {
  // clang-format off
  switch (v) {
    case 0: s = Style{}; return true;
    case 1: s.bold = true; return true;
    case 2: s.dim = true; return true;
    case 3: s.italic = true; return true;
    case 4: s.underline = sub != 0; return true;  // 4:0 is no underline, 4:3 a curly one
    case 7: s.reverse = coloured = true; return true;
    case 21: s.underline = true; return true;  // doubly underlined
    case 22: s.bold = s.dim = false; return true;
    case 23: s.italic = false; return true;
    case 24: s.underline = false; return true;
    case 27: s.reverse = false; return true;
    case 39: s.fg = -1; return true;
    case 49: s.bg = -1; return true;
    default: break;
  }
  // clang-format on
  if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
    s.fg = int8_t(kAnsiToPc[v % 10] + (v >= 90 ? 8 : 0));
  } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
    s.bg = int8_t(kAnsiToPc[v % 10] + (v >= 100 ? 8 : 0));
  } else {
    return false;
  }
  coloured = true;
  return true;
}

enum class CsiAction : uint8_t { Style, Erase, Ignore };
struct CsiRule {
  char final;
  CsiAction action;
};
// The control sequences ESC [ ... FINAL the reader takes; every other one
// moves the cursor or changes the screen, which a document cannot follow.
// clang-format off
constexpr CsiRule kCsiRules[] = {
    {'m', CsiAction::Style},   // colours and emphasis
    {'K', CsiAction::Erase},   // erase in the line
    {'h', CsiAction::Ignore},  // terminal modes (cursor shown, bracketed paste ...)
    {'l', CsiAction::Ignore},
    {'q', CsiAction::Ignore},  // cursor shape
};
// clang-format on

std::string EscapeName(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b > 0x20 && b < 0x7F) {
      out += char(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", b);
      out += buf;
    }
  }
  return out;
}

// The length of the run of printable ASCII at the start of `text`, looked
// at eight bytes at a time.
size_t PrintableRun(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  size_t n = 0;
  for (; n + 8 <= text.size(); n += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + n, 8);
    const uint64_t del = w ^ (0x7F * kOnes);
    // A byte with its high bit set, below 0x20, or 0x7F.
    if (((w | ((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del)) & kHigh) != 0) break;
  }
  while (n < text.size() && uint8_t(text[n]) >= 0x20 && uint8_t(text[n]) < 0x7F) ++n;
  return n;
}

class Reader {
 public:
  // Without `places` every input line's place goes into placeOfInputLine.
  Reader(const ReadText& read, const TextOptions& o, const TakePage& take, std::map<int, PlaceOfLine>* places)
      : read_(&read), o_(o), take_(take), places_(places) {}
  // A text held whole.
  Reader(std::string_view text, const TextOptions& o, const TakePage& take)
      : in_(text), textEnded_(true), o_(o), take_(take), places_(nullptr) {}

  ConvertedText Run();

 private:
  // ---- the character stream ----
  // Past the end of the text only when the text has been read to its end.
  bool AtEnd() const { return pos_ >= in_.size(); }
  void Fill();
  void ReadPiece();
  std::string CheckStart();
  // Decodes the next character; false with error_ set on bad UTF-8.
  bool Next(char32_t& c);
  // Column 0 names the line only.
  void Fail(int64_t column, const std::string& message);

  // ---- writing into the line ----
  void AddCharacter(char32_t c, int64_t column);
  void Put(std::string_view bytes, char32_t c);
  bool ComposeOntoLast(char32_t mark);
  void PutCell(uint8_t ch);
  void Overstrike(std::string_view bytes, char32_t c);
  bool OverstrikeAtOnce();
  bool PlainLineAtOnce();
  void ReplaceGroup(std::string_view bytes, const Style& style);
  void Backspace(int64_t column);
  void Tab();
  void CarriageReturn();
  void RawColourCode(int64_t column);

  // ---- escapes ----
  void Escape(int64_t column);
  void ControlSequence(int64_t column);
  void OperatingSystemCommand(int64_t column);
  void ApplySgr(std::string_view params, int64_t column);
  void EraseInLine(std::string_view params, int64_t column);
  void IgnoreEscape(int64_t column);

  // ---- a finished line, or the finished start of a long one ----
  void FinishLine(bool always);
  void WriteOutHeldCells();
  void ResolveUnderscorePairs(size_t end);
  void TrimTrailingBlanks();
  size_t EmitCells(size_t end, bool lineEnds);
  bool FoldForRoom();
  bool EndPart();
  std::string LongLineAdvice() const;

  // ---- pages ----
  bool AddDocumentLine(std::string line);
  void FormFeed();
  void EndPage();
  void TooManyPages();
  void Place(int input, PlaceOfLine place);

  const ReadText* read_ = nullptr;
  std::string buffer_;  // the text from the line being read on
  std::vector<char> piece_;
  std::string_view in_;  // buffer_, or the text held whole
  bool textEnded_ = false;
  size_t lineEnd_ = 0;  // Fill reads on when pos_ gets here
  const TextOptions& o_;
  const TakePage& take_;
  std::map<int, PlaceOfLine>* places_;
  size_t pos_ = 0;
  int line_ = 1;
  int64_t column_ = 0;  // of the character last read
  ConvertedText result_;
  std::string error_;

  std::vector<Cell> cells_;
  std::vector<RawCode> codes_;  // by position
  size_t cursor_ = 0;           // never beyond the cells
  Style style_;
  std::vector<SgrParam> sgr_;
  // The cells the character last written took, for an overstrike.
  bool haveGroup_ = false;
  bool pendingOverstrike_ = false;
  size_t groupStart_ = 0, groupEnd_ = 0;
  char32_t groupChar_ = 0;
  bool groupComposed_ = false;    // its letter took a combining mark already
  bool underscorePairs_ = false;  // in the line
  bool segmentHasFormFeed_ = false;

  // The document line being made of the cells written out so far: its
  // bytes and columns, the colour it is in, the raw code last written.
  std::string part_;
  int partColumns_ = 0;
  CodePair partColour_{' ', ' '};
  std::optional<RawCode> codeInForce_;
  bool lineFolded_ = false;  // for want of bytes

  std::vector<std::string> page_;
  int lastPageLines_ = 0;     // of the page taken last
  bool pageStarted_ = false;  // a form feed or a line made the current page exist
  std::vector<int> unplacedInputLines_;
};

void Reader::Fail(int64_t column, const std::string& message) {
  if (!error_.empty()) return;
  error_ = o_.name + ":" + std::to_string(line_) + ":" + (column > 0 ? std::to_string(column) + ":" : "") +
           " " + message;
}

// Every look-ahead of the reader stays within the line it starts in (escape
// sequences end at a line feed) and within kLongestEscape bytes, or takes
// at most three bytes past the line's end (a UTF-8 sequence, a raw colour
// code). So the buffer holds the rest of the current line and three bytes
// more, or the rest of the text; of a long line, kWindow bytes and the
// look-ahead, so that memory stays the same however long the line.
void Reader::Fill() {
  constexpr size_t kLookAhead = kLongestEscape + 8;
  size_t scanFrom = pos_;
  for (;;) {
    const size_t scanEnd = std::min(in_.size(), pos_ + kWindow + kLookAhead);
    const size_t feed = scanFrom < scanEnd ? in_.substr(0, scanEnd).find('\n', scanFrom) : std::string::npos;
    if (feed != std::string::npos && feed + 4 <= in_.size()) {
      lineEnd_ = feed + 1;
      return;
    }
    if (in_.size() - pos_ >= kWindow + kLookAhead) {
      lineEnd_ = pos_ + kWindow;
      return;
    }
    if (textEnded_) {
      lineEnd_ = std::string::npos;
      return;
    }
    scanFrom = (feed == std::string::npos ? std::max(scanEnd, pos_) : feed) - pos_;
    buffer_.erase(0, pos_);
    pos_ = 0;
    ReadPiece();
  }
}

// Appends the next piece of the text to the buffer, or notes its end.
void Reader::ReadPiece() {
  constexpr size_t kPiece = 1 << 18;
  if (piece_.empty()) piece_.resize(kPiece);
  std::string error;
  const size_t got = (*read_)(piece_.data(), piece_.size(), error);
  buffer_.append(piece_.data(), got);
  in_ = buffer_;
  if (!error.empty()) {
    if (error_.empty()) error_ = error;
    textEnded_ = true;
  } else if (got == 0) {
    textEnded_ = true;
  }
}

// The first kHeadBytes of the text (or all of it), whatever the pieces, so
// that what they look like is judged alike.
std::string Reader::CheckStart() {
  while (!textEnded_ && in_.size() < kHeadBytes) ReadPiece();
  return DescribeNonText(in_.substr(0, kHeadBytes), o_.cp437Input, o_.name);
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

void Reader::AddCharacter(char32_t c, int64_t column) {
  if (o_.cp437Input || (c >= 0x20 && c < 0x7F)) {
    const char b = char(c);
    Put(std::string_view(&b, 1), c);
    return;
  }
  if (c < 0x20 || c == 0x7F) {
    Fail(column, "control character " + CodePointName(c) + " in the text");
    return;
  }
  if (auto b = Cp437ByteFor(c)) {
    const char ch = char(*b);
    Put(std::string_view(&ch, 1), c);
    return;
  }
  if (ComposeOntoLast(c)) return;
  const std::optional<std::string_view> alike = LookAlike(c);
  if (o_.strict) {
    Fail(column, alike ? CodePointName(c) + " is not in code page 437 (--strict refuses the look-alike \"" +
                             Cp437ToUtf8(*alike) + "\")"
                       : CodePointName(c) +
                             " has no code page 437 equivalent (--strict refuses to replace it with \"?\")");
    return;
  }
  if (result_.replacements++ == 0) {
    result_.firstReplacement = {line_, column};
    result_.firstReplaced = c;
  }
  if (!alike && result_.unknownReplaced++ == 0) {
    result_.firstUnknown = {line_, column};
    result_.firstUnknownChar = c;
  }
  if (alike && result_.firstLookAlikeChar == 0) {
    result_.firstLookAlike = {line_, column};
    result_.firstLookAlikeChar = c;
  }
  Put(alike ? *alike : std::string_view("?"), c);
}

// A combining mark on the letter just written, where code page 437 has the
// two as one letter (e and U+0301 as \x82): that letter in its cell.
bool Reader::ComposeOntoLast(char32_t mark) {
  if (!haveGroup_ || pendingOverstrike_ || groupComposed_ || groupEnd_ != groupStart_ + 1 ||
      cursor_ != groupEnd_)
    return false;
  const std::optional<char32_t> composed = Composed(groupChar_, mark);
  const std::optional<uint8_t> b = composed ? Cp437ByteFor(*composed) : std::nullopt;
  if (!b) return false;
  // The group keeps its letter: man's bold strikes it again, mark and all.
  cells_[groupStart_].ch = *b;
  groupComposed_ = true;
  return true;
}

void Reader::Put(std::string_view bytes, char32_t c) {
  if (pendingOverstrike_) {
    Overstrike(bytes, c);
    return;
  }
  haveGroup_ = true;
  groupStart_ = cursor_;
  groupChar_ = c;
  groupComposed_ = false;
  for (unsigned char b : bytes) PutCell(b);
  groupEnd_ = cursor_;
}

// Writes at the cursor: over what stands there, as a terminal does.
void Reader::PutCell(uint8_t ch) {
  const Cell cell{ch, false, style_};
  if (cursor_ < cells_.size()) {
    cells_[cursor_] = cell;
  } else {
    cells_.push_back(cell);
  }
  ++cursor_;
}

// The character after a backspace, as man writes emphasis: the same one
// again is bold, one struck with "_" is underlined; anything else shows
// the character struck last.
void Reader::Overstrike(std::string_view bytes, char32_t c) {
  pendingOverstrike_ = false;
  bool bold = false, underline = false, pair = false, replace = false;
  if (c == groupChar_) {
    (c == '_' ? pair : bold) = true;
  } else if (groupChar_ == '_') {
    underline = replace = true;
  } else if (c == '_') {
    underline = true;
  } else {
    replace = true;
  }
  if (replace) {
    const Style kept = groupStart_ < groupEnd_ ? cells_[groupStart_].style : style_;
    ReplaceGroup(bytes, kept);
    groupChar_ = c;
    groupComposed_ = false;
  }
  for (size_t i = groupStart_; i < groupEnd_; ++i) {
    cells_[i].style.bold |= bold;
    cells_[i].style.underline |= underline;
    cells_[i].underscorePair |= pair;
  }
  underscorePairs_ |= pair;
  cursor_ = groupEnd_;
}

// man's emphasis, "X BS Y" of printable ASCII, in one step: the cell and
// the state that Put, Backspace and Overstrike would leave; a bold or
// underlined word one such step after the other. Most of a manual page's
// emphasis goes this way. Not near the held cells' limit, where the slow
// way writes cells out between the three.
bool Reader::OverstrikeAtOnce() {
  const auto printable = [](char b) { return uint8_t(b) >= 0x20 && uint8_t(b) < 0x7F; };
  const size_t end = std::min(lineEnd_, in_.size());
  bool struckAny = false;
  while (pos_ + 3 <= end && in_[pos_ + 1] == '\b') {
    const char struck = in_[pos_], over = in_[pos_ + 2];
    if (!printable(struck) || !printable(over) || std::max(cells_.size(), cursor_ + 1) > kHeldCells) break;
    Cell cell{uint8_t(over), false, style_};
    if (over == struck && over == '_') {
      cell.underscorePair = true;
    } else if (over == struck) {
      cell.style.bold = true;
    } else if (struck == '_' || over == '_') {
      cell.ch = uint8_t(struck == '_' ? over : struck);
      cell.style.underline = true;
    }
    underscorePairs_ |= cell.underscorePair;
    if (cursor_ < cells_.size()) {
      cells_[cursor_] = cell;
    } else {
      cells_.push_back(cell);
    }
    haveGroup_ = true;
    groupStart_ = cursor_++;
    groupEnd_ = cursor_;
    groupChar_ = char32_t(cell.ch);
    groupComposed_ = false;
    pos_ += 3;
    column_ += 3;
    struckAny = true;
  }
  return struckAny;
}

// A whole line of printable ASCII in the text colour that makes one
// document line, written as it stands without going through cells (most
// lines of most texts): what FinishLine would make of it.
bool Reader::PlainLineAtOnce() {
  if (o_.cp437Input || lineEnd_ == std::string::npos || lineEnd_ > in_.size() || in_[lineEnd_ - 1] != '\n' ||
      !cells_.empty() || !codes_.empty() || !part_.empty() || partColumns_ != 0 || cursor_ != 0 ||
      haveGroup_ || pendingOverstrike_ || codeInForce_ || !(style_ == Style{}) ||
      partColour_ != CodePair{' ', ' '})
    return false;
  const size_t end = lineEnd_ - 1;
  std::string_view line = in_.substr(pos_, end - pos_);
  if (PrintableRun(line) != line.size()) return false;
  if (o_.trimTrailingBlanks) {
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  }
  if (line.size() > size_t(o_.maxLineBytes) || (o_.wrap > 0 && line.size() > size_t(o_.wrap))) return false;
  part_.assign(line);
  partColumns_ = int(line.size());
  pos_ = lineEnd_;
  EndPart();
  return true;
}

// Puts `bytes` in the place of the last character's cells; a look-alike
// may be longer or shorter than what it replaces.
void Reader::ReplaceGroup(std::string_view bytes, const Style& style) {
  const size_t oldSize = groupEnd_ - groupStart_;
  std::vector<Cell> replacement;
  for (unsigned char b : bytes) replacement.push_back({b, false, style});
  if (replacement.size() == oldSize) {
    std::copy(replacement.begin(), replacement.end(), cells_.begin() + long(groupStart_));
    return;
  }
  cells_.erase(cells_.begin() + long(groupStart_), cells_.begin() + long(groupEnd_));
  cells_.insert(cells_.begin() + long(groupStart_), replacement.begin(), replacement.end());
  const long delta = long(replacement.size()) - long(oldSize);
  for (RawCode& code : codes_) {
    if (code.at > groupStart_) code.at = size_t(std::max(long(groupStart_), long(code.at) + delta));
  }
  groupEnd_ = groupStart_ + replacement.size();
}

void Reader::Backspace(int64_t column) {
  if (!haveGroup_ || pendingOverstrike_) {
    Fail(column, "backspace with no character before it to overstrike");
  } else {
    pendingOverstrike_ = true;
  }
}

// To the next tab stop; blanks only where the line did not reach yet.
void Reader::Tab() {
  const size_t width = size_t(o_.tabWidth);
  const size_t stop = (cursor_ / width + 1) * width;
  while (cursor_ < stop) {
    if (cursor_ == cells_.size()) cells_.push_back({' ', false, style_});
    ++cursor_;
  }
  haveGroup_ = pendingOverstrike_ = false;
}

// A carriage return without a line feed (a progress display): what follows
// is written over the line from its start.
void Reader::CarriageReturn() {
  cursor_ = 0;
  haveGroup_ = pendingOverstrike_ = false;
}

// Raw colour codes take their two bytes whatever they are (a colour byte
// may well be 10, a line feed).
void Reader::RawColourCode(int64_t column) {
  if (pos_ + 3 > in_.size()) {
    Fail(column, "colour code (byte 0) without its two colour bytes");
    return;
  }
  const RawCode code{cursor_, uint8_t(in_[pos_ + 1]), uint8_t(in_[pos_ + 2])};
  if (codes_.empty() || codes_.back().at <= cursor_) {
    codes_.push_back(code);
  } else {
    auto at = std::upper_bound(codes_.begin(), codes_.end(), cursor_,
                               [](size_t v, const RawCode& c) { return v < c.at; });
    codes_.insert(at, code);
  }
  result_.coloured = result_.coloured || code.fg != ' ' || code.bg != ' ';
  pos_ += 3;
  column_ += 2;
}

void Reader::IgnoreEscape(int64_t column) {
  if (result_.ignoredEscapes++ == 0) result_.firstIgnoredEscape = {line_, column};
}

void Reader::Escape(int64_t column) {
  if (AtEnd()) {
    Fail(column, "unterminated escape sequence");
    return;
  }
  const char kind = in_[pos_++];
  ++column_;
  switch (kind) {
    case '[':
      ControlSequence(column);
      return;
    case ']':
      OperatingSystemCommand(column);
      return;
    case '(':  // a character set is chosen
    case ')':
    case '*':
    case '+':
      if (AtEnd() || in_[pos_] == '\n') {
        Fail(column, "unterminated escape sequence");
        return;
      }
      ++column_;
      // ESC ( B, the ordinary set, comes with every tput sgr0; another set
      // (line drawing) would change the characters, and is left out.
      if (kind != '(' || in_[pos_] != 'B') IgnoreEscape(column);
      ++pos_;
      return;
    case '=':  // keypad modes
    case '>':
      IgnoreEscape(column);
      return;
    default:
      Fail(column, "unsupported escape sequence ESC " + EscapeName(std::string_view(&kind, 1)) +
                       " (only colour and style escapes are read)");
  }
}

// ESC [ parameters intermediates final, on the same line.
void Reader::ControlSequence(int64_t column) {
  const size_t start = pos_;
  auto within = [this, start](unsigned lo, unsigned hi) {
    return pos_ - start < kLongestEscape && !AtEnd() && uint8_t(in_[pos_]) >= lo && uint8_t(in_[pos_]) <= hi;
  };
  while (within(0x30, 0x3F)) ++pos_, ++column_;
  const size_t paramsEnd = pos_;
  while (within(0x20, 0x2F)) ++pos_, ++column_;
  const size_t intermediatesEnd = pos_;
  if (pos_ - start >= kLongestEscape) {
    Fail(column, "escape sequence longer than " + Thousands(kLongestEscape) + " bytes");
    return;
  }
  if (!within(0x40, 0x7E)) {
    Fail(column, "unterminated escape sequence");
    return;
  }
  const char final = in_[pos_++];
  ++column_;
  const std::string_view params = in_.substr(start, paramsEnd - start);
  const bool plain = intermediatesEnd == paramsEnd;
  const CsiRule* rule = nullptr;
  for (const CsiRule& r : kCsiRules) {
    if (r.final == final) rule = &r;
  }
  if (!rule) {
    Fail(column, "unsupported escape sequence ESC [" +
                     std::string(in_.substr(start, intermediatesEnd - start)) + final +
                     " (only colour and style escapes are read)");
    return;
  }
  if (rule->action == CsiAction::Style && plain) {
    ApplySgr(params, column);
  } else if (rule->action == CsiAction::Erase && plain) {
    EraseInLine(params, column);
  } else {
    IgnoreEscape(column);
  }
}

// ESC ] ... ended by BEL or ESC \. A hyperlink (OSC 8) loses only its
// link: its text stands outside the sequences. Others (window titles and
// the like) are no part of the text.
void Reader::OperatingSystemCommand(int64_t column) {
  const size_t start = pos_;
  while (pos_ - start < kLongestEscape && !AtEnd() && in_[pos_] != '\x07' && in_[pos_] != '\x1B' &&
         in_[pos_] != '\n')
    ++pos_, ++column_;
  if (pos_ - start >= kLongestEscape) {
    Fail(column, "escape sequence longer than " + Thousands(kLongestEscape) + " bytes");
    return;
  }
  if (AtEnd() || in_[pos_] == '\n') {
    Fail(column, "unterminated escape sequence");
    return;
  }
  const std::string_view body = in_.substr(start, pos_ - start);
  if (in_[pos_] == '\x07') {
    ++pos_, ++column_;
  } else if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '\\') {
    pos_ += 2, column_ += 2;
  }  // another escape ends it too, and is read for itself
  if (body.substr(0, 2) != "8;") IgnoreEscape(column);
}

void Reader::ApplySgr(std::string_view params, int64_t column) {
  // Private parameters (ESC [ > 4 ; 2 m sets a keyboard mode) are no style.
  if ((!params.empty() && params[0] >= '<') || !ParseSgr(params, sgr_)) {
    IgnoreEscape(column);
    return;
  }
  bool ignored = false;
  for (size_t i = 0; i < sgr_.size();) {
    const int v = sgr_[i].value;
    size_t next = i + 1;
    if (v == 38 || v == 48 || v == 58) {
      std::optional<int8_t> colour = ExtendedColour(sgr_, i, next);
      if (!colour || v == 58) {  // underline colours are not shown
        ignored = true;
      } else {
        (v == 38 ? style_.fg : style_.bg) = *colour;
        result_.coloured = true;
      }
    } else {
      while (next < sgr_.size() && sgr_[next].sub) ++next;
      ignored |= !SetStyle(v, next > i + 1 ? sgr_[i + 1].value : -1, style_, result_.coloured);
    }
    i = next;
  }
  if (ignored) IgnoreEscape(column);
}

// ESC [ K: 0 (or nothing) erases from the cursor to the end of the line,
// 1 from its start to the cursor, 2 all of it; erased cells are blanks in
// the current background, the cursor stays.
void Reader::EraseInLine(std::string_view params, int64_t column) {
  const int mode = params.empty() || params == "0" ? 0 : params == "1" ? 1 : params == "2" ? 2 : -1;
  if (mode < 0) {
    IgnoreEscape(column);
    return;
  }
  if (mode == 0) {
    if (cursor_ >= cells_.size()) return;
    cells_.resize(cursor_);
    while (!codes_.empty() && codes_.back().at > cursor_) codes_.pop_back();
  } else {
    Cell blank;
    blank.style.bg = style_.bg;
    const size_t end = mode == 1 ? std::min(cursor_ + 1, cells_.size()) : cells_.size();
    std::fill(cells_.begin(), cells_.begin() + long(end), blank);
  }
  haveGroup_ = pendingOverstrike_ = false;
}

void Reader::FinishLine(bool always) {
  pendingOverstrike_ = haveGroup_ = false;
  if (always || !cells_.empty() || !codes_.empty() || !part_.empty()) {
    if (underscorePairs_) ResolveUnderscorePairs(cells_.size());
    if (o_.trimTrailingBlanks) TrimTrailingBlanks();
    EmitCells(cells_.size(), true);
  }
  cells_.clear();
  codes_.clear();
  cursor_ = 0;
  underscorePairs_ = false;
  lineFolded_ = false;
}

// Writes out the start of a long line, so that a line of any length takes
// the same memory: the cells before the cursor and before the character an
// overstrike may still change (and the one before that, which decides what
// an overstruck underscore there becomes), and before a run of overstruck
// underscores whose neighbours are not all read yet.
void Reader::WriteOutHeldCells() {
  size_t end = haveGroup_ ? std::min(cursor_, groupStart_) : cursor_;
  if (end > 0) --end;
  if (end < kHeldCells / 2) return;  // the cursor went back near the start: wait for it
  // A run of underscores longer than a quarter of what is held is decided
  // by what comes before it.
  while (end > kHeldCells / 4 &&
         (cells_[end - 1].underscorePair || (end < cells_.size() && cells_[end].underscorePair))) {
    --end;
  }
  if (underscorePairs_) ResolveUnderscorePairs(end);
  const size_t written = EmitCells(end, false);
  if (!error_.empty()) return;
  cells_.erase(cells_.begin(), cells_.begin() + long(end));
  codes_.erase(codes_.begin(), codes_.begin() + long(written));
  for (RawCode& code : codes_) code.at -= end;
  cursor_ -= end;
  if (haveGroup_) {
    groupStart_ -= end;
    groupEnd_ -= end;
  }
}

// Within underlined text (man underlines "foo_bar" letter by letter) an
// overstruck underscore is underlined too; elsewhere it is bold. Runs that
// start before `end` are resolved.
void Reader::ResolveUnderscorePairs(size_t end) {
  for (size_t i = 0; i < end;) {
    if (!cells_[i].underscorePair) {
      ++i;
      continue;
    }
    size_t runEnd = i;
    while (runEnd < cells_.size() && cells_[runEnd].underscorePair) ++runEnd;
    const Cell* underlined = nullptr;
    if (i > 0 && cells_[i - 1].style.underline) {
      underlined = &cells_[i - 1];
    } else if (runEnd < cells_.size() && cells_[runEnd].style.underline) {
      underlined = &cells_[runEnd];
    }
    for (; i < runEnd; ++i) {
      Style& s = cells_[i].style;
      if (underlined) {
        s.underline = true;
        s.bold |= underlined->style.bold;
      } else {
        s.bold = true;
      }
      cells_[i].underscorePair = false;
    }
  }
}

// Blanks at the end of a line show nothing unless they have a background
// of their own, and would only count against the line's length.
void Reader::TrimTrailingBlanks() {
  size_t inForce = codes_.size();  // codes_[0, inForce) stand before the cell looked at
  while (!cells_.empty()) {
    const size_t i = cells_.size() - 1;
    const Cell& c = cells_[i];
    if (c.ch != ' ' || CodeBytes(c.style, o_.textAttr).second != ' ') break;
    while (inForce > 0 && codes_[inForce - 1].at > i) --inForce;
    if (inForce > 0 && codes_[inForce - 1].bg != ' ') break;
    cells_.pop_back();
  }
}

// Writes cells [0, end) and the codes before them into document lines: one
// for a short line; with --wrap parts of at most that many columns; and
// parts that end where the bytes a line of the storage form holds run out.
// A part goes on in the colour the one before it ended with: a styled cell
// gets its code anyway, a written code is repeated. With `lineEnds` the
// codes after the last cell go too and the last part ends. Returns the
// codes written.
size_t Reader::EmitCells(size_t end, bool lineEnds) {
  size_t nextCode = 0;
  Style lastStyle;  // neighbouring cells mostly share their style
  CodePair lastWant = CodeBytes(lastStyle, o_.textAttr);
  auto put = [this](uint8_t fg, uint8_t bg) {
    part_ += '\0';
    part_ += char(fg);
    part_ += char(bg);
  };
  auto endPart = [this]() {
    if (!EndPart()) return false;
    partColour_ = {' ', ' '};
    return true;
  };
  for (size_t i = 0; i < end; ++i) {
    size_t codesHere = 0;
    while (nextCode + codesHere < codes_.size() && codes_[nextCode + codesHere].at == i) ++codesHere;
    if (!(cells_[i].style == lastStyle)) {
      lastStyle = cells_[i].style;
      lastWant = CodeBytes(lastStyle, o_.textAttr);
    }
    const CodePair want = lastWant;
    if (partColumns_ > 0) {
      const size_t need = 3 * codesHere + (want != partColour_ ? 3 : 0) + 1;
      const bool full = o_.wrap > 0 && partColumns_ == o_.wrap;
      if (full || part_.size() + need > size_t(o_.maxLineBytes)) {
        if ((!full && !FoldForRoom()) || !endPart()) return nextCode;
        if (codeInForce_ && codesHere == 0) put(codeInForce_->fg, codeInForce_->bg);
      }
    }
    for (; codesHere > 0; --codesHere, ++nextCode) {
      codeInForce_ = codes_[nextCode];
      put(codeInForce_->fg, codeInForce_->bg);
    }
    if (want != partColour_) {
      put(want.first, want.second);
      partColour_ = want;
    }
    part_ += char(cells_[i].ch);
    ++partColumns_;
    // The cells after it in the same style, before the next code and
    // within the part's room (--wrap's columns, the line's bytes), need
    // none of the above. The room bounds the look too, so that a long line
    // is looked at once, not once for each part.
    const size_t room = size_t(o_.maxLineBytes);
    size_t most = part_.size() < room ? room - part_.size() : 0;
    if (o_.wrap > 0) most = std::min(most, size_t(std::max(0, o_.wrap - partColumns_)));
    size_t stop = nextCode < codes_.size() ? std::min(codes_[nextCode].at, end) : end;
    stop = std::min(stop, i + 1 + most);
    size_t run = i + 1;
    while (run < stop && cells_[run].style == lastStyle) ++run;
    const size_t at = part_.size();
    part_.resize(at + (run - (i + 1)));
    for (size_t k = i + 1; k < run; ++k) part_[at + (k - (i + 1))] = char(cells_[k].ch);
    partColumns_ += int(run - (i + 1));
    i = run - 1;
  }
  if (!lineEnds) return nextCode;
  for (; nextCode < codes_.size(); ++nextCode) {
    if (partColumns_ > 0 && part_.size() + 3 > size_t(o_.maxLineBytes) && (!FoldForRoom() || !endPart())) {
      return nextCode;
    }
    put(codes_[nextCode].fg, codes_[nextCode].bg);
  }
  endPart();
  codeInForce_.reset();
  return nextCode;
}

// A part that runs out of bytes before --wrap's columns (or without
// --wrap) ends there; without --wrap that is counted, and --strict refuses it.
bool Reader::FoldForRoom() {
  if (o_.wrap > 0) return true;
  if (o_.strict) {
    const bool codes = part_.find('\0') != std::string::npos;
    Fail(0, "line longer than the " + std::to_string(o_.maxLineBytes) + " bytes a line holds in " +
                (o_.maxLineBytes < kMaxBlockLine ? "line tables" : "page blocks") +
                (codes ? " (colour codes count 3 each)" : "") +
                "; --strict does not fold it: " + LongLineAdvice());
    return false;
  }
  if (!lineFolded_ && result_.foldedLines++ == 0) result_.firstFoldedLine = line_;
  lineFolded_ = true;
  return true;
}

std::string Reader::LongLineAdvice() const {
  std::string advice =
      "use --wrap N (--wrap " + std::to_string(kLastVisibleColumn) + " keeps everything the viewer can show)";
  if (o_.maxLineBytes < kMaxBlockLine && o_.blocksAllowed) {
    advice += " or --storage compressed (" + std::to_string(kMaxBlockLine) + " a line)";
  }
  return advice;
}

// A part made only of colour codes can still be too long.
bool Reader::EndPart() {
  if (int(part_.size()) > o_.maxLineBytes) {
    Fail(0, "line of " + std::to_string(part_.size()) + " bytes (colour codes count 3 each); " +
                (o_.maxLineBytes < kMaxBlockLine ? "line tables" : "page blocks") + " hold " +
                std::to_string(o_.maxLineBytes));
    return false;
  }
  if (partColumns_ > kLastVisibleColumn && result_.wideLines++ == 0) result_.firstWideLine = line_;
  const bool added = AddDocumentLine(std::move(part_));
  part_.clear();
  partColumns_ = 0;
  return added;
}

bool Reader::AddDocumentLine(std::string line) {
  if (int(page_.size()) == o_.linesPerPage) EndPage();
  if (result_.pageCount >= kMaxPages) {
    TooManyPages();
    return false;
  }
  pageStarted_ = true;
  for (int input : unplacedInputLines_) Place(input, {result_.pageCount, int(page_.size())});
  unplacedInputLines_.clear();
  page_.push_back(std::move(line));
  return true;
}

void Reader::EndPage() {
  lastPageLines_ = int(page_.size());
  take_(page_);
  page_.clear();
  ++result_.pageCount;
}

// Said where the page after the last one a document holds would begin,
// before anything more is read.
void Reader::TooManyPages() {
  Fail(0, "the text goes on past page " + Thousands(kMaxPages) +
              ", the last a document holds: " + PageLimitAdvice(o_.linesPerPage, o_.mostLinesPerPage));
}

void Reader::Place(int input, PlaceOfLine place) {
  if (!places_) {
    result_.placeOfInputLine[size_t(input)] = place;
  } else if (auto at = places_->find(input); at != places_->end()) {
    at->second = place;
  }
}

// A form feed ends the current page, also an empty one, so two form feeds
// in a row leave an empty page; a page that just filled up is not followed
// by an empty one.
void Reader::FormFeed() {
  if (result_.pageCount >= kMaxPages) {
    TooManyPages();
    return;
  }
  EndPage();
  pageStarted_ = false;
}

ConvertedText Reader::Run() {
  if (o_.checkStart) {
    if (std::string what = CheckStart(); !what.empty()) {
      ConvertedText failed;
      failed.error = o_.name + ": " + what;
      return failed;
    }
  }
  Fill();
  if (!o_.cp437Input && in_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  if (!places_) result_.placeOfInputLine.resize(1);
  bool lineOpen = false;
  while (error_.empty()) {
    if (pos_ >= lineEnd_) Fill();
    if (AtEnd()) break;
    if (!lineOpen) {
      lineOpen = true;
      segmentHasFormFeed_ = false;
      if (!places_) result_.placeOfInputLine.emplace_back(0, 0);
      ++result_.inputLines;
      unplacedInputLines_.push_back(line_);
      if (PlainLineAtOnce()) {
        ++line_;
        column_ = 0;
        lineOpen = false;
        continue;
      }
    }
    if (o_.cp437Input && in_[pos_] == '\0') {
      RawColourCode(++column_);
      continue;
    }
    // A run of plain ASCII goes straight into cells; its last character
    // takes the usual way, as a backspace or a combining mark may follow it.
    // The run ends before the held cells would be written out (below) one
    // by one, so that the line comes out the same: a carriage return after
    // it reaches back to the same cells.
    if (!pendingOverstrike_ && !o_.cp437Input) {
      const size_t most = cells_.size() > kHeldCells ? kHeldCells / 2 : kHeldCells;
      const size_t reach = most > cursor_ ? most - cursor_ : 0;
      // The last line may have no line feed.
      const size_t stop = std::min({lineEnd_, in_.size(), pos_ + reach + 1});
      const size_t end = pos_ + PrintableRun(in_.substr(pos_, stop > pos_ ? stop - pos_ : 0));
      if (end > pos_ + 1) {
        const size_t n = end - 1 - pos_;
        if (cursor_ + n > cells_.size()) cells_.resize(cursor_ + n);
        Cell* cell = cells_.data() + cursor_;
        for (size_t k = 0; k < n; ++k) cell[k] = Cell{uint8_t(in_[pos_ + k]), false, style_};
        cursor_ += n, pos_ += n, column_ += int64_t(n);
      }
      if (OverstrikeAtOnce()) continue;
    }
    char32_t c;
    if (!Next(c)) break;
    const int64_t column = column_;
    switch (c) {
      case '\n':
        FinishLine(!segmentHasFormFeed_);
        ++line_;
        column_ = 0;
        lineOpen = false;
        break;
      case '\r':
        if (AtEnd() || in_[pos_] != '\n') CarriageReturn();
        break;
      case '\t':
        Tab();
        break;
      case '\f':
        FinishLine(false);
        FormFeed();
        segmentHasFormFeed_ = true;
        break;
      case '\b':
        Backspace(column);
        break;
      case 0x1B:
        Escape(column);
        break;
      default:
        AddCharacter(c, column);
    }
    if (cells_.size() > kHeldCells) WriteOutHeldCells();
  }
  if (lineOpen && error_.empty()) FinishLine(!segmentHasFormFeed_);
  if (!error_.empty()) {
    ConvertedText failed;
    failed.error = error_;
    return failed;
  }
  // Input lines that gave no document line at the end lead to the last line.
  PlaceOfLine last{result_.pageCount - 1, std::max(0, int(page_.size()) - 1)};
  if (pageStarted_ || result_.pageCount == 0) {
    last.first = result_.pageCount;
    EndPage();
  } else {
    last.second = lastPageLines_ > 0 ? lastPageLines_ - 1 : 0;
  }
  for (int input : unplacedInputLines_) Place(input, last);
  return std::move(result_);
}

}  // namespace

ConvertedText ConvertTextPieces(const ReadText& read, const TextOptions& options, const TakePage& take,
                                std::map<int, PlaceOfLine>& places) {
  Reader reader(read, options, take, &places);
  return reader.Run();
}

ConvertedText ConvertText(std::string_view input, const TextOptions& options) {
  std::vector<std::vector<std::string>> pages;
  const TakePage take = [&pages](std::vector<std::string>& lines) { pages.push_back(std::move(lines)); };
  Reader reader(input, options, take);
  ConvertedText t = reader.Run();
  if (t.ok()) t.pages = std::move(pages);
  return t;
}

FieldConversion ConvertField(std::string_view text, bool cp437Input, bool strict) {
  FieldConversion r;
  TextOptions o;
  o.cp437Input = cp437Input;
  o.strict = strict;
  o.maxLineBytes = 1 << 20;
  o.trimTrailingBlanks = false;  // a field's blanks are the author's to check
  o.checkStart = false;
  o.name = "";
  if (text.find_first_of("\n\r\f\t\b\x1B") != std::string_view::npos ||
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
  r.unknown = t.unknownReplaced;
  return r;
}

std::string ReplacementSummary(int replaced, int unknown) {
  std::string s = "replaced " + std::to_string(replaced) + " character(s) missing from code page 437";
  if (unknown == 0) return s + " with look-alikes";
  if (unknown == replaced) return s + " with \"?\"";
  return s + ", " + std::to_string(replaced - unknown) + " with look-alikes and " + std::to_string(unknown) +
         " with \"?\"";
}

std::string Thousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return (n < 0 ? "-" : "") + digits;
}

std::string PageLimitAdvice(int linesPerPage, int mostLinesPerPage) {
  std::string advice = "at " + std::to_string(linesPerPage) + " lines a page a document holds " +
                       Thousands(int64_t(kMaxPages) * linesPerPage) + " lines";
  if (linesPerPage < mostLinesPerPage) {
    return advice + "; --lines-per-page " + std::to_string(mostLinesPerPage) + " holds " +
           Thousands(int64_t(kMaxPages) * mostLinesPerPage);
  }
  return advice + "; split the text into more documents";
}

}  // namespace docview
