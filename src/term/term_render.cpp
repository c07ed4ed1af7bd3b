// The frame renderer: diff against what the terminal shows, scroll detection,
// colour and glyph translation.
#include "term/term_render.h"

#include <term.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "sys/term_glyphs.h"

namespace docview {
namespace {

constexpr Rgb kVga[16] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
                          {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
                          {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
                          {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// tputs hands its output over one byte at a time, without a context.
std::string* capSink = nullptr;

int PutCapByte(int c) {
  capSink->push_back(char(c));
  return c;
}

uint64_t RowHash(const uint16_t* cells) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < kTermColumns; ++i) h = (h ^ cells[i]) * 1099511628211ull;
  return h;
}

}  // namespace

std::string CapBytes(std::string_view cap, int affected) {
  std::string out;
  if (cap.empty()) return out;
  const std::string text(cap);
  capSink = &out;
  tputs(text.c_str(), affected, PutCapByte);
  capSink = nullptr;
  return out;
}

std::string CapBytes(const std::string& format, int a, int b) {
  if (format.empty()) return {};
  const char* s = tiparm(format.c_str(), a, b);
  return s ? CapBytes(s) : "";
}

Rgb VgaColour(int index) { return kVga[index & 15]; }

int PcToAnsi(int pc) { return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }
int AnsiToPc(int ansi) { return PcToAnsi(ansi); }  // the bit swap is its own inverse

TermRenderer::TermRenderer(const TermCaps& caps) : caps_(caps) {
  sent_ = Sent{CapBytes(caps_.ind),   CapBytes(caps_.ri),    CapBytes(caps_.clear, caps_.termRows),
               CapBytes(caps_.civis), CapBytes(caps_.cnorm), CapBytes(caps_.smacs),
               CapBytes(caps_.rmacs), CapBytes(caps_.enacs), CapBytes(caps_.el)};
  acsMap_ = AcsMapOf(caps_);
  BuildSgr();
}

std::array<char, 128> AcsMapOf(const TermCaps& caps) {
  std::array<char, 128> map{};
  if (caps.smacs.empty()) return map;
  for (size_t i = 0; i + 1 < caps.acsc.size(); i += 2) {
    auto letter = uint8_t(caps.acsc[i]);
    if (letter < 128) map[letter] = caps.acsc[i + 1];
  }
  return map;
}

bool TermRenderer::Hidden(uint8_t attr) const {
  // A monochrome display shows nothing for 00h, 08h, 80h and 88h.
  return caps_.colour == ColourMode::Mono && (attr & 0x77) == 0;
}

void TermRenderer::BuildSgr() {
  // Built at each start and resize: numbers appended in place, no temporaries.
  std::string s;
  auto add = [&s](int n) {
    s += ';';
    if (n >= 100) s += char('0' + n / 100);
    if (n >= 10) s += char('0' + n / 10 % 10);
    s += char('0' + n % 10);
  };
  auto addRgb = [&](int kind, Rgb c) { add(kind), add(2), add(c.r), add(c.g), add(c.b); };
  for (int a = 0; a < 256; ++a) {
    int fg = a & 15, bg = (a >> 4) & 15;  // the top bit as bright background
    s.assign("\x1b[0");
    switch (caps_.colour) {
      case ColourMode::Direct:
        addRgb(38, kVga[fg]);
        addRgb(48, kVga[bg]);
        break;
      case ColourMode::Ansi16: {
        int f = PcToAnsi(fg), b = PcToAnsi(bg);
        add((f & 8 ? 90 : 30) + (f & 7));
        add((b & 8 ? 100 : 40) + (b & 7));
        break;
      }
      case ColourMode::Ansi8: {
        // Eight colours have no bright background; the bright bit is dropped.
        int f = PcToAnsi(fg), b = PcToAnsi(bg);
        if (f & 8) add(1);
        add(30 + (f & 7));
        add(40 + (b & 7));
        break;
      }
      case ColourMode::Mono: {
        if ((a & 0x77) == 0) break;  // hidden: blanks in normal video
        if (a & 8) add(1);
        if ((a & 0x77) == 0x70)
          add(7);
        else if ((a & 7) == 1 && (a & 0x70) == 0)
          add(4);
        break;
      }
    }
    if (caps_.terminalColours && caps_.colour != ColourMode::Mono &&
        (a == 0x07 || a == 0x0F || a == 0x0B || a == 0x0E)) {
      s.assign("\x1b[0");
      if (a == 0x0F || a == 0x0E) add(1);
      if (a == 0x0B || a == 0x0E) add(4);
      add(39), add(49);
    }
    s += 'm';
    sgr_[size_t(a)] = s;
    // An erase takes the background alone: not an underline or reverse video.
    const bool underline = caps_.colour == ColourMode::Mono && (a & 7) == 1 && (a & 0x70) == 0;
    const bool reverse = caps_.colour == ColourMode::Mono && (a & 0x77) == 0x70;
    erasable_[size_t(a)] = !underline && !reverse;
  }
  // An attribute's class is the first attribute with the same sequence.
  std::unordered_map<std::string_view, uint8_t> first;
  first.reserve(256);
  for (int a = 0; a < 256; ++a)
    sgrClass_[size_t(a)] = first.try_emplace(sgr_[size_t(a)], uint8_t(a)).first->second;
}

void TermRenderer::Invalidate() { valid_ = false; }

void TermRenderer::Forget(int rows) {
  valid_ = true;
  othersAround_ = true;
  shownRows_ = rows;
  acsOn_ = false;
  rowKnown_.fill(false);
  penClass_ = -1;
  row_ = column_ = -1;
  cursorShown_ = -1;
}

void TermRenderer::Assume(const TermFrame& frame) {
  shown_ = frame.cells;
  shownRows_ = frame.rows;
  rowKnown_.fill(false);
  for (int r = 0; r < frame.rows; ++r) rowKnown_[size_t(r)] = true;
  valid_ = true;
  othersAround_ = true;
  penClass_ = -1;
  acsOn_ = false;  // the host puts the terminal in its ordinary character set first
  row_ = column_ = -1;
  cursorShown_ = -1;
}

void TermRenderer::MoveTo(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  out += CapBytes(caps_.cup, row, column);
  row_ = row;
  column_ = column;
}

void TermRenderer::SetPen(uint8_t attr, std::string& out) {
  if (penClass_ == sgrClass_[attr]) return;
  out += sgr_[attr];
  penClass_ = sgrClass_[attr];
}

void TermRenderer::ResetPen(std::string& out) {
  out += "\x1b[0m";
  penClass_ = -1;
}

void TermRenderer::PutCell(uint16_t cell, std::string& out) {
  auto ch = uint8_t(cell);
  auto attr = uint8_t(cell >> 8);
  SetPen(attr, out);
  if (Hidden(attr)) ch = ' ';
  ch = DisplayedCp437(ch);
  if (caps_.utf8) {
    if (caps_.glyphUsable[ch])
      AppendUtf8(out, Cp437ToUnicode(ch));
    else
      out += Cp437ToAscii(ch);
  } else {
    char letter = Cp437ToAcs(ch);
    char drawn = letter ? acsMap_[uint8_t(letter)] : 0;
    if (drawn) {
      if (!acsOn_) out += sent_.smacs;
      acsOn_ = true;
      out += drawn;
    } else {
      if (acsOn_) out += sent_.rmacs;
      acsOn_ = false;
      out += Cp437ToAscii(ch);
    }
  }
  // After the last column an 80-column terminal waits to wrap; a wider one
  // does not. Either way the next cell is placed explicitly.
  if (++column_ >= kTermColumns) row_ = column_ = -1;
}

// The column from which a row's cells are blanks of one look that an erase
// shows as well (bce), and more than the erase would cost; 80 for none.
int TermRenderer::EraseFrom(const uint16_t* cells) const {
  if (!caps_.bce) return kTermColumns;
  const bool toRowEnd = caps_.termColumns == kTermColumns && !sent_.el.empty();
  if (!toRowEnd && caps_.ech.empty()) return kTermColumns;
  auto blank = [this](uint16_t cell) {
    return DisplayedCp437(uint8_t(cell)) == ' ' || Hidden(uint8_t(cell >> 8));
  };
  const uint16_t last = cells[kTermColumns - 1];
  const auto attr = uint8_t(last >> 8);
  if (!blank(last) || !erasable_[attr]) return kTermColumns;
  int from = kTermColumns - 1;
  while (from > 0 && blank(cells[from - 1]) && sgrClass_[uint8_t(cells[from - 1] >> 8)] == sgrClass_[attr])
    --from;
  const size_t cost = toRowEnd ? sent_.el.size() : CapBytes(caps_.ech, kTermColumns - from, 0).size();
  return size_t(kTermColumns - from) > cost ? from : kTermColumns;
}

// Erases from `column` to the frame's last column in the pen of `cell`; the
// cursor stays where it is.
void TermRenderer::EraseToEnd(uint16_t cell, int column, std::string& out) {
  SetPen(uint8_t(cell >> 8), out);
  if (caps_.termColumns == kTermColumns && !sent_.el.empty())
    out += sent_.el;
  else
    out += CapBytes(caps_.ech, kTermColumns - column, 0);
}

void TermRenderer::DrawRow(const TermFrame& frame, int row, std::string& out) {
  const uint16_t* want = &frame.cells[size_t(row * kTermColumns)];
  uint16_t* have = &shown_[size_t(row * kTermColumns)];
  bool known = rowKnown_[size_t(row)];
  const int eraseFrom = EraseFrom(want);
  int c = 0;
  while (c < kTermColumns) {
    if (known && want[c] == have[c]) {
      ++c;
      continue;
    }
    MoveTo(row, c, out);
    while (c < kTermColumns) {
      if (c >= eraseFrom) {
        EraseToEnd(want[c], c, out);
        for (; c < kTermColumns; ++c) have[c] = want[c];
        break;
      }
      if (known && want[c] == have[c]) {
        // Rewriting a few unchanged cells is cheaper than moving the cursor.
        int next = c;
        while (next < kTermColumns && want[next] == have[next]) ++next;
        if (next == kTermColumns || next - c > 4) break;
        while (c < next) PutCell(want[c++], out);
        continue;
      }
      PutCell(want[c], out);
      have[c] = want[c];
      ++c;
    }
  }
  rowKnown_[size_t(row)] = true;
}

void TermRenderer::Scroll(const TermFrame& frame, std::string& out) {
  // A scroll region spans the terminal's whole width: right of the frame
  // it would move what is someone else's.
  if (caps_.csr.empty() || (othersAround_ && caps_.termColumns > kTermColumns)) return;
  const int rows = frame.rows;
  std::array<uint64_t, kTermMaxRows> want{}, have{};
  for (int r = 0; r < rows; ++r) {
    want[size_t(r)] = RowHash(&frame.cells[size_t(r * kTermColumns)]);
    have[size_t(r)] = rowKnown_[size_t(r)] ? RowHash(&shown_[size_t(r * kTermColumns)]) : ~0ull;
  }
  auto same = [&](int wantRow, int haveRow) {
    return rowKnown_[size_t(haveRow)] && want[size_t(wantRow)] == have[size_t(haveRow)] &&
           std::memcmp(&frame.cells[size_t(wantRow * kTermColumns)], &shown_[size_t(haveRow * kTermColumns)],
                       kTermColumns * 2) == 0;
  };
  // Best move: rows [a, b] of the frame are what the terminal shows k rows
  // lower (up) or higher (down). Gain counts rows a repaint would send minus
  // rows the scroll blanks that were already right.
  int bestGain = 1, bestK = 0, bestA = 0, bestB = 0;
  bool bestUp = true;
  for (int up = 1; up >= 0; --up) {
    for (int k = 1; k < rows; ++k) {
      int r = up ? 0 : k;
      int end = up ? rows - k : rows;
      while (r < end) {
        int from = up ? r + k : r - k;
        if (!same(r, from)) {
          ++r;
          continue;
        }
        int a = r, gain = 0;
        while (r < end && same(r, up ? r + k : r - k)) {
          if (!same(r, r)) ++gain;
          ++r;
        }
        int b = r - 1;
        int lostFrom = up ? b + 1 : a - k, lostTo = up ? b + k : a - 1;
        for (int x = lostFrom; x <= lostTo; ++x)
          if (same(x, x)) --gain;
        if (gain > bestGain) {
          bestGain = gain;
          bestK = k;
          bestA = a;
          bestB = b;
          bestUp = up != 0;
        }
      }
    }
  }
  if (bestK == 0) return;

  int top = bestUp ? bestA : bestA - bestK;
  int bottom = bestUp ? bestB + bestK : bestB;
  if (acsOn_) out += sent_.rmacs;
  acsOn_ = false;
  ResetPen(out);  // the rows a scroll opens take the current background
  out += CapBytes(caps_.csr, top, bottom);
  row_ = column_ = -1;
  MoveTo(bestUp ? bottom : top, 0, out);
  for (int i = 0; i < bestK; ++i) out += bestUp ? sent_.ind : sent_.ri;
  out += CapBytes(caps_.csr, 0, caps_.termRows - 1);
  row_ = column_ = -1;

  auto* cells = shown_.data();
  if (bestUp) {
    std::memmove(cells + top * kTermColumns, cells + (top + bestK) * kTermColumns,
                 size_t((bottom - top + 1 - bestK) * kTermColumns) * 2);
    for (int r = top; r <= bottom - bestK; ++r) rowKnown_[size_t(r)] = rowKnown_[size_t(r + bestK)];
    for (int r = bottom - bestK + 1; r <= bottom; ++r) rowKnown_[size_t(r)] = false;
  } else {
    std::memmove(cells + (top + bestK) * kTermColumns, cells + top * kTermColumns,
                 size_t((bottom - top + 1 - bestK) * kTermColumns) * 2);
    for (int r = bottom; r >= top + bestK; --r) rowKnown_[size_t(r)] = rowKnown_[size_t(r - bestK)];
    for (int r = top; r < top + bestK; ++r) rowKnown_[size_t(r)] = false;
  }
}

void TermRenderer::Render(const TermFrame& frame, std::string& out) {
  if (!valid_ || frame.rows != shownRows_) {
    // Clearing also blanks whatever lies right of column 80 and below the mode.
    // Contents unknown: so are the character sets, which stray output may
    // have changed. Shift in (SI) undoes a stray shift out on every VT100-like
    // terminal, also where the line-drawing set is not reached through it.
    if (!valid_) out += sent_.enacs + "\x0f";
    if (acsOn_ || !valid_) out += sent_.rmacs;
    acsOn_ = false;
    ResetPen(out);
    out += sent_.clear;
    rowKnown_.fill(false);
    shownRows_ = frame.rows;
    row_ = column_ = -1;
    cursorShown_ = -1;
    valid_ = true;
    othersAround_ = false;
  } else {
    Scroll(frame, out);
  }
  for (int r = 0; r < frame.rows; ++r) DrawRow(frame, r, out);
  if (acsOn_) out += sent_.rmacs;
  acsOn_ = false;

  bool visible = frame.cursorVisible && frame.cursorRow >= 0 && frame.cursorRow < frame.rows &&
                 frame.cursorColumn >= 0 && frame.cursorColumn < kTermColumns;
  if (visible) MoveTo(frame.cursorRow, frame.cursorColumn, out);
  if (cursorShown_ != int(visible)) out += visible ? sent_.cnorm : sent_.civis;
  cursorShown_ = int(visible);
}

}  // namespace docview
