// The real terminal's own pieces, shared by its files (terminal-internal).
// RealTerminal is the host; its work is spread by job: terminal.cpp (the
// host: start, the clock, video memory presented, the relay's hand-over,
// the end), term_signals.cpp (the state the signal handlers share, and the
// handlers), term_modes.cpp (termios and what gives the terminal back),
// term_terminfo.cpp (capabilities), term_resize.cpp (the size and the
// too-small box) and term_wait.cpp (the wait for keys and wake-ups).
#pragma once

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/term_keys.h"
#include "term/term_render.h"
#include "term/terminal.h"
#include "term/terminal_private.h"

namespace docview::tty {

__extension__ typedef unsigned __int128 Wide;

// Keys come from standard input, or from the controlling terminal when the
// input is a pipe (`make | ./doc`), as pagers do.
extern int kIn;
constexpr int kOut = STDOUT_FILENO;
constexpr uint64_t kPitHz = 1193182;  // the timer runs at 1193182 / 65536 ticks a second

// ---- state shared with signal handlers (term_signals.cpp) --------------------
extern struct termios savedTermios;
extern struct termios rawTermios;
extern volatile sig_atomic_t haveTermios;
extern volatile sig_atomic_t entered;  // raw mode and alternate screen are on
constexpr size_t kRestoreSeqSize = 512;
extern char restoreSeq[kRestoreSeqSize];
extern volatile sig_atomic_t restoreLen;
extern int wakePipe[2];
extern volatile sig_atomic_t endSignal;  // the end request's signal, 0 = none

// Writes all of it unless the terminal is gone; safe inside a signal handler.
void WriteAllRaw(int fd, const char* p, size_t n);
// Gives the terminal back; safe inside a signal handler.
void RestoreTerminalNow();
// Wakes the main flow's wait: 'W' resize, 'C' resumed, 'E' end request, 'X' child.
void Wake(char why);
// The self-pipe the wakes go through.
bool OpenWakePipe();
void CloseWakePipe();
// Every signal the terminal needs caught (the process's end, resize, job
// control), and what each did before put back.
void CatchSignals();
void ReleaseSignals();
// SIGCHLD while a program is relayed.
void CatchChildSignal();
void ReleaseChildSignal();
// Ends the process as signal `sig` would, the terminal given back first.
[[noreturn]] void EndBySignal(int sig);

// ---- terminfo (term_terminfo.cpp) ------------------------------------------------
// Whether the output terminal's terminfo entry was found (read once).
bool TerminfoLoaded();
// Whether the locale's character set is UTF-8, LC_CTYPE taken from the
// environment (once).
bool LocaleIsUtf8();

// ---- modes (term_modes.cpp) ----------------------------------------------------
// The terminal's settings as found, and the raw ones made from them.
void SaveModes();

// ---- the size (term_resize.cpp) --------------------------------------------------
// The largest text mode a terminal of that many rows shows; 24 at the least,
// so a smaller one is too small for every mode.
int RowsThatFit(int terminalRows);

// ---- the clock (terminal.cpp) ------------------------------------------------------
uint64_t MonotonicNs();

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
  void QueueKeys(const std::vector<TermKey>& keys, const std::vector<KeyDecoder::Step>& steps) override {
    Queue(keys, steps, false);
  }
  std::string TakeUnreadKeys() override;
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
    if (tooSmall_)
      ShowTooSmall(frame.rows, false);
    else
      renderer_.Assume(frame);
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
  // `steps` (as the decoder made them) give each key its bytes; `typed`:
  // straight from the terminal, so the program's state decides (a
  // suspend, a screen too small, the program not open yet).
  void Queue(const std::vector<TermKey>& keys, const std::vector<KeyDecoder::Step>& steps, bool typed);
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
  bool escPressed_ = false;                                 // Esc seen while waiting at start-up
  // Keys that came faster than the program reads them (a paste, one read
  // holding many keys): the BIOS buffer holds 15, the rest wait here and are
  // handed on as it empties, instead of being lost.
  // A key with the bytes the terminal sent for it; what does not fit (a
  // key's own sequence is shorter) is dropped.
  static constexpr size_t kKeyBytes = 32;
  struct QueuedKey {
    TermKey key;
    uint8_t length = 0;
    char bytes[kKeyBytes];
  };
  void Offer(const QueuedKey& q, bool typed);
  std::deque<QueuedKey> queued_;
  // The last keys stored in the BIOS buffer, a ring of as many as it holds
  // (inBiosCount_ stored in all): those the program has not read yet are
  // its last ones.
  static constexpr size_t kInBios = 16;
  QueuedKey inBios_[kInBios];
  size_t inBiosCount_ = 0;
  // The terminal hung up or its input ended: its input is not watched any
  // more, and the program is asked to end.
  bool inputGone_ = false;
  std::vector<std::pair<std::string, TermKey>> terminfoKeys_;
  TerminalRelay* relay_ = nullptr;   // set while a relayed program runs
  std::string* captured_ = nullptr;  // console output of a request served for the relayed program
  bool relaying_ = false;            // ... and the viewer is down
  struct termios relayTermios_ = {};
};

extern RealTerminal* instance;      // the one terminal of the process
extern bool terminalColoursWanted;  // UseTerminalColours

}  // namespace docview::tty
