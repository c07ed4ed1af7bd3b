// The real terminal's size: read at start and on every SIGWINCH, the text
// mode that fits it, and the one line shown while it is too small.
#include <sys/ioctl.h>

#include <algorithm>
#include <string>

#include "machine/memory_map.h"
#include "machine/pc.h"
#include "term/real_terminal.h"

namespace docview::tty {

// The largest text mode a terminal of that many rows shows; 24 at the least,
// so a smaller one is too small for every mode.
int RowsThatFit(int terminalRows) {
  for (int r : {50, 43, 25})
    if (terminalRows >= r) return r;
  return kTermMinRows;
}

void RealTerminal::ReadSize() {
  struct winsize ws = {};
  if (ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    termRows_ = ws.ws_row;
    termCols_ = ws.ws_col;
  } else if (termRows_ == 0) {
    termRows_ = 24;
    termCols_ = 80;
  }
  caps_.termRows = termRows_;
  caps_.termColumns = termCols_;
  renderer_ = TermRenderer(caps_);
  BuildRestoreSequence();
}

int RealTerminal::ModeRows() const {
  int rows = ReadByte(kBiosSeg, kBdaRowsMinus1) + 1;
  return rows < kTermMinRows || rows > kTermMaxRows ? 25 : rows;
}

void RealTerminal::ShowTooSmall(int needRows, bool atStart) {
  std::string s = "\x1b[0m" + CapBytes(caps_.rmacs) + CapBytes(caps_.clear, termRows_) +
                  CapBytes(caps_.civis) + TooSmallText(termCols_, termRows_, needRows, atStart);
  Write(s);
  renderer_.Invalidate();
}

void RealTerminal::Relayout() {
  ReadSize();
  int need = open_ ? ModeRows() : kTermMinRows;
  bool small = termCols_ < kTermColumns || termRows_ < need;
  if (small) {
    ShowTooSmall(need, !open_);
  } else if (tooSmall_ || open_) {
    renderer_.Invalidate();
  }
  tooSmall_ = small;
  if (open_ && !small) Present();
}

bool RealTerminal::WaitUntilLargeEnough() {
  if (termCols_ >= kTermColumns && termRows_ >= kTermMinRows) return true;
  // Ask the terminal to grow (xterm's window manipulation); a dimension that
  // is large enough is kept.
  std::string grow = "\x1b[8;" + std::to_string(std::max(termRows_, kTermMinRows)) + ";" +
                     std::to_string(std::max(termCols_, kTermColumns)) + "t";
  Write(grow);
  for (int i = 0; i < 4 && tooSmall_; ++i) Service(50);
  ShowTooSmall(kTermMinRows, true);
  tooSmall_ = termCols_ < kTermColumns || termRows_ < kTermMinRows;
  while (tooSmall_) {
    Service(-1);
    if (escPressed_ || EndRequested()) return false;
  }
  return true;
}

}  // namespace docview::tty

namespace docview {

std::string TooSmallText(int width, int height, int needRows, bool atStart) {
  const std::string need = std::to_string(kTermColumns) + "x" + std::to_string(needRows);
  const std::string have = std::to_string(width) + "x" + std::to_string(height);
  // Open in a terminal that holds a mode of fewer rows, the viewer is only
  // kept from falling back to it by a box laid out for the rows in use; Esc
  // leaves the box, and the fall-back follows.
  const bool boxWaits = !atStart && width >= kTermColumns && height >= kTermMinRows;
  const std::string esc = atStart ? " Esc quits." : boxWaits ? " Esc leaves the box." : "";
  const std::string texts[] = {
      "Terminal too small: " + need + " needed, this one is " + have +
          (atStart    ? ". Enlarge it, or press Esc to quit."
           : boxWaits ? ". Enlarge it, or press Esc to leave the box."
                      : ". Enlarge it to go on."),
      "Terminal too small: " + need + " needed, this one is " + have + "." + esc,
      "Terminal too small: " + need + " needed." + esc,
      "Too small: " + need + " needed." + esc,
      "Need " + need + "." + esc,
      "Need " + need + ".",
  };
  for (const std::string& t : texts)
    if (int(t.size()) <= width) return t;
  return need.substr(0, size_t(std::max(width, 0)));
}

}  // namespace docview
