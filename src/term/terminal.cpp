// The real terminal: raw mode, the alternate screen, signals, the clock and
// the glue between video memory, the renderer and the key decoder.
//
// Everything a signal handler needs to give the terminal back (the saved
// termios and the restore sequence) lives in plain static storage and is
// written with write() and tcsetattr(), both async-signal-safe. Wake-ups
// (window size change, resume after a stop, an end request) reach the main
// flow through a self-pipe that Idle() and WaitInput() poll together with
// the keyboard.
//
// Every capability goes out through tputs (CapBytes), so terminals whose
// entries carry padding (vt100: cup=\E[%i%p1%d;%p2%dH$<5>) get the delay
// handled, never printed.
//
// Capabilities come from terminfo (setupterm/tigetstr/tiparm) rather than
// full curses: video memory already is our cell grid and TermRenderer diffs
// it against what the terminal shows, so curses would only keep a second copy
// of the screen and decide on its own when and how to repaint it.
#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sys/term_glyphs.h"
#include "term/term_keys.h"
#include "term/term_render.h"
#include "term/terminal_private.h"
#include "sys/work_apart.h"

namespace docview {
namespace {

__extension__ typedef unsigned __int128 Wide;

// Keys come from standard input, or from the controlling terminal when the
// input is a pipe (`make | ./doc`), as pagers do.
int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr int kEscWaitMs = 25;  // how long a lone Esc waits for the rest of a sequence
constexpr int kBiosBufferKeys = 15;  // keys the BIOS keyboard ring holds
constexpr size_t kMaxQueuedKeys = 65536;
constexpr uint64_t kPitHz = 1193182;  // the timer runs at 1193182 / 65536 ticks a second

// ---- state shared with signal handlers --------------------------------------
struct termios savedTermios;
struct termios rawTermios;
volatile sig_atomic_t haveTermios = 0;
volatile sig_atomic_t entered = 0;  // raw mode and alternate screen are on
char restoreSeq[512];
volatile sig_atomic_t restoreLen = 0;
int wakePipe[2] = {-1, -1};
// A file that a signal ending the process deletes (the swap file).
char removeOnEnd[4096];
volatile sig_atomic_t haveRemoveOnEnd = 0;

// Every signal whose default action ends the process gives the terminal
// back first, then ends it as the signal would have: these, and the
// real-time signals (SIGRTMIN to SIGRTMAX, not constants).
constexpr int kFatalSignals[] = {
    SIGINT,  SIGQUIT, SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGTRAP, SIGSYS, SIGIO,
    SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The terminal hanging up and a request to stop: the program is asked to
// end, and saves and ends from its main flow. More of them change nothing
// (a hang-up often comes with a SIGTERM, or twice), so the save is not cut
// short; SIGKILL stays for a program that does not end.
constexpr int kEndSignals[] = {SIGHUP, SIGTERM};
struct sigaction oldActions[NSIG];  // what each signal we catch did before, by number
volatile sig_atomic_t endSignal = 0;  // the end request's signal, 0 = none

void WriteAllRaw(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd pfd = {fd, POLLOUT, 0};
        poll(&pfd, 1, 100);
        continue;
      }
      return;  // the terminal is gone
    }
    p += w;
    n -= size_t(w);
  }
}

// Gives the terminal back; safe inside a signal handler.
// Deletes the file registered for an abnormal end; safe inside a signal handler.
void RemoveFileNow() {
  if (haveRemoveOnEnd) unlink(removeOnEnd);
  haveRemoveOnEnd = 0;
}

void RestoreTerminalNow() {
  if (!entered) return;
  entered = 0;
  WriteAllRaw(kOut, restoreSeq, size_t(restoreLen));
  if (haveTermios) tcsetattr(kIn, TCSADRAIN, &savedTermios);
}

void Wake(char why) {
  int saved = errno;
  if (wakePipe[1] >= 0) (void)!write(wakePipe[1], &why, 1);
  errno = saved;
}

void OnFatal(int sig) {
  RemoveFileNow();
  RestoreTerminalNow();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once the handler returns
}

void OnEnd(int sig) {
  if (endSignal == 0) endSignal = sig;
  Wake('E');
}

