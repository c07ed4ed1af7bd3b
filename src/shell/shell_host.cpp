// The shell host: a pseudo-terminal, libvterm's copy of its screen, and the
// relay loop that is the foreground program of the virtual PC.
#include "shell/shell_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/bios.h"
#include "shell/host_channel.h"
#include "machine/pc.h"
#include "shell/relay_writer.h"
#include "shell/shell_feed.h"
#include "sys/term_glyphs.h"
#include "term/term_keys.h"
#include "term/term_render.h"
#include "term/terminal_private.h"

namespace docview {
namespace {

constexpr size_t kReadBytes = 65536;   // the shell's output taken at once, at most
constexpr size_t kReadPiece = 16384;   // one read of it
// Output the terminal has yet to take, at most: beyond it the relay waits
// (the shell, its terminal full, waits too).
constexpr size_t kQueueLimit = 262144;
// Ticks after a key the kernel took (a hot key) in which a pop-up may come:
// its request lives 18 ticks.
constexpr int kRequestTicks = 20;
constexpr int kHangUpWaitMs = 2000;  // a hung-up shell gets this long to go
constexpr int kDrainQuietMs = 100;

// ---- colours -------------------------------------------------------------------

int NearestPc(uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    const Rgb c = VgaColour(i);
    const long dr = long(c.r) - r, dg = long(c.g) - g, db = long(c.b) - b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// A libvterm colour as one of the 16 PC colours; `fallback` for the default.
int PcColour(const VTermScreen* screen, VTermColor c, int fallback, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return AnsiToPc(c.indexed.idx);
  vterm_screen_convert_color_to_rgb(screen, &c);
  return NearestPc(c.rgb.red, c.rgb.green, c.rgb.blue);
}

void AppendColour(std::string& sgr, const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return;
  const int base = foreground ? 30 : 40;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    const int i = c.indexed.idx;
    if (i < 8) sgr += ";" + std::to_string(base + i);
    else if (i < 16) sgr += ";" + std::to_string(base + 60 + i - 8);
    else sgr += ";" + std::to_string(base + 8) + ";5;" + std::to_string(i);
  } else {
    sgr += ";" + std::to_string(base + 8) + ";2;" + std::to_string(c.rgb.red) + ";" + std::to_string(c.rgb.green) +
           ";" + std::to_string(c.rgb.blue);
  }
}

// The SGR sequence that sets exactly these attributes and colours.
std::string SgrOf(const VTermScreenCellAttrs& a, const VTermColor& fg, const VTermColor& bg) {
  std::string sgr = "\x1b[0";
  if (a.bold) sgr += ";1";
  if (a.italic) sgr += ";3";
  if (a.underline == VTERM_UNDERLINE_DOUBLE) sgr += ";21";
  else if (a.underline) sgr += ";4";
  if (a.blink) sgr += ";5";
  if (a.reverse) sgr += ";7";
  if (a.strike) sgr += ";9";
  AppendColour(sgr, fg, true);
  AppendColour(sgr, bg, false);
  return sgr + "m";
}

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
  bool Press(const TermKey& key, bool keep);
  void Feed(std::string_view bytes);
  void Relay(std::string_view bytes);
  void WriteOut();
  void Out(std::string_view bytes);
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
  void AppendRow(std::string& s, std::string& pen, int row, int from, int columns, const VTermScreenCell* cells) const;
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
  // The bytes of keys typed after the hot key, before its pop-up came up:
  // the keys wait in the BIOS buffer for the viewer, the bytes go to the
  // shell only if the request lapses.
  std::string heldForViewer_;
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
  bool dirty_ = true;         // libvterm's screen changed since video memory was filled
  uint64_t filledAt_ = ~0ull;
  int requestTicks_ = 0;
  uint64_t lastTick_ = 0;
  TermFrame filled_;
  std::array<char, 128> acs_{};  // the terminal's line drawing (AcsMapOf)
  std::string smacs_, rmacs_;    // into it and out, as sent
  std::string_view out_;  // what the video BIOS call writes
  bool writing_ = false;
  std::unique_ptr<RelayWriter> writer_;  // the terminal's, while relaying
};

ShellHost::~ShellHost() {
  writer_.reset();
  SetHostOutput(nullptr, nullptr);
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

int ShellHost::OnTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<ShellHost*>(user);
  switch (prop) {
    case VTERM_PROP_ALTSCREEN: self->altScreen_ = val->boolean != 0; break;
    case VTERM_PROP_CURSORVISIBLE: self->cursorVisible_ = val->boolean != 0; break;
    case VTERM_PROP_MOUSE: self->mouse_ = val->number; break;
    default: return 1;
  }
  self->propsChanged_ = true;
  return 1;
}

bool ShellHost::Start() {
  vt_ = vterm_new(std::max(t_.Rows(), 1), std::max(t_.Columns(), 1));
  if (vt_ == nullptr) return false;
  vterm_set_utf8(vt_, t_.Caps().utf8 ? 1 : 0);
  acs_ = AcsMapOf(t_.Caps());
  smacs_ = CapBytes(t_.Caps().smacs);
  rmacs_ = CapBytes(t_.Caps().rmacs);
  // Answers to the shell's queries are the real terminal's to give.
  vterm_output_set_callback(vt_, [](const char*, size_t, void*) {}, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, OnTermProp, nullptr,
                                                 nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  feed_ = std::make_unique<ShellFeed>(vt_, t_.Caps().utf8);
  // Named in the environment the shell inherits.
  if (answer_ != nullptr) channel_ = HostChannel::Open();
  if (!Spawn()) return false;
  if (channel_ != nullptr) channel_->AnswerSession(int(child_));
  SetHostOutput(OutputThroughBios, this);
  t_.BeginRelay(this);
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

bool ShellHost::Spawn() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  const char* slaveName = ptsname(master_);
  if (slaveName == nullptr) return false;
  const std::string slave = slaveName;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  struct winsize ws = {};
  ws.ws_row = uint16_t(t_.Rows());
  ws.ws_col = uint16_t(t_.Columns());
  const char* shellVar = std::getenv("SHELL");
  const std::string shell = shellVar != nullptr && *shellVar != '\0' ? shellVar : "/bin/sh";
  const std::string name = shell.substr(shell.rfind('/') + 1);
  const struct termios* found = t_.FoundSettings();
  const std::string channel = channel_ != nullptr ? channel_->Name() : "";
  child_ = fork();
  if (child_ < 0) return false;
  if (child_ == 0) {
    setsid();
    const int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(127);
    ioctl(fd, TIOCSCTTY, 0);
    if (found != nullptr) tcsetattr(fd, TCSANOW, found);
    ioctl(fd, TIOCSWINSZ, &ws);
    for (int i = 0; i < 3; ++i) dup2(fd, i);
    if (fd > 2) close(fd);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGCHLD, SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM, SIGWINCH})
      signal(sig, SIG_DFL);
    if (!channel.empty()) setenv(kHostChannelVariable, channel.c_str(), 1);
    execl(shell.c_str(), name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return true;
}

void ShellHost::ChildChanged() {
  int st = 0;
  if (!childDone_ && child_ > 0 && waitpid(child_, &st, WNOHANG) == child_) {
    childDone_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 1;
  }
}

int ShellHost::Watch(struct pollfd* fds) const {
  fds[0] = {masterGone_ ? -1 : master_, short(POLLIN | (toShell_.empty() ? 0 : POLLOUT)), 0};
  // Programs in the shell are answered between pop-ups.
  if (channel_ == nullptr || !t_.Relaying() || writing_) return 1;
  fds[1] = {channel_->Descriptor(), POLLIN, 0};
  return 2;
}

void ShellHost::Ready(const struct pollfd* fds, int count) {
  if (fds[0].revents & POLLOUT) FlushToShell();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadShell();
  if (count > 1 && (fds[1].revents & POLLIN) && channel_ != nullptr && answer_ != nullptr) {
    // What the request writes on the console is the asking program's.
    std::string console;
    t_.CaptureConsole(&console);
    channel_->Serve(answer_, console);
    t_.CaptureConsole(nullptr);
  }
}

void ShellHost::ReadShell() {
  if (writing_ || masterGone_) return;  // inside the relay's own write
  // What is there, up to a buffer full, goes to the writer at once: the
  // terminal takes it while the next is read.
  static char buf[kReadBytes];
  size_t got = 0;
  ssize_t n = 0;
  while (got + kReadPiece <= sizeof buf && (n = read(master_, buf + got, kReadPiece)) > 0) got += size_t(n);
  if (got > 0) {
    const std::string_view bytes(buf, got);
    Feed(bytes);
    if (t_.Relaying()) Relay(bytes);
  }
  if (got == 0 && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
    masterGone_ = true;  // no process has the shell's terminal open any more
    ChildChanged();
  }
}

void ShellHost::FlushToShell() {
  while (!toShell_.empty() && !masterGone_) {
    const ssize_t w = write(master_, toShell_.data(), toShell_.size());
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN) toShell_.clear();  // nobody reads it any more
      return;
    }
    toShell_.erase(0, size_t(w));
  }
}

