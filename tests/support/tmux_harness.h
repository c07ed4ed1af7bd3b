// Driving a program in a real terminal and reading back what it shows.
//
// TmuxSession starts a command in a private tmux server (its own socket path, no
// configuration file) at a given size, sends keys by tmux name ("F1", "S-F3",
// "C-Left", "M-p", "Escape", "BSpace", "Enter") or as literal text, and
// captures the pane with its colours. ScriptSession does the same for a
// program under a plain `script` pty whose output libvterm interprets (a
// terminal that is not tmux). Both wait by polling the screen, never by fixed
// sleeps. A captured screen is a grid of cells: the character as code page
// 437 (through the same glyph table the renderer uses) and the PC attribute
// the colours stand for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/shell_command.h"

namespace docview {

struct ScreenCell {
  uint8_t ch = ' ';     // code page 437; '?' when the glyph has none
  uint8_t attr = 0x07;  // background * 16 + foreground (bold lifts 0-7 to 8-15)
  char32_t glyph = U' ';
  bool bold = false, underline = false, reverse = false, hidden = false, blink = false;
  bool lineDrawing = false;  // drawn in the terminal's line-drawing set (ch holds its letter)
  bool defaultFg = true, defaultBg = true;
};

struct PaneScreen {
  int rows = 0, columns = 0;
  std::vector<ScreenCell> cells;
  int cursorX = 0, cursorY = 0;  // 0-based
  bool cursorVisible = true;
  bool alternateScreen = false;
  std::string raw;  // what the capture was parsed from

  const ScreenCell& Cell(int row, int column) const;  // 1-based
  std::string Text(int row) const;                    // code page 437 bytes of the whole row
  std::string Trimmed(int row) const;                 // without trailing blanks
  bool Contains(std::string_view text) const;         // some row holds text
  std::string Dump() const;                           // all rows, for failure messages
  bool operator==(const PaneScreen& o) const;
};

// Parses `capture-pane -e -p` output (SGR colours, UTF-8) into cells.
PaneScreen ParseCapture(std::string_view capture, int rows, int columns);
// Reads a PC attribute back from a colour; used by both sessions.
uint8_t AttrFromColours(int fgPc, int bgPc, bool bold);

using ScreenPredicate = std::function<bool(const PaneScreen&)>;

class TmuxSession {
 public:
  // Runs `command` (a shell command line) with the environment additions
  // `env` ("NAME=value"; LANG=C.UTF-8 unless given) in a width x height pane.
  TmuxSession(const std::string& command, int width, int height, const std::vector<std::string>& env = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool Started() const { return started_; }
  // Key names separated by blanks, as tmux send-keys takes them.
  void SendKeys(std::string_view names);
  void SendLiteral(std::string_view text);
  // Several sends in one tmux command list, in order: each is send-keys'
  // arguments ({"Down", "F5"} key names, {"-l", "text"} text as typed).
  void SendInOne(const std::vector<std::vector<std::string>>& sends);
  // The same keys to every session at once (as typed in two terminals at
  // the same moment): all the tmux clients start before any is waited for.
  static void SendKeysTogether(const std::vector<TmuxSession*>& sessions, std::string_view names);
  void Resize(int width, int height);

  PaneScreen Capture();
  // Captures until `pred` holds (true) or `timeoutMs` passes (false).
  bool WaitFor(const ScreenPredicate& pred, int timeoutMs = 5000);
  // Captures until two captures in a row are the same.
  const PaneScreen& WaitStable(int timeoutMs = 5000);
  const PaneScreen& Screen() const { return last_; }
  const ScreenCell& Cell(int row, int column) const { return last_.Cell(row, column); }

  // The pane's process (the shell running `command`), its state after exit.
  int PanePid();
  bool PaneDead();
  int DeadStatus();
  // Runs a tmux command on this session's server; returns its output.
  std::string Tmux(std::vector<std::string> args);
  // The terminal device of the pane (/dev/pts/N).
  std::string PaneTty();

 private:
  std::string socket_;
  bool started_ = false;
  int width_, height_;
  PaneScreen last_;
};

// A program whose terminal output libvterm interprets: the common part of
// ScriptSession and PtySession.
class VtSession {
 public:
  VtSession(const VtSession&) = delete;
  VtSession& operator=(const VtSession&) = delete;

  bool Started() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  void SendBytes(std::string_view bytes);
  bool WaitFor(const ScreenPredicate& pred, int timeoutMs = 5000);
  const PaneScreen& WaitStable(int timeoutMs = 5000);
  // Waits until the program has written nothing for `quietMs` (longer than
  // any pause inside one of its pictures, such as the phases of a flash).
  const PaneScreen& WaitQuiet(int quietMs = 250, int timeoutMs = 5000);
  const PaneScreen& Screen() const { return last_; }
  const ScreenCell& Cell(int row, int column) const { return last_.Cell(row, column); }
  // Everything the program wrote to its terminal so far.
  const std::string& Received() const { return received_; }
  // Waits for the program to end; its exit status (128 + n when signal n
  // ended it), or -1.
  int Wait(int timeoutMs = 5000);

 protected:
  VtSession(int width, int height);
  ~VtSession();
  bool Pump(int timeoutMs);  // true when output came
  void Snapshot();
  void SetSize(int width, int height);
  struct Vt;
  Vt* vt_ = nullptr;
  int pid_ = -1, in_ = -1, out_ = -1;
  int width_, height_;
  PaneScreen last_;
  std::string received_;
};

class ScriptSession : public VtSession {
 public:
  // Runs `command` under `script` in a width x height pty with `env` added.
  ScriptSession(const std::string& command, int width, int height, const std::vector<std::string>& env = {});
};

// A program on a pseudo-terminal of the test's own: the size can change
// (the program gets SIGWINCH) and the terminal can hang up. The command
// runs in a session of its own, with the terminal as its controlling one.
class PtySession : public VtSession {
 public:
  PtySession(const std::string& command, int width, int height, const std::vector<std::string>& env = {});
  void Resize(int width, int height);
  // Closes the terminal's master side: the kernel hangs the terminal up.
  void HangUp();
  // Writes to the terminal from outside the program, as another program's
  // stray output would.
  void Stray(std::string_view bytes);

 private:
  std::string slaveName_;
};

}  // namespace docview