// A signal the parent ignores stays ignored (nohup ignores SIGHUP), except
// the faults, which cannot be ignored meaningfully, and the resize and job
// control signals, which the terminal needs.
bool KeepsIgnored(int sig) {
  for (int taken : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGWINCH, SIGCONT, SIGTSTP})
    if (sig == taken) return false;
  return true;
}

// One call a signal, the old action coming out as the new goes in; one the
// parent ignored is put back. The caller holds all signals meanwhile
// (HoldingSignals), and a held signal whose action goes back to ignored is
// dropped, so none that the parent ignored is ever taken.
void Catch(int sig, void (*handler)(int), int flags) {
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  struct sigaction before;
  sigaction(sig, &sa, &before);
  // Still ours from a run that ended on request (Close keeps it then):
  // what the signal did before that run stays the action to give back.
  if (before.sa_handler != handler) oldActions[sig] = before;
  const struct sigaction& old = oldActions[sig];
  if (old.sa_handler == SIG_IGN && KeepsIgnored(sig)) sigaction(sig, &old, nullptr);
}

// All signals held for one scope (those that cannot be held aside).
class HoldingSignals {
 public:
  HoldingSignals() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~HoldingSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HoldingSignals(const HoldingSignals&) = delete;
  HoldingSignals& operator=(const HoldingSignals&) = delete;

 private:
  sigset_t before_;
};

void OnWinch(int) { Wake('W'); }
void OnCont(int) { Wake('C'); }

void OnTstp(int) {
  // Stop like any full-screen program: terminal back first, then stop for
  // real; the main flow re-enters when woken after SIGCONT.
  RestoreTerminalNow();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  StopHelpersNow();  // a search's helpers stop with the viewer
  raise(SIGTSTP);
  ContinueHelpersNow();
  sigaction(SIGTSTP, &mine, nullptr);
  Wake('C');
}

void AtExitRestore() {
  RemoveFileNow();
  RestoreTerminalNow();
}

std::string Cap(const char* name, const char* fallback) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return fallback;
  return s;
}

bool HasRgb() {
  if (tigetflag(const_cast<char*>("RGB")) > 0) return true;
  if (tigetnum(const_cast<char*>("RGB")) > 0) return true;
  char* s = tigetstr(const_cast<char*>("RGB"));
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

ColourMode ChooseColour(bool terminfoLoaded) {
  if (EnvSet("NO_COLOR")) return ColourMode::Mono;
  int colours = terminfoLoaded ? tigetnum(const_cast<char*>("colors")) : 16;
  if (colours < 8) return ColourMode::Mono;
  const char* ct = std::getenv("COLORTERM");
  if ((ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0)) ||
      (terminfoLoaded && HasRgb()))
    return ColourMode::Direct;
  return colours >= 16 ? ColourMode::Ansi16 : ColourMode::Ansi8;
}

// The largest text mode a terminal of that many rows shows; 24 at the least,
// so a smaller one is too small for every mode.
int RowsThatFit(int terminalRows) {
  for (int r : {50, 43, 25}) if (terminalRows >= r) return r;
  return kTermMinRows;
}

uint32_t TimeOfDayTicks() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  time_t t = now.tv_sec;
  localtime_r(&t, &local);
  uint64_t ns = (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec)) *
                    1000000000ull + uint64_t(now.tv_nsec);
  auto ticks = uint64_t(Wide(ns) * kPitHz / (Wide(65536) * 1000000000u));
  return uint32_t(ticks % kTicksPerDay);
}

uint64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

class RealTerminal final : public TerminalHost, public RelayTerminal {
 public:
  RealTerminal() : renderer_(TermCaps{}) {}
  ~RealTerminal() override { Close(); }

  bool Start();
  bool WaitUntilLargeEnough();

  MachineConfig Config() const override { return config_; }
  void Close() override;

  uint64_t ElapsedTicks() override {
    return uint64_t(Wide(MonotonicNs() - startNs_) * kPitHz / (Wide(65536) * 1000000000u));
  }
  void Idle() override;
  void WaitInput() override {
    Present();
    Service(-1);
  }
  void PollInput() override {
    MachineTakesOver();
    Service(0);
  }
  void Present() override;
  void Bell() override { Write(bell_); }
  bool EndRequested() override { return endSignal != 0 || inputGone_; }
  void EndAsRequested() override;
  void Repaint() override;
  // Lines written while the display is taken (the install's two lines)
  // would go down with the alternate screen: they wait until it is given
  // back.
  void ConsoleWrite(std::string_view bytes, bool error) override {
    if (captured_ != nullptr) {
      captured_->append(bytes);
      return;
    }
    if (open_) {
      afterDisplay_.push_back({error, std::string(bytes)});
      return;
    }
    WriteAllRaw(error ? STDERR_FILENO : kOut, bytes.data(), bytes.size());
  }
  int MaxRows() override { return RowsThatFit(termRows_); }