void ShellHost::Feed(std::string_view bytes) {
  // While the viewer is up the terminal does not see the shell's program
  // switch screens: the screen a switch hides is kept for the pop-down.
  bool toAlternate = false;
  size_t at = 0;
  while (!t_.Relaying() && (at = feed_->Stream().FindScreenSwitch(bytes, &toAlternate)) != std::string_view::npos) {
    feed_->Feed(bytes.substr(0, at));
    if (toAlternate != altScreen_) {
      CopyScreen(hidden_);
      hiddenChanged_ = true;
    }
    feed_->Feed(bytes.substr(at, 1));
    bytes.remove_prefix(at + 1);
  }
  feed_->Feed(bytes);
  dirty_ = true;
  if (propsChanged_) UpdateRestoreSequence();
}

// The shell's output to the terminal as BIOS video output.
void ShellHost::Relay(std::string_view bytes) {
  out_ = bytes;
  Registers r;
  r.ax = uint16_t(kHostOutputFunction << 8);
  CallInterrupt(0x10, r);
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
  if (writer_ != nullptr) writer_->Put(bytes);
  else t_.WriteRaw(bytes);
}

bool ShellHost::Press(const TermKey& key, bool keep) {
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
  // The shell reads bytes, not the BIOS buffer: what the BIOS stored goes,
  // unless it is kept for the viewer on its way up.
  if (!keep) WriteWord(kBiosSeg, kBdaKbdHead, ReadWord(kBiosSeg, kBdaKbdTail));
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
    // reaching the shell.
    const bool forViewer = requestTicks_ > 0;
    bool passedOn = true;
    for (size_t i = 0; i < step.keys && k < keys.size(); ++i) passedOn = Press(keys[k++], forViewer) && passedOn;
    if (passedOn) (forViewer ? heldForViewer_ : toShell_) += step.bytes;
  }
  FlushToShell();
}

