// The real-terminal harness: tmux and script sessions, capture parsing.
#include "support/tmux_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sys/term_glyphs.h"
#include "term/term_render.h"

namespace docview {
namespace {

// The pause between two looks at a session; the waits for a stable screen use two or three times
// as much.
constexpr int kPollMs = 10;

// Starts argv with its standard streams on /dev/null; its pid.
pid_t StartQuietly(const std::vector<std::string>& argv) {
  // Returns without waiting, so the caller has to reap the child. The result is -1 when fork
  // fails.
  const pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(devnull, fd);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers copied
    // from the test process, which exit would run and write a second time.
    _exit(127);
  }
  return pid;
}

// Runs argv and returns its standard output.
std::string RunCommand(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent's copy of the write end must go before the loop: while it is open, read would wait
  // forever instead of reporting the end.
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  // The output is drained before waitpid, since a child with more to say than the pipe holds would
  // block in its write and not exit. An interrupted read is tried again.
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

// Only an exact match with one of the sixteen palette entries counts. The -2 for anything else
// stays apart from -1, the terminal's default colour.
int PcFromRgb(int r, int g, int b) {
  for (int i = 0; i < 16; ++i) {
    Rgb v = VgaColour(i);
    if (v.r == r && v.g == g && v.b == b) return i;
  }
  return -2;  // a colour outside the PC palette
}

// What a tester's own environment may hold that changes what the programs
// show or where they turn: a reader's settings (no colours, another
// character set, the terminal's colours and terminfo), docview's own (the
// printers, expanded memory, the channel to a resident copy whose shell the
// tests were started from). A session starts without them, with the UTF-8
// locale; the session's own additions come after.
// clang-format off
constexpr const char* kTestersVariables[] = {
    "NO_COLOR", "COLORTERM", "TERMINFO", "TERMINFO_DIRS",
    "LC_CTYPE", "LC_MESSAGES", "LC_COLLATE", "LC_NUMERIC",
    "DOCVIEW_EMS_KB", "DOCVIEW_LPT1", "DOCVIEW_LPT2", "DOCVIEW_LPT3",
    "DOCVIEW_HOST_CHANNEL", "DOCVIEW_PROGRAM_PATH"};
// clang-format on

std::string EnvPrefix(const std::vector<std::string>& env) {
  // The removals come first, then the locale, then the caller's settings, so a caller can bring
  // back a removed variable or choose another LANG. The result ends in a blank, and the command is
  // appended directly.
  std::string s = "env";
  for (const char* name : kTestersVariables) s += std::string(" -u ") + name;
  s += " LANG=C.UTF-8 LC_ALL= ";
  for (const auto& e : env) s += ShellQuote(e) + " ";
  return s;
}

// The pen of an SGR stream.
struct Pen {
  int fg = -1, bg = -1;  // PC colour, -1 default
  bool bold = false, underline = false, reverse = false, hidden = false, blink = false;

  // Splits the parameters at semicolons or colons and applies them from left to right, on top of
  // what the pen already holds. A missing number counts as 0, so an empty list is a reset, while
  // "1;31" sets bold and then the foreground AnsiToPc(1). Codes not listed here are passed over.
  void Apply(std::string_view params) {
    std::vector<int> p;
    int v = 0;
    bool any = false;
    for (char c : params) {
      if (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        any = true;
      } else if (c == ';' || c == ':') {
        p.push_back(any ? v : 0);
        v = 0;
        any = false;
      }
    }
    p.push_back(any ? v : 0);
    for (size_t i = 0; i < p.size(); ++i) {
      int x = p[i];
      if (x == 0)
        *this = Pen{};
      else if (x == 1)
        bold = true;
      else if (x == 4)
        underline = true;
      else if (x == 5)
        blink = true;
      else if (x == 7)
        reverse = true;
      else if (x == 8)
        hidden = true;
      else if (x == 22)
        bold = false;
      else if (x == 24)
        underline = false;
      else if (x == 25)
        blink = false;
      else if (x == 27)
        reverse = false;
      else if (x == 28)
        hidden = false;
      else if (x >= 30 && x <= 37)
        fg = AnsiToPc(x - 30);
      else if (x >= 90 && x <= 97)
        fg = AnsiToPc(x - 90 + 8);
      else if (x >= 40 && x <= 47)
        bg = AnsiToPc(x - 40);
      else if (x >= 100 && x <= 107)
        bg = AnsiToPc(x - 100 + 8);
      else if (x == 39)
        fg = -1;
      else if (x == 49)
        bg = -1;
      else if (x == 38 || x == 48) {
        // Extended colours bring operands, which must be skipped or they would be read as
        // attributes. In "38;5;4" the 5 selects an indexed colour and 4 is the index; i moves on
        // by two, so the 5 does not switch blinking on. Indexes from 16 up become -2, and the form
        // with 2 takes red, green and blue.
        int colour = -2;
        if (i + 2 < p.size() && p[i + 1] == 5) {
          colour = p[i + 2] < 16 ? AnsiToPc(p[i + 2]) : -2;
          i += 2;
        } else if (i + 4 < p.size() && p[i + 1] == 2) {
          colour = PcFromRgb(p[i + 2], p[i + 3], p[i + 4]);
          i += 4;
        }
        (x == 38 ? fg : bg) = colour;
      }
    }
  }
};

// Keeps the character twice: the glyph as it came, and ch as its code page 437 byte, '?' when it
// has none. A colour of -2 does not count as default in the flags, although the attribute byte
// shows it like one.
ScreenCell MakeCell(char32_t glyph, const Pen& pen) {
  ScreenCell c;
  c.glyph = glyph;
  c.ch = Cp437ByteFor(glyph).value_or(uint8_t('?'));
  if (c.ch == 255) c.ch = ' ';  // a no-break space reads as a blank
  c.bold = pen.bold;
  c.underline = pen.underline;
  c.reverse = pen.reverse;
  c.hidden = pen.hidden;
  c.blink = pen.blink;
  c.defaultFg = pen.fg == -1;
  c.defaultBg = pen.bg == -1;
  c.attr = AttrFromColours(pen.fg, pen.bg, pen.bold);
  return c;
}

}  // namespace

// Packs the background into the high four bits and the foreground into the low four; negative
// colours fall back to 7 on 0. Foreground 4 on background 1 with bold gives 12 and 1, thus 0x1C,
// and two defaults without bold give 0x07. A foreground that is already bright is left alone.
uint8_t AttrFromColours(int fgPc, int bgPc, bool bold) {
  int fg = fgPc < 0 ? 7 : fgPc & 15;
  int bg = bgPc < 0 ? 0 : bgPc & 15;
  if (bold && fg < 8) fg += 8;  // bright as bold (eight-colour terminals, mono)
  return uint8_t(bg << 4 | fg);
}

// Rows and columns count from 1 here, while cursorX and cursorY count from 0. A place off the
// screen gives a shared blank cell, so callers need no range check of their own.
const ScreenCell& PaneScreen::Cell(int row, int column) const {
  static const ScreenCell blank;
  if (row < 1 || row > rows || column < 1 || column > columns) return blank;
  return cells[size_t((row - 1) * columns + (column - 1))];
}

// One code page 437 byte per column, so a position found in this string plus one is the screen
// column. Dump writes the glyphs as UTF-8 instead, where that does not hold.
std::string PaneScreen::Text(int row) const {
  std::string s;
  for (int c = 1; c <= columns; ++c) s += char(Cell(row, c).ch);
  return s;
}

std::string PaneScreen::Trimmed(int row) const {
  std::string s = Text(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool PaneScreen::Contains(std::string_view text) const {
  for (int r = 1; r <= rows; ++r)
    if (Text(r).find(text) != std::string::npos) return true;
  return false;
}

std::string PaneScreen::Dump() const {
  std::string s;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) AppendUtf8(s, Cell(r, c).glyph);
    s += '\n';
  }
  return s;
}

// The sizes are compared first because the loop indexes both cell arrays with one count. Blinking,
// hidden text and the raw capture do not take part, so screens that differ just there count as
// equal, also for WaitStable.
bool PaneScreen::operator==(const PaneScreen& o) const {
  if (rows != o.rows || columns != o.columns || cursorX != o.cursorX || cursorY != o.cursorY ||
      cursorVisible != o.cursorVisible || alternateScreen != o.alternateScreen)
    return false;
  for (size_t i = 0; i < cells.size(); ++i) {
    const ScreenCell &a = cells[i], &b = o.cells[i];
    if (a.glyph != b.glyph || a.attr != b.attr || a.underline != b.underline || a.reverse != b.reverse ||
        a.lineDrawing != b.lineDrawing)
      return false;
  }
  return true;
}

// Turns the text of capture-pane with its escape sequences into cells. Every cell starts blank, so
// short lines and missing rows need no filling; lines beyond the last row are dropped.
PaneScreen ParseCapture(std::string_view capture, int rows, int columns) {
  PaneScreen s;
  s.rows = rows;
  s.columns = columns;
  s.cells.assign(size_t(rows * columns), ScreenCell{});
  s.raw = std::string(capture);
  Pen pen;
  bool lineDrawing = false;
  int row = 0, col = 0;
  size_t i = 0;
  while (i < capture.size() && row < rows) {
    auto b = uint8_t(capture[i]);
    if (b == 0x1b) {
      // CSI ... final; only SGR matters.
      if (i + 1 < capture.size() && capture[i + 1] == '[') {
        size_t j = i + 2;
        while (j < capture.size() && uint8_t(capture[j]) >= 0x20 && uint8_t(capture[j]) <= 0x3F) ++j;
        // j stands on the final byte, the first one outside 0x20 to 0x3F. For ESC [ 1 ; 3 1 m
        // starting at 0, j is 6, the pen gets the four bytes "1;31" and i goes on at 7.
        if (j < capture.size() && capture[j] == 'm') pen.Apply(capture.substr(i + 2, j - i - 2));
        i = j + 1;
      } else if (i + 1 < capture.size() && (capture[i + 1] == '(' || capture[i + 1] == ')')) {
        // A character set choice has three bytes, such as ESC ( B; skipping two would put the B on
        // the screen as a cell.
        i += 3;
      } else {
        i += 2;
      }
      continue;
    }
    if (b == 0x0e || b == 0x0f) {  // shift out / in: the line-drawing set on or off, no cell
      lineDrawing = b == 0x0e;
      ++i;
      continue;
    }
    if (b == '\n') {
      ++row;
      col = 0;
      // tmux carries the pen over line ends: it sends only changes.
      ++i;
      continue;
    }
    char32_t cp = b;
    size_t len = 1;
    if (b >= 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      len = 2;
    }
    // Each continuation byte adds six bits to those of the lead byte. For E2 94 80 cp starts as 2,
    // becomes 0x94 and then 0x2500. The bound on i + k keeps a sequence cut off at the end from
    // reading past the capture.
    for (size_t k = 1; k < len && i + k < capture.size(); ++k)
      cp = (cp << 6) | (uint8_t(capture[i + k]) & 0x3F);
    i += len;
    // Characters past the right edge are still decoded and counted, but not stored, so they cannot
    // spill into the next row's cells.
    if (col < columns) {
      ScreenCell& cell = s.cells[size_t(row * columns + col)];
      cell = MakeCell(cp, pen);
      cell.lineDrawing = lineDrawing;
    }
    ++col;
  }
  return s;
}

// ---- tmux -----------------------------------------------------------------

TmuxSession::TmuxSession(const std::string& command, int width, int height,
                         const std::vector<std::string>& env)
    : width_(width), height_(height) {
  // The process id keeps test processes that run side by side apart, and the counter the sessions
  // within one process.
  static std::atomic<int> counter{0};
  // A socket path of our own (tmux -S): the server is private and its socket
  // file can be removed afterwards.
  const char* tmp = std::getenv("TMPDIR");
  socket_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvtest-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++) + ".sock";
  std::string shell = EnvPrefix(env) + "/bin/sh -c " + ShellQuote(command);  // whatever PATH `env` sets
  // The options precede new-session in one command list, so they hold from the pane's first
  // moment. Without the status line the pane gets the full height; remain-on-exit keeps the pane
  // of a command that ends at once, with its exit status; exit-empty off keeps the server alive
  // before it has a session.
  Tmux({"start-server",
        ";",
        "set-option",
        "-g",
        "status",
        "off",
        ";",
        "set-option",
        "-g",
        "remain-on-exit",
        "on",
        ";",
        "set-option",
        "-g",
        "exit-empty",
        "off",
        ";",
        "new-session",
        "-d",
        "-x",
        std::to_string(width),
        "-y",
        std::to_string(height),
        shell});
  // A pane id in the answer proves that the server runs and the session exists; when tmux could
  // not start, the answer is empty.
  started_ = !Tmux({"list-panes", "-F", "#{pane_pid}"}).empty();
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  unlink(socket_.c_str());
}

