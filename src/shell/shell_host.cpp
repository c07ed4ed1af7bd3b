// The shell host's relay loop, the foreground program of the virtual PC:
// the shell's output through the video BIOS, what is typed through the
// keyboard interrupt, DOS's idle interrupt and the timer between waits, and
// the hand-over of the terminal to a pop-up and back. Its pieces:
// shell_pty.cpp, shell_screen.cpp, shell_video.cpp, shell_repaint.cpp.
#include "shell/shell_host.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "machine/bios.h"
#include "machine/pc.h"
#include "shell/shell_host_private.h"
#include "term/term_render.h"

namespace docview {

ShellHost::~ShellHost() {
  writer_.reset();
  SetHostOutput(nullptr, nullptr);
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

bool ShellHost::Start() {
  vt_ = vterm_new(std::max(t_.Rows(), 1), std::max(t_.Columns(), 1));
  if (vt_ == nullptr) return false;
  // The terminal decodes the shell's bytes as UTF-8 whatever the locale
  // says: so does its copy here, lest 80h..9Fh inside a character be taken
  // as C1 controls (90h opens a control string that swallows the rest).
  vterm_set_utf8(vt_, 1);
  acs_ = AcsMapOf(t_.Caps());
  smacs_ = CapBytes(t_.Caps().smacs);
  rmacs_ = CapBytes(t_.Caps().rmacs);
  // Answers to the shell's queries are the real terminal's to give.
  vterm_output_set_callback(
      vt_, [](const char*, size_t, void*) {}, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, OnTermProp,
                                                 nullptr, nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  feed_ = std::make_unique<ShellFeed>(vt_, true);
  // Named in the environment the shell inherits.
  if (answer_ != nullptr) channel_ = HostChannel::Open();
  if (!Spawn()) return false;
  if (channel_ != nullptr) channel_->AnswerSession(int(child_));
  SetHostOutput(OutputThroughBios, this);
  t_.BeginRelay(this);
  // Keys typed while the install ran are the shell's.
  toShell_ = t_.TakeUnreadKeys();
  writer_ = std::make_unique<RelayWriter>(STDOUT_FILENO);
  // A fresh screen, which libvterm and the terminal both know, with the
  // lines the install left for it (the host cannot know what the terminal
  // showed before).
  const std::string start = "\x1b[H\x1b[2J" + t_.TakeHeldConsole();
  Feed(start);
  Out(start);
  UpdateRestoreSequence();
  return true;
}

// The shell's output to the terminal as BIOS video output.
void ShellHost::Relay(std::string_view bytes) {
  out_ = bytes;
  Registers r;
  r.ax = uint16_t(kHostOutputFunction << 8);
  CallInterrupt(kVideoInterrupt, r);
}

// Handed to the writer thread; the call lasts while the terminal has more
// than kQueueLimit still to take.
void ShellHost::WriteOut() {
  writing_ = true;
  Out(out_);
  out_ = {};
  while (!writer_->WaitBelow(kQueueLimit, t_.MsToNextTick()) || host_.ElapsedTicks() != DeliveredTicks()) {
    // The machine runs on while the terminal takes a flood: the timer
    // ticks (with the BIOS busy) and the keyboard interrupts come in.
    if (host_.ElapsedTicks() != DeliveredTicks()) {
      SyncClock();
      t_.Wait(0);
    }
  }
  writing_ = false;
}

// Everything the host writes while relaying goes through the writer, in
// order.
void ShellHost::Out(std::string_view bytes) {
  if (writer_ != nullptr)
    writer_->Put(bytes);
  else
    t_.WriteRaw(bytes);
}

bool ShellHost::Press(const TermKey& key) {
  KeyEvent e = KeyEventFor(key.code);
  e.shiftState = uint8_t(e.shiftState | key.shifts);
  const uint16_t start = ReadWord(kBiosSeg, kBdaKbdTail);
  const uint64_t before = KeysReachingBios();
  PressKey(e);
  bool passedOn = KeysReachingBios() != before;
  if (passedOn && key.also != 0) {
    // The same bytes with the shift keys other terminals mean by them: a
    // hot key under those is taken (and the first press stored nothing);
    // else the second press stores nothing.
    const uint16_t tail = ReadWord(kBiosSeg, kBdaKbdTail);
    KeyEvent other = KeyEventFor(key.code);
    other.shiftState = key.also;
    const uint64_t again = KeysReachingBios();
    PressKey(other);
    passedOn = KeysReachingBios() != again;
    WriteWord(kBiosSeg, kBdaKbdTail, passedOn ? tail : start);
  }
  // The shell reads bytes, not the BIOS buffer: what the BIOS stored goes.
  WriteWord(kBiosSeg, kBdaKbdHead, ReadWord(kBiosSeg, kBdaKbdTail));
  WriteByte(kBiosSeg, kBdaShiftState, 0);
  if (!passedOn) requestTicks_ = kRequestTicks;
  return passedOn;
}

void ShellHost::Typed(const std::vector<TermKey>& keys, const std::vector<KeyDecoder::Step>& steps) {
  size_t k = 0;
  for (const KeyDecoder::Step& step : steps) {
    // What is typed after the hot key is for the viewer it called, as on
    // DOS, where the keys wait in the BIOS buffer until it is up: PgDn
    // pressed right after the hot key turns the viewer's page instead of
    // reaching the shell. They wait in the terminal's queue with their
    // bytes for room in the buffer; what the viewer does not read goes to
    // the shell.
    if (requestTicks_ > 0) {
      const size_t n = std::min(step.keys, keys.size() - k);
      t_.QueueKeys(std::vector<TermKey>(keys.begin() + long(k), keys.begin() + long(k + n)), {step});
      k += n;
      keysForViewer_ = true;
      continue;
    }
    bool passedOn = true;
    for (size_t i = 0; i < step.keys && k < keys.size(); ++i) passedOn = Press(keys[k++]) && passedOn;
    if (passedOn) toShell_ += step.bytes;
  }
  FlushToShell();
}

void ShellHost::PopupBegins() {
  if (!t_.Relaying()) return;
  t_.SetRelaying(false);
  keysForViewer_ = false;  // the viewer reads those keys from the BIOS buffer
  terminalAlt_ = altScreen_;
  hiddenChanged_ = false;
  // The viewer's keys are keys: no mouse reports while it is up.
  std::string s = "\x1b[0m" + CapBytes(t_.Caps().rmacs);
  if (mouse_ != VTERM_PROP_MOUSE_NONE) s += "\x1b[?1003l\x1b[?1002l\x1b[?1000l";
  Out(s);
  // The viewer writes the terminal itself: what the relay has yet to write
  // goes first.
  writer_->Drain();
  t_.AssumeShown(filled_);
}

// A call into the machine that may serve a pop-up (the DOS idle interrupt,
// or the timer's ticks): video memory holds the shell's screen first, and
// a pop-up over it ends with the shell's screen back on the terminal.
void ShellHost::MachineCall(bool timer) {
  const bool tickDue = host_.ElapsedTicks() != DeliveredTicks();
  if (dirty_ && ((timer && tickDue) || (!timer && requestTicks_ > 0))) FillVideo();
  if (timer) {
    SyncClock();
  } else {
    Registers r;
    CallInterrupt(kDosIdleInterrupt, r);
  }
  const uint64_t tick = DeliveredTicks();
  if (tick != lastTick_ && requestTicks_ > 0)
    requestTicks_ = std::max(0, requestTicks_ - int(tick - lastTick_));
  lastTick_ = tick;
  if (requestTicks_ == 0 && t_.Relaying() && keysForViewer_) {
    // No viewer came (its document could not be opened): the keys kept
    // for it are the shell's after all.
    keysForViewer_ = false;
    toShell_ += t_.TakeUnreadKeys();
    FlushToShell();
  }
  if (!t_.Relaying()) {
    requestTicks_ = 0;
    t_.SetRelaying(true);
    Repaint();
    // What the viewer left unread (typed on after its Esc) is the shell's,
    // as on DOS, where it stays in the BIOS buffer for the program below.
    toShell_ += t_.TakeUnreadKeys();
    FlushToShell();
  }
  ShowMachineLines();
}

// A line the machine wrote on its console meanwhile (the kernel's, when a
// pop-up's swapping failed) shows where the shell writes, on a line of its
// own, as a background job's does.
void ShellHost::ShowMachineLines() {
  if (!t_.Relaying()) return;
  std::string lines = t_.TakeHeldConsole();
  if (lines.empty()) return;
  VTermPos at = {0, 0};
  vterm_state_get_cursorpos(state_, &at);
  if (at.col > 0) lines.insert(0, "\r\n");
  Feed(lines);
  Out(lines);
}

int ShellHost::Run() {
  while (!childDone_) {
    if (host_.EndRequested()) {
      HangUp();
      break;
    }
    // The foreground program waits for input: DOS idles.
    MachineCall(false);
    t_.Wait(t_.MsToNextTick());
    MachineCall(true);
    if (masterGone_) ChildChanged();
  }
  // What the shell wrote last: the pseudo-terminal passes it on a moment
  // after the writer has gone, and ends with a hang-up once nobody has it
  // open (a background job that still has it may keep writing: the drain
  // stops when it has been quiet a while).
  while (!masterGone_ && master_ >= 0) {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, kDrainQuietMs) <= 0) break;
    if ((p.revents & POLLIN) == 0) break;
    ReadShell();
  }
  writer_.reset();
  t_.EndRelay();
  return status_;
}

int RunShellHost(TerminalHost& terminal, HostRequestHandler answer) {
  RelayTerminal& relay = RelayTerminalOf(terminal);
  ShellHost host(relay, terminal, answer);
  try {
    if (!host.Start()) {
      relay.EndRelay();
      return 127;
    }
    return host.Run();
  } catch (...) {
    relay.EndRelay();  // the terminal is given back by its owner
    throw;
  }
}

}  // namespace docview
