// The shell host: a pseudo-terminal, libvterm's copy of its screen, and the
// relay loop that is the foreground program of the virtual PC.
#include "platform/shell_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/host_channel.h"
#include "platform/pc.h"
#include "platform/term_glyphs.h"
#include "platform/term_keys.h"
#include "platform/term_render.h"
#include "platform/terminal_private.h"

namespace docview {
namespace {

constexpr size_t kReadBytes = 262144;  // the shell's output taken at once, at most
constexpr size_t kReadPiece = 16384;   // one read of it
constexpr size_t kWriteChunk = 16384;  // the terminal is written this much at a time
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

// What libvterm keeps to itself, read from the shell's output as it passes
// the same way its parser reads it: the scroll region (CSI top ; bottom r,
// reset by ESC c and CSI ! p), whether left and right margins were ever
// enabled (CSI ? 69 h), and whether the parser is in its ground state, not
// inside an escape sequence or a control string.
class StreamScanner {
 public:
  void Feed(std::string_view bytes) {
    for (char ch : bytes) Step(uint8_t(ch));
  }
  bool Ground() const { return state_ == State::Ground && !unsure_; }
  int top = 0, bottom = -1;  // 0-based; bottom -1 = the last row
  bool sideMargins = false;

 private:
  enum class State : uint8_t { Ground, Esc, EscIntermediate, Csi, String, StringEsc };
  void Step(uint8_t b) {
    if (b == 0x18 || b == 0x1A) {  // CAN and SUB end any sequence
      state_ = State::Ground;
      return;
    }
    if (state_ == State::Ground) {
      if (b == 0x1B) state_ = State::Esc;
      return;
    }
    if (b == 0x7F) return;  // DEL is ignored inside sequences
    // A byte outside ASCII inside a sequence: where the parser is is not
    // known for sure from here on.
    if (b >= 0x80) unsure_ = true;
    switch (state_) {
      case State::Ground:
        if (b == 0x1B) state_ = State::Esc;
        break;
      case State::Esc:
        if (b == 0x1B || b < 0x20) break;  // another ESC starts again; C0 controls are done on the way
        if (b == '[') {
          state_ = State::Csi;
          params_.clear();
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
          state_ = State::String;
        } else if (b >= 0x20 && b <= 0x2F) {
          state_ = State::EscIntermediate;
        } else {
          if (b == 'c') Reset();
          state_ = State::Ground;
        }
        break;
      case State::EscIntermediate:
        if (b == 0x1B) state_ = State::Esc;
        else if (b >= 0x30) state_ = State::Ground;
        break;
      case State::Csi:
        if (b == 0x1B) {
          state_ = State::Esc;
        } else if (b >= 0x20 && b <= 0x3F) {
          if (params_.size() < 32) params_ += char(b);
        } else if (b >= 0x40) {
          Final(char(b));
          state_ = State::Ground;
        }
        break;
      case State::String:
        if (b == 0x07) state_ = State::Ground;
        else if (b == 0x1B) state_ = State::StringEsc;
        break;
      case State::StringEsc:
        state_ = b == '\\' ? State::Ground : State::Esc;
        if (state_ == State::Esc) Step(b);
        break;
    }
  }
  void Reset() {
    top = 0;
    bottom = -1;
  }
  void Final(char f) {
    if (f == 'r' && params_.find_first_not_of("0123456789;") == std::string::npos) {
      const size_t semi = params_.find(';');
      const int t = std::atoi(params_.substr(0, semi).c_str());
      const int bot = semi == std::string::npos ? 0 : std::atoi(params_.substr(semi + 1).c_str());
      top = t > 0 ? t - 1 : 0;
      bottom = bot > 0 ? bot - 1 : -1;
    } else if (f == 'p' && params_ == "!") {
      Reset();
    } else if (f == 'h' && !params_.empty() && params_[0] == '?' &&
               (";" + params_.substr(1) + ";").find(";69;") != std::string::npos) {
      sideMargins = true;
    }
  }
  State state_ = State::Ground;
  bool unsure_ = false;
  std::string params_;
};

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
  void ChildChanged() override;

 private:
  static int OnTermProp(VTermProp prop, VTermValue* val, void* user);
  static void OutputThroughBios(void* self) { static_cast<ShellHost*>(self)->WriteOut(); }