// Each call runs a tmux client of its own against this session's socket and returns what it
// printed. With /dev/null as the configuration, the tester's own tmux settings have no effect.
std::string TmuxSession::Tmux(std::vector<std::string> args) {
  std::vector<std::string> argv = {"tmux", "-u", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

std::string TmuxSession::PaneTty() {
  std::string tty = Tmux({"display-message", "-p", "-t", "0", "#{pane_tty}"});
  // When nothing but line ends came back, find_last_not_of gives npos, npos + 1 wraps to 0, and
  // the whole string is erased.
  tty.erase(tty.find_last_not_of('\n') + 1);
  return tty;
}

// The names are split at blanks and go out as separate arguments, so "Down Enter" is two keys.
// Text that holds blanks of its own belongs in SendLiteral.
void TmuxSession::SendKeys(std::string_view names) {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  std::istringstream in{std::string(names)};
  std::string name;
  while (in >> name) args.push_back(name);
  Tmux(args);
}

// All clients are started before the first is waited for, so the sessions get their keys at nearly
// the same time rather than one after another.
void TmuxSession::SendKeysTogether(const std::vector<TmuxSession*>& sessions, std::string_view names) {
  std::vector<pid_t> clients;
  for (TmuxSession* t : sessions) {
    std::vector<std::string> argv = {"tmux",      "-u",        "-S", t->socket_, "-f",
                                     "/dev/null", "send-keys", "-t", "0"};
    std::istringstream in{std::string(names)};
    std::string name;
    while (in >> name) argv.push_back(name);
    clients.push_back(StartQuietly(argv));
  }
  for (pid_t pid : clients) {
    int status;
    // A failed fork left -1 here, and waitpid(-1) would collect some unrelated child of the test,
    // hence the check of pid.
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void TmuxSession::SendLiteral(std::string_view text) {
  // With -l tmux does not look for key names: "Enter" types five letters.
  Tmux({"send-keys", "-t", "0", "-l", std::string(text)});
}

// Joins the groups into one command list, so a single client delivers them without a process start
// in between. The groups {"a"} and {"-l", "bc"} become send-keys -t 0 a ; send-keys -t 0 -l bc. An
// empty list sends nothing.
void TmuxSession::SendInOne(const std::vector<std::vector<std::string>>& sends) {
  std::vector<std::string> args;
  for (const std::vector<std::string>& send : sends) {
    if (!args.empty()) args.emplace_back(";");
    args.insert(args.end(), {"send-keys", "-t", "0"});
    args.insert(args.end(), send.begin(), send.end());
  }
  if (!args.empty()) Tmux(args);
}

void TmuxSession::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  Tmux({"resize-window", "-t", "0", "-x", std::to_string(width), "-y", std::to_string(height)});
  // tmux resizes its grid at once but the pane's terminal a little later:
  // wait until the program can see the new size, or it would draw for the old.
  std::string tty = Tmux({"display-message", "-p", "-t", "0", "#{pane_tty}"});
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  // O_NOCTTY keeps the pane's terminal from becoming the controlling terminal of the test process.
  int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  struct winsize ws = {};
  while (ioctl(fd, TIOCGWINSZ, &ws) == 0 && (ws.ws_col != width || ws.ws_row != height) &&
         std::chrono::steady_clock::now() < end)
    poll(nullptr, 0, kPollMs);
  close(fd);
}

PaneScreen TmuxSession::Capture() {
  // One tmux command list, so the pane state and its contents are of the same moment.
  std::string out =
      Tmux({"display-message", "-p", "-t", "0",
            "#{pane_width} #{pane_height} #{alternate_on} #{cursor_x} #{cursor_y} #{cursor_flag}", ";",
            "capture-pane", "-p", "-e", "-N", "-t", "0"});
  // The first line is the pane's state and the rest its contents: "80 25 1 0 24 1" means 80 by 25,
  // the alternate screen, and a visible cursor at the left of the last row.
  size_t eol = out.find('\n');
  std::string info = out.substr(0, eol);
  std::string text = eol == std::string::npos ? "" : out.substr(eol + 1);
  // When tmux answers nothing, the extraction leaves these values alone, and the result is a blank
  // screen of the session's own size.
  int w = width_, h = height_, alt = 0, cx = 0, cy = 0, flag = 1;
  std::istringstream(info) >> w >> h >> alt >> cx >> cy >> flag;
  last_ = ParseCapture(text, h, w);
  last_.alternateScreen = alt != 0;
  last_.cursorX = cx;
  last_.cursorY = cy;
  last_.cursorVisible = flag != 0;
  return last_;
}

// The screen is looked at before the clock, so the predicate is tried at least once, even with a
// timeout of 0.
bool TmuxSession::WaitFor(const ScreenPredicate& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred(Capture())) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    poll(nullptr, 0, kPollMs);
  }
}

// Stable means two captures in a row, 20 ms apart, that compare equal. When the time runs out
// first, the newest capture is returned all the same, so the caller has to check what it shows.
const PaneScreen& TmuxSession::WaitStable(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  PaneScreen previous = Capture();
  while (std::chrono::steady_clock::now() < end) {
    poll(nullptr, 0, kPollMs * 2);
    PaneScreen now = Capture();
    if (now == previous) break;
    previous = now;
  }
  return last_;
}

int TmuxSession::PanePid() {
  return std::atoi(Tmux({"display-message", "-p", "-t", "0", "#{pane_pid}"}).c_str());
}
bool TmuxSession::PaneDead() {
  return Tmux({"display-message", "-p", "-t", "0", "#{pane_dead}"}).rfind('1', 0) == 0;
}
// While the pane's program still runs there is no status, and atoi turns the empty answer into 0.
// The result tells something only once PaneDead is true.
int TmuxSession::DeadStatus() {
  return std::atoi(Tmux({"display-message", "-p", "-t", "0", "#{pane_dead_status}"}).c_str());
}

// ---- libvterm sessions: script, and a pty of our own -------------------------

struct VtSession::Vt {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  bool cursorVisible = true;
  bool altScreen = false;
};

VtSession::VtSession(int width, int height) : width_(width), height_(height) {
  vt_ = new Vt;
  vt_->vt = vterm_new(height, width);
  vterm_set_utf8(vt_->vt, 1);
  vt_->screen = vterm_obtain_screen(vt_->vt);
  vt_->callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
    auto* v = static_cast<Vt*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) v->cursorVisible = val->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) v->altScreen = val->boolean;
    return 1;
  };
  // libvterm keeps the pointer to the callbacks instead of copying them, which is why they live in
  // Vt beside the terminal.
  vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, vt_);
  // Without this libvterm has no second buffer, and a program's full screen would overwrite the
  // normal one.
  vterm_screen_enable_altscreen(vt_->screen, 1);
  vterm_screen_reset(vt_->screen, 1);
}