  // ---- RelayTerminal ----
  void BeginRelay(TerminalRelay* relay) override;
  void EndRelay() override;
  void SetRelaying(bool on) override { relaying_ = on; }
  void CaptureConsole(std::string* into) override { captured_ = into; }
  bool Relaying() const override { return relaying_; }
  void Wait(int timeoutMs) override { Service(timeoutMs); }
  int MsToNextTick() const override;
  void WriteRaw(std::string_view bytes) override { WriteAllRaw(kOut, bytes.data(), bytes.size()); }
  int Rows() const override { return termRows_; }
  int Columns() const override { return termCols_; }
  const TermCaps& Caps() const override { return caps_; }
  void AssumeShown(const TermFrame& frame) override {
    tooSmall_ = termCols_ < kTermColumns || termRows_ < frame.rows;
    if (tooSmall_) ShowTooSmall(frame.rows, false);
    else renderer_.Assume(frame);
  }
  void VideoFrame(TermFrame& frame) const override { FrameFromVideo(frame); }
  std::string TakeHeldConsole() override {
    std::string text;
    for (const auto& [error, bytes] : afterDisplay_) text += bytes;
    afterDisplay_.clear();
    return text;
  }
  void SetRestoreSequence(std::string_view bytes) override;
  const struct termios* FoundSettings() const override { return haveTermios ? &savedTermios : nullptr; }

 private:
  // A program on the machine calls on the display while the terminal
  // relays: the relay hands the terminal over to it.
  void MachineTakesOver() {
    if (relaying_ && relay_ != nullptr) relay_->PopupBegins();
  }
  void Write(const std::string& s) { WriteAllRaw(kOut, s.data(), s.size()); }
  void LoadCaps();
  void BuildRestoreSequence();
  void Enter();
  void ReadSize();
  int ModeRows() const;
  void Relayout();
  void ShowTooSmall(int needRows, bool atStart);
  // Waits up to `timeoutMs` (-1: no limit) for input or a wake-up and handles what came.
  void Service(int timeoutMs);
  void ReadKeys();
  void Deliver(const std::vector<TermKey>& keys);
  bool DeliverQueued();
  void HandleWake();
  void FrameFromVideo(TermFrame& f) const;

  TermCaps caps_;
  TermRenderer renderer_;
  KeyDecoder decoder_;
  TermFrame frame_;
  std::string out_;
  std::string smcup_, rmcup_, bell_, el_;  // as sent (CapBytes)
  MachineConfig config_;
  uint64_t startNs_ = 0;
  int termRows_ = 0, termCols_ = 0;
  bool tooSmall_ = false;
  bool open_ = false;
  std::vector<std::pair<bool, std::string>> afterDisplay_;  // (standard error, bytes)
  bool escPressed_ = false;  // Esc seen while waiting at start-up
  // Keys that came faster than the program reads them (a paste, one read
  // holding many keys): the BIOS buffer holds 15, the rest wait here and are
  // handed on as it empties, instead of being lost.
  std::deque<TermKey> queued_;
  // The terminal hung up or its input ended: its input is not watched any
  // more, and the program is asked to end.
  bool inputGone_ = false;
  std::vector<std::pair<std::string, TermKey>> terminfoKeys_;
  TerminalRelay* relay_ = nullptr;  // set while a relayed program runs
  std::string* captured_ = nullptr;  // console output of a request served for the relayed program
  bool relaying_ = false;           // ... and the viewer is down
  struct termios relayTermios_ = {};
};

RealTerminal* instance = nullptr;
bool terminalColoursWanted = false;

