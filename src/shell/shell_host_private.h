// The shell host's own pieces, shared by its files (shell-internal): the
// host of the relay loop, with its pseudo-terminal, libvterm's copy of the
// shell's screen, video memory filled from it and the terminal repainted
// from it.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <vterm.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host_channel.h"
#include "shell/relay_writer.h"
#include "shell/shell_feed.h"
#include "term/term_keys.h"
#include "term/term_render.h"
#include "term/terminal_private.h"

namespace docview {

constexpr size_t kReadBytes = 65536;  // the shell's output taken at once, at most
constexpr size_t kReadPiece = 16384;  // one read of it
// Output the terminal has yet to take, at most: beyond it the relay waits
// (the shell, its terminal full, waits too).
constexpr size_t kQueueLimit = 262144;
// Ticks after a key the kernel took (a hot key) in which a pop-up may come:
// its request lives 18 ticks.
constexpr int kRequestTicks = 20;
constexpr int kHangUpWaitMs = 2000;  // a hung-up shell gets this long to go
constexpr int kDrainQuietMs = 100;

// The host of one shell run (RunShellHost).
class ShellHost final : public TerminalRelay {
 public:
  ShellHost(RelayTerminal& terminal, TerminalHost& host, HostRequestHandler answer)
      : t_(terminal), host_(host), answer_(answer) {}
  ~ShellHost() override;

  bool Start();
  int Run();

  // ---- TerminalRelay ----
  int Watch(struct pollfd* fds) const override;
  void Ready(const struct pollfd* fds, int count) override;
  void Typed(const std::vector<TermKey>& keys, const std::vector<KeyDecoder::Step>& steps) override;
  void Resized(int width, int height) override;
  void Resumed() override { Repaint(); }
  void PopupBegins() override;
  std::string ScreenAround(int rows) override;
  void ChildChanged() override;

 private:
  static int OnTermProp(VTermProp prop, VTermValue* val, void* user);
  static void OutputThroughBios(void* self) { static_cast<ShellHost*>(self)->WriteOut(); }

  bool Spawn();
  void ReadShell();
  void FlushToShell();
  bool Press(const TermKey& key);
  void Feed(std::string_view bytes);
  void Relay(std::string_view bytes);
  void WriteOut();
  void Out(std::string_view bytes);
  void ShowMachineLines();
  void FillVideo();
  void MachineCall(bool timer);
  void Repaint();
  // A copy of libvterm's screen: its cells row by row and the cursor.
  struct ScreenCopy {
    int rows = 0, columns = 0;
    std::vector<VTermScreenCell> cells;
    VTermPos cursor = {0, 0};
  };
  void ReadRow(int row, int columns, VTermScreenCell* cells) const;
  void AppendRow(std::string& s, std::string& pen, int row, int from, int columns,
                 const VTermScreenCell* cells) const;
  void CopyScreen(ScreenCopy& copy) const;
  void AppendScreen(std::string& s, int frameRows, const ScreenCopy* copy) const;
  std::string ModeRestore() const;
  void UpdateRestoreSequence();
  void HangUp();

  RelayTerminal& t_;
  TerminalHost& host_;
  HostRequestHandler answer_;
  std::unique_ptr<HostChannel> channel_;
  int master_ = -1;
  bool masterGone_ = false;
  pid_t child_ = -1;
  bool childDone_ = false;
  int status_ = 0;
  std::string toShell_;
  // Keys typed after the hot key, before its pop-up came up, wait in the
  // terminal's queue and the BIOS buffer for the viewer: their bytes go to
  // the shell only if the request lapses.
  bool keysForViewer_ = false;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::unique_ptr<ShellFeed> feed_;
  bool altScreen_ = false, cursorVisible_ = true;
  int mouse_ = VTERM_PROP_MOUSE_NONE;
  bool propsChanged_ = false;
  bool terminalAlt_ = false;  // what the terminal shows during a pop-up
  // The screen the shell's program last switched away from while the
  // viewer was up (hiddenChanged_: there was a switch).
  ScreenCopy hidden_;
  bool hiddenChanged_ = false;
  bool dirty_ = true;  // libvterm's screen changed since video memory was filled
  uint64_t filledAt_ = ~0ull;
  int requestTicks_ = 0;
  uint64_t lastTick_ = 0;
  TermFrame filled_;
  std::array<char, 128> acs_{};  // the terminal's line drawing (AcsMapOf)
  std::string smacs_, rmacs_;    // into it and out, as sent
  std::string_view out_;         // what the video BIOS call writes
  bool writing_ = false;
  std::unique_ptr<RelayWriter> writer_;  // the terminal's, while relaying
};

}  // namespace docview