// Closing the input first tells the child that nothing more comes, so it can end by itself. Wait
// gives it two seconds and collects it; after that it is killed and reaped here.
VtSession::~VtSession() {
  if (in_ >= 0) close(in_);
  if (pid_ > 0) {
    if (Wait(2000) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A pty session has one descriptor in both roles, which must not be closed twice.
  if (out_ >= 0 && out_ != in_) close(out_);
  if (vt_) vterm_free(vt_->vt);
  delete vt_;
}

void VtSession::SendBytes(std::string_view bytes) {
  if (in_ >= 0) (void)!write(in_, bytes.data(), bytes.size());
}

void VtSession::SetSize(int width, int height) {
  Pump(0);  // what was written at the old size lands there
  width_ = width;
  height_ = height;
  vterm_set_size(vt_->vt, height, width);
}

// Waits at most timeoutMs for the first bytes and then reads until nothing is left. The loop ends
// because the sessions make out_ non-blocking; on a blocking descriptor the last read would hang.
// The bytes go both to the emulator and, unchanged, to received_.
bool VtSession::Pump(int timeoutMs) {
  struct pollfd p = {out_, POLLIN, 0};
  if (out_ < 0 || poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[65536];
  ssize_t n;
  bool any = false;
  while ((n = read(out_, buf, sizeof buf)) > 0) {
    vterm_input_write(vt_->vt, buf, size_t(n));
    received_.append(buf, size_t(n));
    any = true;
  }
  return any;
}

// Builds the same kind of screen from libvterm's cells as ParseCapture does from tmux's text, so
// the same predicates work on both. It reads just what Pump has already fed in.
void VtSession::Snapshot() {
  PaneScreen s;
  s.rows = height_;
  s.columns = width_;
  s.cells.assign(size_t(width_ * height_), ScreenCell{});
  for (int r = 0; r < height_; ++r) {
    for (int c = 0; c < width_; ++c) {
      VTermScreenCell vc;
      vterm_screen_get_cell(vt_->screen, VTermPos{r, c}, &vc);
      Pen pen;
      auto colour = [](const VTermColor& col) {
        // The default test has to come first, as a default colour also carries an ordinary colour
        // value and would pass for one.
        if (VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&col)) return col.indexed.idx < 16 ? AnsiToPc(col.indexed.idx) : -2;
        return PcFromRgb(col.rgb.red, col.rgb.green, col.rgb.blue);
      };
      pen.fg = colour(vc.fg);
      pen.bg = colour(vc.bg);
      pen.bold = vc.attrs.bold;
      pen.underline = vc.attrs.underline != 0;
      pen.reverse = vc.attrs.reverse;
      pen.blink = vc.attrs.blink;
      s.cells[size_t(r * width_ + c)] = MakeCell(vc.chars[0] ? char32_t(vc.chars[0]) : U' ', pen);
    }
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_->vt), &pos);
  s.cursorX = pos.col;
  s.cursorY = pos.row;
  s.cursorVisible = vt_->cursorVisible;
  s.alternateScreen = vt_->altScreen;
  last_ = std::move(s);
}

bool VtSession::WaitFor(const ScreenPredicate& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Pump(0);
    Snapshot();
    if (pred(last_)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    Pump(kPollMs);
  }
}

// Compares the screens before and after one Pump, which returns as soon as something arrives.
// Output that changes nothing visible therefore ends the wait too; WaitQuiet asks for silence
// instead.
const PaneScreen& VtSession::WaitStable(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Pump(0);
  Snapshot();
  PaneScreen previous = last_;
  while (std::chrono::steady_clock::now() < end) {
    Pump(kPollMs * 3);
    Snapshot();
    if (last_ == previous) break;
    previous = last_;
  }
  return last_;
}

// Any output restarts the quiet period, whether or not it changes the screen. The snapshot is
// taken once, at the end.
const PaneScreen& VtSession::WaitQuiet(int quietMs, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    if (Pump(kPollMs))
      quietSince = std::chrono::steady_clock::now();
    else if (std::chrono::steady_clock::now() - quietSince >= std::chrono::milliseconds(quietMs))
      break;
  }
  Snapshot();
  return last_;
}

