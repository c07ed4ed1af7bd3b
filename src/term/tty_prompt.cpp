// The question on the controlling terminal. While the line is read, the
// terminal has echo, line editing and signal keys off (Ctrl+C arrives as a
// key and gives up); a signal from elsewhere (SIGTERM, SIGHUP ...) first
// puts the saved modes back, from plain static storage with tcsetattr(),
// which is async-signal-safe.
#include "term/tty_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "sys/term_glyphs.h"
#include "term/term_keys.h"

namespace docview {
namespace {

constexpr int kEscWaitMs = 25;  // how long a lone Esc waits for the rest of a sequence
constexpr size_t kLongestAnswer = 255;

constexpr int16_t kEnter = 13, kLineFeed = 10, kBackspace = 8, kEsc = 27;
constexpr int16_t kCtrlC = 3, kCtrlD = 4, kCtrlU = 21;

// ---- state shared with signal handlers --------------------------------------
struct termios savedTermios;
volatile sig_atomic_t modesChanged = 0;
volatile sig_atomic_t ttyFd = -1;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction oldActions[sizeof(kEndingSignals) / sizeof(int)];

void PutModesBack() {
  if (!modesChanged) return;
  modesChanged = 0;
  tcsetattr(ttyFd, TCSADRAIN, &savedTermios);
}

void OnEndingSignal(int sig) {
  PutModesBack();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once the handler returns
}

void CatchEndingSignals() {
  struct sigaction act = {};
  act.sa_handler = OnEndingSignal;
  sigemptyset(&act.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &act, &oldActions[i]);
}

void ReleaseEndingSignals() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &oldActions[i], nullptr);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the terminal is gone
    bytes.remove_prefix(size_t(w));
  }
}

// What a key does to the line being typed.
enum class KeyEffect : uint8_t { Typed, Done, GaveUp };

KeyEffect ApplyKey(int16_t code, std::string& text) {
  switch (code) {
    case kEnter:
    case kLineFeed:
      return KeyEffect::Done;
    case kEsc:
    case kCtrlC:
    case kCtrlD:
      return KeyEffect::GaveUp;
    case kBackspace:
      if (!text.empty()) text.pop_back();
      return KeyEffect::Typed;
    case kCtrlU:
      text.clear();
      return KeyEffect::Typed;
    default:
      if (code >= 32 && code <= 255 && text.size() < kLongestAnswer) text.push_back(char(code));
      return KeyEffect::Typed;
  }
}

}  // namespace

std::unique_ptr<TtyPrompt> TtyPrompt::Open() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<TtyPrompt>(new TtyPrompt(fd, TakeLocaleCharset()));
}

void TtyPrompt::Write(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = uint8_t(c);
    if (u < 32) {
      out += c;
    } else if (utf8_) {
      AppendUtf8(out, Cp437ToUnicode(u));
    } else {
      out += Cp437ToAscii(u);
    }
  }
  WriteAll(fd_, out);
}

TtyPrompt::~TtyPrompt() {
  if (quiet_) {
    PutModesBack();
    ReleaseEndingSignals();
  }
  close(fd_);
}

// Echo stays off from the first question to the end, so that nothing typed
// between two questions shows.
bool TtyPrompt::BeQuiet() {
  if (quiet_) return true;
  struct termios modes;
  if (tcgetattr(fd_, &modes) != 0) return false;
  savedTermios = modes;
  ttyFd = fd_;
  CatchEndingSignals();
  modes.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
  modes.c_iflag &= ~tcflag_t(ICRNL | INLCR | IXON);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modesChanged = 1;
  // Flushing drops what was typed ahead: the terminal has echoed it already.
  tcsetattr(fd_, TCSAFLUSH, &modes);
  quiet_ = true;
  return true;
}

std::optional<std::string> TtyPrompt::ReadHiddenLine(std::string_view prompt) {
  if (!BeQuiet()) return std::nullopt;
  Write(prompt);

  KeyDecoder decoder(utf8_);
  std::string text;
  KeyEffect effect = KeyEffect::Typed;
  std::vector<TermKey> keys;
  while (effect == KeyEffect::Typed) {
    keys.clear();
    struct pollfd p = {fd_, POLLIN, 0};
    const int ready = poll(&p, 1, decoder.Pending() ? kEscWaitMs : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      decoder.Flush(keys);  // nothing more came: a lone Esc is the Esc key
    } else {
      char bytes[64];
      const ssize_t n = ready > 0 ? read(fd_, bytes, sizeof bytes) : -1;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        effect = KeyEffect::GaveUp;  // end of input, or the terminal went away
        break;
      }
      decoder.Feed(std::string_view(bytes, size_t(n)), keys);
    }
    for (const TermKey& k : keys) {
      effect = ApplyKey(k.code, text);
      if (effect != KeyEffect::Typed) break;
    }
  }
  WriteAll(fd_, "\r\n");  // Enter was not echoed
  if (effect == KeyEffect::GaveUp) return std::nullopt;
  return text;
}

}  // namespace docview
