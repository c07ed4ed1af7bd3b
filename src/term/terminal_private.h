// The terminal as the shell host drives it: between
// pop-ups the terminal relays a program in a pseudo-terminal instead of
// showing video memory, and hands what is typed to the relay with its bytes.
#pragma once

#include <poll.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "term/term_keys.h"
#include "term/term_render.h"
#include "term/terminal.h"

namespace docview {

// The shell host's side (shell_host.cpp).
class TerminalRelay {
 public:
  virtual ~TerminalRelay() = default;
  // The descriptors every wait of the terminal watches besides the keyboard
  // (the pseudo-terminal, the channel), with what for: at most kMaxWatched
  // filled in; and what came of them.
  static constexpr int kMaxWatched = 2;
  virtual int Watch(struct pollfd* fds) const = 0;
  virtual void Ready(const struct pollfd* fds, int count) = 0;
  // While relaying: what the terminal sent, decoded, each step with its bytes.
  virtual void Typed(const std::vector<TermKey>& keys, const std::vector<KeyDecoder::Step>& steps) = 0;
  virtual void Resized(int width, int height) = 0;
  // Back from a stop while relaying: the terminal's contents are unknown.
  virtual void Resumed() = 0;
  // During a pop-up: the bytes that draw the relayed program's screen
  // outside a frame of `rows` rows of 80 columns (right of it and below
  // it), in the ordinary character set, the pen reset.
  virtual std::string ScreenAround(int rows) = 0;
  // A program on the machine wants the display or the keys while the
  // terminal relays: a pop-up has begun.
  virtual void PopupBegins() = 0;
  // A child process changed state (SIGCHLD).
  virtual void ChildChanged() = 0;
};

class RelayTerminal {
 public:
  virtual ~RelayTerminal() = default;
  // Leaves the full-screen display for the relayed program's screen: the
  // normal screen, raw input and output, keys to `relay`.
  virtual void BeginRelay(TerminalRelay* relay) = 0;
  // Stops relaying for good (the terminal is given back by Close).
  virtual void EndRelay() = 0;
  // Relaying (the viewer down) or showing video memory (a pop-up).
  virtual void SetRelaying(bool on) = 0;
  // Keys for the program on the machine, each step with the bytes the
  // terminal sent: they wait for room in the BIOS buffer as typed keys do.
  virtual void QueueKeys(const std::vector<TermKey>& keys, const std::vector<KeyDecoder::Step>& steps) = 0;
  // The bytes of keys typed for the program that it has not read (left in
  // the BIOS buffer, or still waiting for room there), taken out of both:
  // they are the relayed program's after all.
  virtual std::string TakeUnreadKeys() = 0;
  virtual bool Relaying() const = 0;
  // One wait of at most `timeoutMs` for input, wake-ups and the relay's
  // descriptor; handles what came.
  virtual void Wait(int timeoutMs) = 0;
  virtual int MsToNextTick() const = 0;
  virtual void WriteRaw(std::string_view bytes) = 0;
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  virtual const TermCaps& Caps() const = 0;
  // The terminal shows `frame` already (video memory filled from it).
  virtual void AssumeShown(const TermFrame& frame) = 0;
  // The frame of video memory as the display would show it.
  virtual void VideoFrame(TermFrame& frame) const = 0;
  // Console output goes to `into` while it is set (nullptr: as before).
  virtual void CaptureConsole(std::string* into) = 0;
  // Console output held while the full-screen display was up, taken.
  virtual std::string TakeHeldConsole() = 0;
  // What gives the terminal back while relaying (written by the signal
  // handlers too).
  virtual void SetRestoreSequence(std::string_view bytes) = 0;
  // The terminal's settings as the program found them.
  virtual const struct termios* FoundSettings() const = 0;
};

// The relaying side of the machine's terminal.
RelayTerminal& RelayTerminalOf(TerminalHost& terminal);

}  // namespace docview