void ShellHost::Resized(int width, int height) {
  if (width <= 0 || height <= 0) return;
  feed_->CatchUp();
  vterm_set_size(vt_, height, width);
  struct winsize ws = {};
  ws.ws_row = uint16_t(height);
  ws.ws_col = uint16_t(width);
  ioctl(master_, TIOCSWINSZ, &ws);
  dirty_ = true;
  UpdateRestoreSequence();
}

// Video memory as the shell's screen, from its top left corner: the screen
// the pop-up comes up over. The terminal shows it already.
void ShellHost::FillVideo() {
  const uint16_t seg = ReadWord(kBiosSeg, kBdaCrtcBase) == kMonoCrtc ? 0xB000 : 0xB800;
  const uint8_t page = ReadByte(kBiosSeg, kBdaActivePage) & 7;
  uint32_t offset = uint32_t(page) * ReadWord(kBiosSeg, kBdaRegenLength);
  int rows = ReadByte(kBiosSeg, kBdaRowsMinus1) + 1;
  if (rows < kTermMinRows || rows > kTermMaxRows) rows = 25;
  if (offset + uint32_t(rows * kTermColumns * 2) > 0x10000) offset = 0;
  feed_->CatchUp();
  int vtRows = 0, vtCols = 0;
  vterm_get_size(vt_, &vtRows, &vtCols);
  uint8_t* video = MemPtr(seg, uint16_t(offset));
  filled_.rows = rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kTermColumns; ++c) {
      uint8_t ch = ' ', attr = 0x07;
      VTermScreenCell cell;
      if (r < vtRows && c < vtCols && vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell)) {
        const uint32_t cp = cell.chars[0];
        if (cp != 0 && cp != 0xFFFFFFFFu) {
          const int code = UnicodeToCp437(char32_t(cp));
          ch = code > 0 ? uint8_t(code) : uint8_t('?');
        }
        int fg = PcColour(screen_, cell.fg, 7, true);
        int bg = PcColour(screen_, cell.bg, 0, false);
        if (cell.attrs.bold && fg < 8) fg |= 8;
        if (cell.attrs.reverse) std::swap(fg, bg);
        attr = uint8_t(bg << 4 | fg);
      }
      video[2 * (r * kTermColumns + c)] = ch;
      video[2 * (r * kTermColumns + c) + 1] = attr;
      filled_.At(r, c) = uint16_t(ch | attr << 8);
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  const int row = std::clamp(cursor.row, 0, rows - 1), col = std::clamp(cursor.col, 0, kTermColumns - 1);
  WriteWord(kBiosSeg, uint16_t(kBdaCursorPos + 2 * page), uint16_t(row << 8 | col));
  filled_.cursorRow = row;
  filled_.cursorColumn = col;
  dirty_ = false;
  filledAt_ = DeliveredTicks();
}