  bool Spawn();
  void ReadShell();
  void FlushToShell();
  bool Press(const TermKey& key);
  void Feed(std::string_view bytes);
  void FeedScreen(std::string_view bytes);
  size_t SkipScrolledOff(std::string_view bytes, size_t from) const;
  void Relay(std::string_view bytes);
  void WriteOut();
  void FillVideo();
  void MachineCall(bool timer);
  void Repaint();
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
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  StreamScanner region_;
  bool lineStart_ = false;  // what libvterm was fed last ended with CR LF
  char lastFed_ = 0;
  bool altScreen_ = false, cursorVisible_ = true;
  int mouse_ = VTERM_PROP_MOUSE_NONE;
  bool propsChanged_ = false;
  bool terminalAlt_ = false;  // what the terminal shows during a pop-up
  bool dirty_ = true;         // libvterm's screen changed since video memory was filled
  uint64_t filledAt_ = ~0ull;
  int requestTicks_ = 0;
  uint64_t lastTick_ = 0;
  TermFrame filled_;
  std::string_view out_;  // what the video BIOS call writes
  bool writing_ = false;
};

ShellHost::~ShellHost() {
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
  // Answers to the shell's queries are the real terminal's to give.
  vterm_output_set_callback(vt_, [](const char*, size_t, void*) {}, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, OnTermProp, nullptr,
                                                 nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // Named in the environment the shell inherits.
  if (answer_ != nullptr) channel_ = HostChannel::Open();
  if (!Spawn()) return false;
  if (channel_ != nullptr) channel_->AnswerSession(int(child_));
  SetHostOutput(OutputThroughBios, this);
  t_.BeginRelay(this);
  // A fresh screen, which libvterm and the terminal both know, with the
  // lines the install left for it (the host cannot know what the terminal
  // showed before).
  const std::string start = "\x1b[H\x1b[2J" + t_.TakeHeldConsole();
  Feed(start);
  t_.WriteRaw(start);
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
  // What is there, up to a buffer full: the terminal is written in large
  // pieces, not a piece for each of the pseudo-terminal's small ones.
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

void ShellHost::FeedScreen(std::string_view bytes) {
  if (bytes.empty()) return;
  vterm_input_write(vt_, bytes.data(), bytes.size());
  region_.Feed(bytes);
  lineStart_ = bytes.back() == '\n' && (bytes.size() > 1 ? bytes[bytes.size() - 2] : lastFed_) == '\r';
  lastFed_ = bytes.back();
}

// Lines of plain text that scroll off the whole screen leave nothing on it:
// libvterm is spared all but the last rows + 1 of a run of them (a flood,
// `cat` of a large file), which is where its time goes (every line feed
// moves its whole screen). Only where that is exact: the run starts at a
// line start with the parser in its ground state and the cursor on the
// bottom row of a screen that scrolls whole (no region, no side margins);
// each line is printable ASCII no wider than the screen, ended by CR LF.
// The terminal gets every byte all the same.
size_t ShellHost::SkipScrolledOff(std::string_view bytes, size_t from) const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  if (!t_.Caps().utf8 || !lineStart_ || !region_.Ground() || region_.sideMargins || region_.top != 0 ||
      (region_.bottom >= 0 && region_.bottom != rows - 1))
    return from;
  std::vector<size_t> starts;  // of the last rows + 1 lines
  size_t count = 0, i = from;
  while (i < bytes.size()) {
    size_t j = i;
    while (j < bytes.size() && j - i <= size_t(cols) && bytes[j] >= 0x20 && bytes[j] <= 0x7E) ++j;
    if (j - i > size_t(cols) || j + 1 >= bytes.size() || bytes[j] != '\r' || bytes[j + 1] != '\n') break;
    starts.push_back(i);
    if (starts.size() > size_t(rows) + 1) starts.erase(starts.begin());
    ++count;
    i = j + 2;
  }
  if (count < size_t(rows) + 2) return from;
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (cursor.row != rows - 1 || cursor.col != 0) return from;
  return starts.front();
}

void ShellHost::Feed(std::string_view bytes) {
  // Up to the first line start, then past what would scroll off, the rest.
  size_t head = 0;
  if (!lineStart_) {
    const size_t crlf = bytes.find("\r\n");
    head = crlf == std::string_view::npos ? bytes.size() : crlf + 2;
  }
  FeedScreen(bytes.substr(0, head));
  const size_t from = head < bytes.size() ? SkipScrolledOff(bytes, head) : head;
  FeedScreen(bytes.substr(from));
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

void ShellHost::WriteOut() {
  writing_ = true;
  while (!out_.empty()) {
    const size_t n = std::min(out_.size(), kWriteChunk);
    t_.WriteRaw(out_.substr(0, n));
    out_.remove_prefix(n);
    // The machine runs on while the terminal takes a flood: the timer
    // ticks (with the BIOS busy) and the keyboard interrupts come in.
    if (host_.ElapsedTicks() != DeliveredTicks()) {
      SyncClock();
      t_.Wait(0);
    }
  }
  writing_ = false;
}

bool ShellHost::Press(const TermKey& key) {
  KeyEvent e = KeyEventFor(key.code);
  e.shiftState = uint8_t(e.shiftState | key.shifts);
  const uint64_t before = KeysReachingBios();
  PressKey(e);
  // The shell reads bytes, not the BIOS buffer: what the BIOS stored goes.
  WriteWord(kBiosSeg, kBdaKbdHead, ReadWord(kBiosSeg, kBdaKbdTail));
  WriteByte(kBiosSeg, kBdaShiftState, 0);
  const bool passedOn = KeysReachingBios() != before;
  if (!passedOn) requestTicks_ = kRequestTicks;
  return passedOn;
}

void ShellHost::Typed(const std::vector<TermKey>& keys, const std::vector<KeyDecoder::Step>& steps) {
  size_t k = 0;
  for (const KeyDecoder::Step& step : steps) {
    bool passedOn = true;
    for (size_t i = 0; i < step.keys && k < keys.size(); ++i) passedOn = Press(keys[k++]) && passedOn;
    if (passedOn) toShell_ += step.bytes;
  }
  FlushToShell();
}

void ShellHost::Resized(int width, int height) {
  if (width <= 0 || height <= 0) return;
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
  terminalAlt_ = altScreen_;
  // The viewer's keys are keys: no mouse reports while it is up.
  std::string s = "\x1b[0m" + CapBytes(t_.Caps().rmacs);
  if (mouse_ != VTERM_PROP_MOUSE_NONE) s += "\x1b[?1003l\x1b[?1002l\x1b[?1000l";
  t_.WriteRaw(s);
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

// The terminal as libvterm has it: every cell of the screen, then the
// scroll region, the cursor, its visibility and the pen the shell left.
void ShellHost::Repaint() {
  const TermCaps& caps = t_.Caps();
  std::string s = "\x1b[0m" + CapBytes(caps.rmacs);
  if (altScreen_ != terminalAlt_) s += altScreen_ ? "\x1b[?1049h" : "\x1b[?1049l";
  terminalAlt_ = altScreen_;
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  rows = std::min(rows, t_.Rows());
  cols = std::min(cols, t_.Columns());
  if (!caps.csr.empty()) s += CapBytes(caps.csr, 0, t_.Rows() - 1);
  std::string pen = "\x1b[0m";
  for (int r = 0; r < rows; ++r) {
    s += CapBytes(caps.cup, r, 0);
    // The cells up to the last one that is not a plain blank.
    int last = -1;
    std::vector<VTermScreenCell> cells(static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell& cell = cells[size_t(c)];
      if (!vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell)) {
        cell = VTermScreenCell{};
        cell.width = 1;
        cell.fg.type = VTERM_COLOR_DEFAULT_FG;
        cell.bg.type = VTERM_COLOR_DEFAULT_BG;
      }
      const bool blank = (cell.chars[0] == 0 || cell.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) &&
                         !cell.attrs.reverse && !cell.attrs.underline && !cell.attrs.strike;
      if (!blank) last = c;
    }
    for (int c = 0; c <= last; ++c) {
      const VTermScreenCell& cell = cells[size_t(c)];
      if (cell.chars[0] == 0xFFFFFFFFu) continue;  // the right half of a wide character
      const std::string want = SgrOf(cell.attrs, cell.fg, cell.bg);
      if (want != pen) s += pen = want;
      if (cell.chars[0] == 0) {
        s += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        if (caps.utf8) AppendUtf8(s, char32_t(cell.chars[i]));
        else s += cell.chars[i] < 256 ? char(cell.chars[i]) : '?';
      }
      if (cell.width > 1) c += cell.width - 1;
    }
    if (last + 1 < cols) {
      if (pen != "\x1b[0m") s += pen = "\x1b[0m";
      s += "\x1b[K";
    }
  }
  if (!caps.csr.empty() && (region_.top != 0 || (region_.bottom >= 0 && region_.bottom < t_.Rows() - 1)))
    s += CapBytes(caps.csr, region_.top, region_.bottom >= 0 ? region_.bottom : t_.Rows() - 1);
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
  t_.WriteRaw(s);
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