void RealTerminal::LoadCaps() {
  caps_.utf8 = TakeLocaleCharset();
  caps_.terminalColours = terminalColoursWanted;
  int err = 0;
  bool loaded = setupterm(nullptr, kOut, &err) == 0;
  caps_.colour = ChooseColour(loaded);
  // An unknown terminal gets xterm's sequences, which nearly all emulators
  // understand (the defaults of TermCaps).
  if (loaded) {
    TermCaps d;
    caps_.cup = Cap("cup", d.cup.c_str());
    caps_.csr = Cap("csr", "");
    caps_.ind = Cap("ind", "\n");
    caps_.ri = Cap("ri", "");
    if (caps_.ri.empty()) caps_.csr.clear();
    caps_.clear = Cap("clear", d.clear.c_str());
    caps_.civis = Cap("civis", "");
    caps_.cnorm = Cap("cnorm", "");
    caps_.smacs = Cap("smacs", "");
    caps_.rmacs = Cap("rmacs", "");
    caps_.acsc = caps_.smacs.empty() ? "" : Cap("acsc", "");
    caps_.enacs = caps_.smacs.empty() ? "" : Cap("enacs", "");
    smcup_ = CapBytes(Cap("smcup", ""));
    rmcup_ = CapBytes(Cap("rmcup", ""));
    bell_ = CapBytes(Cap("bel", "\a"));
    el_ = CapBytes(Cap("el", "\x1b[K"));
    for (size_t i = 0; i < kTerminfoKeyCount; ++i) {
      std::string bytes = Cap(kTerminfoKeys[i].capability, "");
      if (!bytes.empty()) terminfoKeys_.emplace_back(bytes, kTerminfoKeys[i].key);
    }
  } else {
    smcup_ = "\x1b[?1049h";
    rmcup_ = "\x1b[?1049l";
    bell_ = "\a";
    el_ = "\x1b[K";
  }
  if (caps_.utf8) {
    // A glyph the locale would draw in other than one column is replaced, so
    // cells never shift.
    for (int c = 0; c < 256; ++c) caps_.glyphUsable[size_t(c)] = wcwidth(wchar_t(Cp437ToUnicode(uint8_t(c)))) == 1;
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
  std::memcpy(restoreSeq, s.data(), s.size());
  restoreLen = sig_atomic_t(s.size());
}

void RealTerminal::Enter() {
  if (haveTermios) tcsetattr(kIn, TCSADRAIN, &rawTermios);
  entered = 1;
  Write(smcup_);
  renderer_.Invalidate();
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
  std::string s = "\x1b[0m" + CapBytes(caps_.rmacs) + CapBytes(caps_.clear, termRows_) + CapBytes(caps_.civis) +
                  TooSmallText(termCols_, termRows_, needRows, atStart);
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

void RealTerminal::HandleWake() {
  char buf[64];
  bool resize = false, resume = false, child = false;
  ssize_t n;
  while ((n = read(wakePipe[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'W') resize = true;
      if (buf[i] == 'C') resume = true;
      if (buf[i] == 'X') child = true;
    }
  }
  if (relay_ != nullptr) {
    if (child) relay_->ChildChanged();
    if (resize || resume) {
      ReadSize();
      relay_->Resized(termCols_, termRows_);
    }
    if (relaying_) {
      // After any stop, one it could not catch (SIGSTOP) too: the outer
      // shell had the terminal meanwhile and put its own modes back.
      if (resume) {
        if (haveTermios) tcsetattr(kIn, TCSADRAIN, &relayTermios_);
        entered = 1;
      }
      if (resume) relay_->Resumed();
      return;
    }
  }
  // Also after a stop the viewer could not see coming (SIGSTOP): the shell
  // had the terminal meanwhile and put its own modes back.
  if (resume) Enter();
  if (resize || resume) Relayout();
}

void RealTerminal::Deliver(const std::vector<TermKey>& keys) {
  for (const TermKey& k : keys) {
    if (k.code == 26 && relay_ == nullptr) {  // Ctrl+Z: suspend like any full-screen program
      raise(SIGTSTP);
      HandleWake();
      continue;
    }
    if (!open_) {
      if (k.code == 27) escPressed_ = true;
      continue;
    }
    // Nothing of the program shows while the terminal is too small, so no
    // key may act unseen; Esc still leaves what the program is doing.
    if (tooSmall_ && k.code != 27) continue;
    if (queued_.size() < kMaxQueuedKeys) queued_.push_back(k);
  }
  DeliverQueued();
}

// Presses queued keys while the BIOS keyboard buffer has room; true when
// any was pressed.
bool RealTerminal::DeliverQueued() {
  bool any = false;
  while (!queued_.empty()) {
    int used = (ReadWord(kBiosSeg, kBdaKbdTail) - ReadWord(kBiosSeg, kBdaKbdHead) + 32) % 32 / 2;
    if (used >= kBiosBufferKeys) break;
    KeyEvent e = KeyEventFor(queued_.front().code);
    e.shiftState |= queued_.front().shifts;
    queued_.pop_front();
    PressKey(e);
    any = true;
  }
  return any;
}

void RealTerminal::ReadKeys() {
  char buf[4096];
  ssize_t n = read(kIn, buf, sizeof buf);
  if (n <= 0) {
    // End of input or an error that will not pass: stop watching, or
    // poll() would report it at once forever.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) inputGone_ = true;
    return;
  }
  std::vector<TermKey> keys;
  std::vector<KeyDecoder::Step> steps;
  std::vector<KeyDecoder::Step>* kept = relaying_ ? &steps : nullptr;
  decoder_.Feed(std::string_view(buf, size_t(n)), keys, kept);
  // A sequence cut off at the end of a read: its rest follows at once. A
  // lone Esc that came with other bytes was typed as Esc.
  while (decoder_.Pending()) {
    if (decoder_.PendingIsLoneEsc() && n > 1) break;
    struct pollfd pfd = {kIn, POLLIN, 0};
    if (poll(&pfd, 1, kEscWaitMs) <= 0 || (pfd.revents & POLLIN) == 0) break;
    n = read(kIn, buf, sizeof buf);
    if (n <= 0) break;
    decoder_.Feed(std::string_view(buf, size_t(n)), keys, kept);
  }
  if (decoder_.Pending()) decoder_.Flush(keys, kept);
  if (relaying_ && relay_ != nullptr) return relay_->Typed(keys, steps);
  Deliver(keys);
}

void RealTerminal::Service(int timeoutMs) {
  if (DeliverQueued()) timeoutMs = 0;  // the program has keys to read: no sleeping
  // A negative descriptor is skipped by poll(), which then only sleeps.
  struct pollfd fds[2 + TerminalRelay::kMaxWatched] = {{inputGone_ ? -1 : kIn, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  const int watched = relay_ != nullptr ? relay_->Watch(fds + 2) : 0;
  int r = poll(fds, nfds_t(2 + watched), timeoutMs);
  if (r <= 0) return;
  if (fds[1].revents & POLLIN) HandleWake();
  if (fds[0].revents & POLLIN) ReadKeys();
  else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) inputGone_ = true;  // nothing more will come
  if (watched > 0 && relay_ != nullptr) relay_->Ready(fds + 2, watched);
}

int RealTerminal::MsToNextTick() const {
  uint64_t elapsed = MonotonicNs() - startNs_;
  uint64_t tick = uint64_t(Wide(elapsed) * kPitHz / (Wide(65536) * 1000000000u));
  auto nextNs = uint64_t((Wide(tick + 1) * 65536u * 1000000000u + kPitHz - 1) / kPitHz);
  uint64_t waitNs = nextNs > elapsed ? nextNs - elapsed : 0;
  return int((waitNs + 999999) / 1000000);
}

void RealTerminal::Idle() {
  Present();
  Service(MsToNextTick());
}

void RealTerminal::FrameFromVideo(TermFrame& f) const {
  uint16_t seg = ReadWord(kBiosSeg, kBdaCrtcBase) == kMonoCrtc ? 0xB000 : 0xB800;
  uint8_t page = ReadByte(kBiosSeg, kBdaActivePage) & 7;
  uint32_t offset = uint32_t(page) * ReadWord(kBiosSeg, kBdaRegenLength);
  f.rows = ModeRows();
  if (offset + uint32_t(f.rows * kTermColumns * 2) > 0x10000) offset = 0;
  const uint8_t* p = MemPtr(seg, uint16_t(offset));
  for (int i = 0; i < f.rows * kTermColumns; ++i) f.cells[size_t(i)] = uint16_t(p[2 * i] | (p[2 * i + 1] << 8));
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

void RealTerminal::EndAsRequested() {
  // A terminal gone without a signal has hung up all the same.
  const int sig = endSignal != 0 ? int(endSignal) : SIGHUP;
  RemoveFileNow();
  RestoreTerminalNow();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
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
  if (pipe(wakePipe) != 0) return false;
  for (int fd : wakePipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  decoder_ = KeyDecoder(caps_.utf8);
  for (const auto& [bytes, key] : terminfoKeys_) decoder_.AddSequence(bytes, key);
  termRows_ = 0;
  ReadSize();

  // A stack overflow leaves no stack for the handler: give it one of its own.
  static char altStack[64 * 1024];
  stack_t ss = {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  endSignal = 0;
  {
    HoldingSignals held;
    for (int sig : kFatalSignals) Catch(sig, OnFatal, SA_RESETHAND | SA_ONSTACK);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Catch(sig, OnFatal, SA_RESETHAND | SA_ONSTACK);
    // No SA_RESTART: a resize or an end request must wake poll().
    for (int sig : kEndSignals) Catch(sig, OnEnd, SA_ONSTACK);
    Catch(SIGWINCH, OnWinch, 0);
    Catch(SIGCONT, OnCont, 0);
    Catch(SIGTSTP, OnTstp, 0);
  }
  static bool atExitDone = false;
  if (!atExitDone) std::atexit(AtExitRestore);
  atExitDone = true;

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
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = [](int) { Wake('X'); };
  sa.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, &oldActions[SIGCHLD]);
}

void RealTerminal::EndRelay() {
  if (relay_ == nullptr) return;
  sigaction(SIGCHLD, &oldActions[SIGCHLD], nullptr);
  relay_ = nullptr;
  relaying_ = false;
}

void RealTerminal::SetRestoreSequence(std::string_view bytes) {
  restoreLen = 0;
  const size_t n = std::min(bytes.size(), sizeof restoreSeq);
  std::memcpy(restoreSeq, bytes.data(), n);
  restoreLen = sig_atomic_t(n);
}

void RealTerminal::Close() {
  if (instance != this) return;
  EndRelay();
  RestoreTerminalNow();
  for (int sig : kFatalSignals) sigaction(sig, &oldActions[sig], nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &oldActions[sig], nullptr);
  // A program ending on request keeps taking the end signals until it is
  // gone: one more (a SIGTERM on the heels of a hang-up) would otherwise
  // kill it after its save, with that signal's status instead of its own.
  if (endSignal == 0)
    for (int sig : kEndSignals) sigaction(sig, &oldActions[sig], nullptr);
  for (int sig : {SIGWINCH, SIGCONT, SIGTSTP}) sigaction(sig, &oldActions[sig], nullptr);
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  haveTermios = 0;
  if (kIn != STDIN_FILENO) close(kIn);
  kIn = STDIN_FILENO;
  open_ = false;
  instance = nullptr;
  for (const auto& [error, bytes] : afterDisplay_) ConsoleWrite(bytes, error);
  afterDisplay_.clear();
}

}  // namespace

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

void GiveTerminalBackNow() { RestoreTerminalNow(); }

void RemoveFileOnAbnormalEnd(const std::string& path) {
  haveRemoveOnEnd = 0;
  if (path.empty() || path.size() >= sizeof removeOnEnd) return;
  std::memcpy(removeOnEnd, path.c_str(), path.size() + 1);
  haveRemoveOnEnd = 1;
}

uint32_t EmsKilobytesFromEnvironment() {
  const char* v = std::getenv("DOCVIEW_EMS_KB");
  if (v == nullptr || *v < '0' || *v > '9') return 0;
  char* end = nullptr;
  const unsigned long kb = std::strtoul(v, &end, 10);
  if (*end != '\0' || kb > kMaxEmsKilobytes) return 0;
  return uint32_t(kb / 16 * 16);
}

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

bool StandardOutputIsTerminal() { return isatty(kOut) != 0; }

bool TerminalPlacesCursor() {
  int err = 0;
  if (setupterm(nullptr, kOut, &err) != 0) return true;  // unknown: taken for xterm
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const bool places = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return places;
}

void UseTerminalColours(bool on) { terminalColoursWanted = on; }

bool KeyboardTerminalAvailable() {
  if (isatty(STDIN_FILENO)) return true;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  const bool ok = isatty(tty) != 0;
  close(tty);
  return ok;
}

}  // namespace docview