// Returns the exit status, 128 plus the signal number for a killed child (SIGKILL, 9, gives 137),
// or -1 on a timeout. The output is pumped meanwhile, since a child blocked on a full terminal
// could not exit.
int VtSession::Wait(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pid_ > 0) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Marks the child as collected, so the destructor does not wait for or kill a process id
      // that may belong to another by then. A second Wait returns -1.
      pid_ = -1;
      Pump(0);
      Snapshot();
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > end) return -1;
    Pump(kPollMs);
  }
  return -1;
}

ScriptSession::ScriptSession(const std::string& command, int width, int height,
                             const std::vector<std::string>& env)
    : VtSession(width, height) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  // script's own input is a pipe with no window size to pass on, so stty sets the size inside the
  // new terminal before the command starts.
  std::string inner = "stty rows " + std::to_string(height) + " cols " + std::to_string(width) + "; exec " +
                      EnvPrefix(env) + "sh -c " + ShellQuote(command);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execlp("script", "script", "-q", "-f", "-e", "-c", inner.c_str(), "/dev/null",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // The write end must not stay open here, or the end of script's output would go unseen.
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
}

PtySession::PtySession(const std::string& command, int width, int height, const std::vector<std::string>& env)
    : VtSession(width, height) {
  struct winsize ws = {};
  ws.ws_row = uint16_t(height);
  ws.ws_col = uint16_t(width);
  int master = -1, slave = -1;
  char name[256] = "";
  if (openpty(&master, &slave, name, nullptr, &ws) != 0) return;
  slaveName_ = name;
  std::string shell = EnvPrefix(env) + "/bin/sh -c " + ShellQuote(command);  // whatever PATH `env` sets
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can take one with TIOCSCTTY; with it
    // the child gets the terminal's signals, such as those for a resize or a hang-up.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    close(master);
    close(slave);
    // exec replaces the shell by env, which in turn becomes the command's shell, so pid_ remains
    // the right process to wait for.
    execl("/bin/sh", "sh", "-c", ("exec " + shell).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  in_ = out_ = master;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Children started later must not inherit the master: with a copy open elsewhere, closing it in
  // HangUp would not hang up the terminal.
  fcntl(master, F_SETFD, FD_CLOEXEC);
}

// The emulator changes size first, so it is ready when the kernel's SIGWINCH makes the program
// draw for the new size.
void PtySession::Resize(int width, int height) {
  SetSize(width, height);
  struct winsize ws = {};
  ws.ws_row = uint16_t(height);
  ws.ws_col = uint16_t(width);
  if (in_ >= 0) ioctl(in_, TIOCSWINSZ, &ws);
}

// Unread output is lost with the master, so it is pumped first. pid_ stays, and Wait can still
// tell how the program took the hang-up.
void PtySession::HangUp() {
  Pump(0);
  if (in_ >= 0) close(in_);
  in_ = out_ = -1;
}

// Writes through the slave side, as another process on the same terminal would, so the bytes reach
// the screen without passing through the program under test.
void PtySession::Stray(std::string_view bytes) {
  int fd = open(slaveName_.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) return;
  (void)!write(fd, bytes.data(), bytes.size());
  close(fd);
}

}  // namespace docview
