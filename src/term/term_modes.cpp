// The real terminal's modes: raw input (its settings as found kept to give
// back), the alternate screen entered, and the sequence that gives the
// terminal back, which the signal handlers write too.
#include <termios.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include "term/real_terminal.h"

namespace docview::tty {

void SaveModes() {
  if (tcgetattr(kIn, &savedTermios) == 0) {
    rawTermios = savedTermios;
    // Raw input with signals off: Ctrl+C, Ctrl+Z and Ctrl+\ arrive as keys.
    // Output processing stays as it was, so console lines keep working.
    rawTermios.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    rawTermios.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    rawTermios.c_cflag = (rawTermios.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
    rawTermios.c_cc[VMIN] = 1;
    rawTermios.c_cc[VTIME] = 0;
    haveTermios = 1;
  }
}

void RealTerminal::BuildRestoreSequence() {
  const int lastRow = termRows_ > 0 ? termRows_ - 1 : 0;
  std::string s = "\x1b[0m" + CapBytes(caps_.rmacs) + CapBytes(caps_.csr, 0, lastRow);
  // Without an alternate screen the last frame stays: the shell goes on
  // below it, on the last row, cleared, as after other full-screen programs.
  if (rmcup_.empty()) s += CapBytes(caps_.cup, lastRow, 0) + el_;
  s += CapBytes(caps_.cnorm) + rmcup_;
  if (s.size() > sizeof(restoreSeq)) s.resize(sizeof(restoreSeq));
  restoreLen = 0;
  std::copy(s.begin(), s.end(), restoreSeq);  // bytes and their length: no NUL
  restoreLen = sig_atomic_t(s.size());
}

void RealTerminal::Enter() {
  if (haveTermios) tcsetattr(kIn, TCSADRAIN, &rawTermios);
  entered = 1;
  Write(smcup_);
  renderer_.Invalidate();
}

void RealTerminal::SetRestoreSequence(std::string_view bytes) {
  restoreLen = 0;
  const size_t n = std::min(bytes.size(), sizeof restoreSeq);
  std::memcpy(restoreSeq, bytes.data(), n);
  restoreLen = sig_atomic_t(n);
}

}  // namespace docview::tty
