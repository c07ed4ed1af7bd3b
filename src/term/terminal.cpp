// The real terminal as the machine's host: raw mode and the alternate
// screen taken at start and given back on every way out, the clock, video
// memory presented through the renderer, the hand-over to a relayed program
// and back. Its other jobs have files of their own (real_terminal.h).
#include "term/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "machine/memory_map.h"
#include "machine/pc.h"
#include "term/real_terminal.h"

namespace docview::tty {

RealTerminal* instance = nullptr;
bool terminalColoursWanted = false;

namespace {

uint32_t TimeOfDayTicks() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  time_t t = now.tv_sec;
  localtime_r(&t, &local);
  uint64_t ns = (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec)) *
                    1000000000ull +
                uint64_t(now.tv_nsec);
  auto ticks = uint64_t(Wide(ns) * kPitHz / (Wide(65536) * 1000000000u));
  return uint32_t(ticks % kTicksPerDay);
}

}  // namespace

uint64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

void RealTerminal::FrameFromVideo(TermFrame& f) const {
  uint16_t seg = ReadWord(kBiosSeg, kBdaCrtcBase) == kMonoCrtc ? 0xB000 : 0xB800;
  uint8_t page = ReadByte(kBiosSeg, kBdaActivePage) & 7;
  uint32_t offset = uint32_t(page) * ReadWord(kBiosSeg, kBdaRegenLength);
  f.rows = ModeRows();
  if (offset + uint32_t(f.rows * kTermColumns * 2) > 0x10000) offset = 0;
  const uint8_t* p = MemPtr(seg, uint16_t(offset));
  for (int i = 0; i < f.rows * kTermColumns; ++i)
    f.cells[size_t(i)] = uint16_t(p[2 * i] | (p[2 * i + 1] << 8));
  uint16_t pos = ReadWord(kBiosSeg, uint16_t(kBdaCursorPos + 2 * page));
  f.cursorColumn = pos & 0xFF;
  f.cursorRow = pos >> 8;
  f.cursorVisible = (ReadByte(kBiosSeg, kBdaCursorShape + 1) & 0x20) == 0;
}

void RealTerminal::Present() {
  MachineTakesOver();
  if (!open_ || !entered || relaying_) return;
  FrameFromVideo(frame_);
  if (frame_.rows > termRows_ && !tooSmall_) {
    tooSmall_ = true;
    ShowTooSmall(frame_.rows, false);
  } else if (tooSmall_ && frame_.rows <= termRows_ && termCols_ >= kTermColumns) {
    tooSmall_ = false;  // the program went back to a mode that fits
    renderer_.Invalidate();
  }
  if (tooSmall_) return;
  if (relay_ != nullptr && !renderer_.Knows(frame_.rows)) {
    // Over a relayed program nothing is cleared: its screen is drawn around
    // the frame (at the terminal's size now), and the frame is drawn whole.
    Write(relay_->ScreenAround(frame_.rows));
    renderer_.Forget(frame_.rows);
  }
  out_.clear();
  renderer_.Render(frame_, out_);
  if (!out_.empty()) Write(out_);
}

void RealTerminal::EndAsRequested() {
  // A terminal gone without a signal has hung up all the same.
  const int sig = endSignal != 0 ? int(endSignal) : SIGHUP;
  EndBySignal(sig);
}

void RealTerminal::Repaint() {
  // Over a relayed program the screen around the frame is the program's:
  // the next frame draws it again too.
  renderer_.Invalidate();
  if (tooSmall_) ShowTooSmall(open_ ? ModeRows() : kTermMinRows, !open_);
}

bool RealTerminal::Start() {
  if (!isatty(kOut)) return false;
  if (!isatty(STDIN_FILENO)) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    if (!isatty(tty)) {
      close(tty);
      return false;
    }
    kIn = tty;
  }
  LoadCaps();
  SaveModes();
  if (!OpenWakePipe()) return false;
  decoder_ = KeyDecoder(caps_.utf8);
  for (const auto& [bytes, key] : terminfoKeys_) decoder_.AddSequence(bytes, key);
  termRows_ = 0;
  ReadSize();

  CatchSignals();

  Enter();
  tooSmall_ = termCols_ < kTermColumns || termRows_ < kTermMinRows;
  if (!WaitUntilLargeEnough()) return false;
  bool mono = caps_.colour == ColourMode::Mono;
  config_.adapter = mono ? AdapterKind::Mda : AdapterKind::VgaColour;
  config_.rows = mono ? std::min(RowsThatFit(termRows_), 25) : RowsThatFit(termRows_);
  config_.startTicks = TimeOfDayTicks();
  config_.emsKilobytes = EmsKilobytesFromEnvironment();
  startNs_ = MonotonicNs();
  open_ = true;
  renderer_.Invalidate();
  return true;
}

void RealTerminal::BeginRelay(TerminalRelay* relay) {
  relay_ = relay;
  relaying_ = true;
  // Everything as the terminal sends it, and the relayed program's output
  // as it writes it: its own terminal does the output processing.
  relayTermios_ = rawTermios;
  relayTermios_.c_oflag &= ~tcflag_t(OPOST);
  if (haveTermios) tcsetattr(kIn, TCSADRAIN, &relayTermios_);
  Write(std::string(restoreSeq, size_t(restoreLen)));  // the full-screen display goes
  CatchChildSignal();
}

void RealTerminal::EndRelay() {
  if (relay_ == nullptr) return;
  ReleaseChildSignal();
  relay_ = nullptr;
  relaying_ = false;
}

void RealTerminal::Close() {
  if (instance != this) return;
  EndRelay();
  RestoreTerminalNow();
  ReleaseSignals();
  CloseWakePipe();
  haveTermios = 0;
  if (kIn != STDIN_FILENO) close(kIn);
  kIn = STDIN_FILENO;
  open_ = false;
  instance = nullptr;
  for (const auto& [error, bytes] : afterDisplay_) ConsoleWrite(bytes, error);
  afterDisplay_.clear();
}

}  // namespace docview::tty

namespace docview {

using tty::instance;
using tty::RealTerminal;

std::unique_ptr<TerminalHost> TerminalHost::Open() {
  if (instance != nullptr) return nullptr;  // one terminal per process
  auto t = std::make_unique<RealTerminal>();
  instance = t.get();
  if (!t->Start()) {
    t->Close();
    return nullptr;
  }
  return t;
}

TerminalHost::~TerminalHost() = default;

RelayTerminal& RelayTerminalOf(TerminalHost& terminal) { return static_cast<RealTerminal&>(terminal); }

uint32_t EmsKilobytesFromEnvironment() {
  const char* v = std::getenv("DOCVIEW_EMS_KB");
  if (v == nullptr || *v < '0' || *v > '9') return 0;
  char* end = nullptr;
  const unsigned long kb = std::strtoul(v, &end, 10);
  if (*end != '\0' || kb > kMaxEmsKilobytes) return 0;
  return uint32_t(kb / 16 * 16);
}

bool StandardOutputIsTerminal() { return isatty(tty::kOut) != 0; }

void UseTerminalColours(bool on) { tty::terminalColoursWanted = on; }

bool KeyboardTerminalAvailable() {
  if (isatty(STDIN_FILENO)) return true;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  const bool ok = isatty(tty) != 0;
  close(tty);
  return ok;
}

}  // namespace docview