void ShellHost::PopupBegins() {
  if (!t_.Relaying()) return;
  t_.SetRelaying(false);
  heldForViewer_.clear();  // the viewer reads those keys from the BIOS buffer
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
    CallInterrupt(0x28, r);
  }
  const uint64_t tick = DeliveredTicks();
  if (tick != lastTick_ && requestTicks_ > 0) requestTicks_ = std::max(0, requestTicks_ - int(tick - lastTick_));
  lastTick_ = tick;
  if (requestTicks_ == 0 && t_.Relaying() && !heldForViewer_.empty()) {
    // No viewer came (its document could not be opened): the keys kept
    // for it are the shell's after all.
    WriteWord(kBiosSeg, kBdaKbdHead, ReadWord(kBiosSeg, kBdaKbdTail));
    toShell_ += heldForViewer_;
    heldForViewer_.clear();
    FlushToShell();
  }
  if (!t_.Relaying()) {
    requestTicks_ = 0;
    t_.SetRelaying(true);
    Repaint();
  }
}

std::string ShellHost::ModeRestore() const {
  std::string s;
  switch (mouse_) {
    case VTERM_PROP_MOUSE_CLICK: s += "\x1b[?1000h"; break;
    case VTERM_PROP_MOUSE_DRAG: s += "\x1b[?1002h"; break;
    case VTERM_PROP_MOUSE_MOVE: s += "\x1b[?1003h"; break;
    default: break;
  }
  return s;
}

// Row `row` of libvterm's screen, `columns` cells (blanks past its edge).
void ShellHost::ReadRow(int row, int columns, VTermScreenCell* cells) const {
  for (int c = 0; c < columns; ++c) {
    VTermScreenCell& cell = cells[c];
    if (!vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell)) {
      cell = VTermScreenCell{};
      cell.width = 1;
      cell.fg.type = VTERM_COLOR_DEFAULT_FG;
      cell.bg.type = VTERM_COLOR_DEFAULT_BG;
    }
  }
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
      // goes back through the terminal's own, else as ASCII look-alikes.
      const char letter = cp < 0x80 ? 0 : UnicodeToAcs(cp);
      const char drawn = acs_[size_t(uint8_t(letter))];
      if ((drawn != 0) != lineDrawing) s += lineDrawing ? rmacs_ : smacs_;
      lineDrawing = drawn != 0;
      s += drawn != 0 ? drawn : cp < 0x100 ? char(cp) : letter != 0 ? AcsToAscii(letter) : '?';
    }
    if (cell.width > 1) c += cell.width - 1;
  }
  if (lineDrawing) s += rmacs_;
  if (last + 1 < columns) {
    if (pen != "\x1b[0m") s += pen = "\x1b[0m";
    s += "\x1b[K";
  }
}

void ShellHost::CopyScreen(ScreenCopy& copy) const {
  feed_->CatchUp();
  vterm_get_size(vt_, &copy.rows, &copy.columns);
  copy.cells.resize(size_t(copy.rows) * size_t(copy.columns));
  for (int r = 0; r < copy.rows; ++r) ReadRow(r, copy.columns, &copy.cells[size_t(r) * size_t(copy.columns)]);
  vterm_state_get_cursorpos(state_, &copy.cursor);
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
      std::copy_n(&copy->cells[size_t(r) * size_t(copy->columns)], std::min(copy->columns, columns), cells.begin());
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
  if (!caps.csr.empty()) s += "\x1b" "7" + CapBytes(caps.csr, 0, std::max(t_.Rows() - 1, 0)) + "\x1b" "8";
  s += "\x1b[?25h";
  if (mouse_ != VTERM_PROP_MOUSE_NONE) s += "\x1b[?1003l\x1b[?1002l\x1b[?1000l";
  if (altScreen_) s += "\x1b[?1049l";
  t_.SetRestoreSequence(s);
}

void ShellHost::HangUp() {
  if (child_ <= 0 || childDone_) return;
  kill(child_, SIGHUP);
  if (master_ >= 0) close(master_);
  master_ = -1;
  masterGone_ = true;
  for (int waited = 0; waited < kHangUpWaitMs && !childDone_; waited += 10) {
    usleep(10000);
    ChildChanged();
  }
  if (!childDone_) {
    kill(child_, SIGKILL);
    int st = 0;
    waitpid(child_, &st, 0);
    childDone_ = true;
    status_ = 128 + SIGKILL;
  }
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

}  // namespace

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
    relay.EndRelay();  // the halt of a failed swap: the terminal is given back by its owner
    throw;
  }
}

}  // namespace docview
