// The terminal repainted from libvterm's copy of the shell's screen after a
// pop-up (and around its frame during one), and the sequence that gives the
// terminal back as the shell left it.
#include <algorithm>
#include <string>
#include <vector>

#include "shell/shell_colours.h"
#include "shell/shell_host_private.h"
#include "sys/term_glyphs.h"

namespace docview {

std::string ShellHost::ModeRestore() const {
  std::string s;
  // clang-format off
  switch (mouse_) {
    case VTERM_PROP_MOUSE_CLICK: s += "\x1b[?1000h"; break;
    case VTERM_PROP_MOUSE_DRAG: s += "\x1b[?1002h"; break;
    case VTERM_PROP_MOUSE_MOVE: s += "\x1b[?1003h"; break;
    default: break;
  }
  // clang-format on
  return s;
}

// Row `row` of the terminal from column `from` on to `columns`, as the
// cells say: up to the last one that is not a plain blank, then the rest of
// the row cleared. `pen` is the SGR the terminal has.
void ShellHost::AppendRow(std::string& s, std::string& pen, int row, int from, int columns,
                          const VTermScreenCell* cells) const {
  const TermCaps& caps = t_.Caps();
  s += CapBytes(caps.cup, row, from);
  bool lineDrawing = false;
  int last = from - 1;
  for (int c = from; c < columns; ++c) {
    const VTermScreenCell& cell = cells[c];
    const bool blank = (cell.chars[0] == 0 || cell.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) &&
                       !cell.attrs.reverse && !cell.attrs.underline && !cell.attrs.strike;
    if (!blank) last = c;
  }
  for (int c = from; c <= last; ++c) {
    const VTermScreenCell& cell = cells[c];
    // The right half of a wide character; where the row is drawn from, a
    // blank in its place.
    const bool rightHalf = cell.chars[0] == 0xFFFFFFFFu;
    if (rightHalf && c != from) continue;
    const std::string want = SgrOf(cell.attrs, cell.fg, cell.bg);
    if (want != pen) s += pen = want;
    if (cell.chars[0] == 0 || rightHalf) {
      s += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      const auto cp = char32_t(cell.chars[i]);
      if (caps.utf8) {
        AppendUtf8(s, cp);
        continue;
      }
      // Without Unicode the DEC line-drawing set (libvterm keeps its glyphs)
      // goes back through the terminal's own, else as ASCII look-alikes;
      // the rest as the shell wrote it, UTF-8, which the terminal decoded.
      const char letter = cp < 0x80 ? 0 : UnicodeToAcs(cp);
      const char drawn = acs_[size_t(uint8_t(letter))];
      if ((drawn != 0) != lineDrawing) s += lineDrawing ? rmacs_ : smacs_;
      lineDrawing = drawn != 0;
      if (drawn != 0 || cp < 0x80 || letter != 0) {
        s += drawn != 0 ? drawn : cp < 0x80 ? char(cp) : AcsToAscii(letter);
      } else {
        AppendUtf8(s, cp);
      }
    }
    if (cell.width > 1) c += cell.width - 1;
  }
  if (lineDrawing) s += rmacs_;
  if (last + 1 < columns) {
    if (pen != "\x1b[0m") s += pen = "\x1b[0m";
    s += "\x1b[K";
  }
}

// The terminal's rows as libvterm's screen has them, or `copy` (over
// blanks), at the terminal's size: those right of and below a frame of
// `frameRows` rows of 80 columns (0: the whole screen). The pen is reset
// after.
void ShellHost::AppendScreen(std::string& s, int frameRows, const ScreenCopy* copy) const {
  const int columns = t_.Columns();
  std::vector<VTermScreenCell> cells(size_t(std::max(columns, 0)));
  std::string pen = "\x1b[0m";
  for (int r = 0; r < t_.Rows(); ++r) {
    const int from = r < frameRows ? kTermColumns : 0;
    if (from >= columns) continue;
    ReadRow(copy != nullptr ? -1 : r, columns, cells.data());  // row -1: blanks
    if (copy != nullptr && r < copy->rows)
      std::copy_n(&copy->cells[size_t(r) * size_t(copy->columns)], std::min(copy->columns, columns),
                  cells.begin());
    AppendRow(s, pen, r, from, columns, cells.data());
  }
  if (pen != "\x1b[0m") s += "\x1b[0m";
}

std::string ShellHost::ScreenAround(int rows) {
  feed_->CatchUp();
  std::string s = "\x1b[0m" + CapBytes(t_.Caps().rmacs) + CapBytes(t_.Caps().enacs);
  AppendScreen(s, rows, nullptr);
  return s;
}

// The terminal as libvterm has it: every cell of the screen, then the
// scroll region, the cursor, its visibility and the pen the shell left.
void ShellHost::Repaint() {
  const TermCaps& caps = t_.Caps();
  std::string s = "\x1b[0m" + CapBytes(caps.rmacs) + CapBytes(caps.enacs);
  if (hiddenChanged_) {
    // The shell's program switched screens while the viewer was up: the
    // terminal's other buffer (which has the viewer on it, or is out of
    // date) gets the screen the last switch hid, first.
    const bool hiddenAlt = !altScreen_;
    if (terminalAlt_ != hiddenAlt) s += hiddenAlt ? "\x1b[?1049h" : "\x1b[?1049l";
    AppendScreen(s, 0, &hidden_);
    // Its cursor, which the terminal keeps with that screen.
    s += CapBytes(caps.cup, std::clamp(hidden_.cursor.row, 0, std::max(t_.Rows() - 1, 0)),
                  std::clamp(hidden_.cursor.col, 0, std::max(t_.Columns() - 1, 0)));
    terminalAlt_ = hiddenAlt;
    hiddenChanged_ = false;
  }
  if (altScreen_ != terminalAlt_) s += altScreen_ ? "\x1b[?1049h" : "\x1b[?1049l";
  terminalAlt_ = altScreen_;
  feed_->CatchUp();
  if (!caps.csr.empty()) s += CapBytes(caps.csr, 0, t_.Rows() - 1);
  AppendScreen(s, 0, nullptr);
  const StreamScanner& region = feed_->Stream();
  if (!caps.csr.empty() && (region.top != 0 || (region.bottom >= 0 && region.bottom < t_.Rows() - 1)))
    s += CapBytes(caps.csr, region.top, region.bottom >= 0 ? region.bottom : t_.Rows() - 1);
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  s += CapBytes(caps.cup, cursor.row, cursor.col);
  s += cursorVisible_ ? "\x1b[?25h" : "\x1b[?25l";
  s += ModeRestore();
  // The shell's pen for what it writes next.
  VTermValue v;
  VTermScreenCellAttrs a = {};
  VTermColor fg, bg;
  if (vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &v)) a.bold = v.boolean ? 1 : 0;
  if (vterm_state_get_penattr(state_, VTERM_ATTR_UNDERLINE, &v)) a.underline = unsigned(v.number) & 3;
  if (vterm_state_get_penattr(state_, VTERM_ATTR_ITALIC, &v)) a.italic = v.boolean ? 1 : 0;
  if (vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &v)) a.blink = v.boolean ? 1 : 0;
  if (vterm_state_get_penattr(state_, VTERM_ATTR_REVERSE, &v)) a.reverse = v.boolean ? 1 : 0;
  if (vterm_state_get_penattr(state_, VTERM_ATTR_STRIKE, &v)) a.strike = v.boolean ? 1 : 0;
  fg.type = VTERM_COLOR_DEFAULT_FG;
  bg.type = VTERM_COLOR_DEFAULT_BG;
  if (vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v)) fg = v.color;
  if (vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v)) bg = v.color;
  s += SgrOf(a, fg, bg);
  Out(s);
}

// What gives the terminal back at any end: the pen, the character set, the
// whole screen to scroll, the cursor shown, no mouse reports, the normal
// screen.
void ShellHost::UpdateRestoreSequence() {
  propsChanged_ = false;
  const TermCaps& caps = t_.Caps();
  std::string s = "\x1b[0m" + CapBytes(caps.rmacs);
  // Setting the region homes the cursor: it is kept where the shell left it.
  if (!caps.csr.empty())
    s += "\x1b"
         "7" +
         CapBytes(caps.csr, 0, std::max(t_.Rows() - 1, 0)) +
         "\x1b"
         "8";
  s += "\x1b[?25h";
  if (mouse_ != VTERM_PROP_MOUSE_NONE) s += "\x1b[?1003l\x1b[?1002l\x1b[?1000l";
  if (altScreen_) s += "\x1b[?1049l";
  t_.SetRestoreSequence(s);
}

}  // namespace docview
