// The shell host's channel: a Unix socket in a private directory.
#include "shell/host_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace docview {
namespace {

constexpr int kRequestWaitMs = 2000;  // a request comes with its connection
// The host answers between pop-ups: a question asked while the viewer is
// up waits for its pop-down, as a program on a PC waits for the pop-up.
constexpr int kAnswerWaitMs = 600000;
constexpr size_t kMaxLine = 512;

bool FillAddress(const std::string& path, sockaddr_un& a) {
  if (path.empty() || path.size() >= sizeof a.sun_path) return false;
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads up to a newline (or the end) within `waitMs`; false on a timeout.
bool ReadLine(int fd, std::string& line, int waitMs) {
  char c;
  while (line.size() < kMaxLine) {
    struct pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, waitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
  return true;
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t w = send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s.remove_prefix(size_t(w));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string WireToConsole(std::string_view wire) {
  std::string text;
  for (size_t i = 0; i + 1 < wire.size(); i += 2) {
    const int hi = HexDigit(wire[i]), lo = HexDigit(wire[i + 1]);
    if (hi < 0 || lo < 0) break;
    text += char(hi * 16 + lo);
  }
  return text;
}

}  // namespace

std::string ConsoleToWire(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string wire;
  for (char c : text) {
    wire += kDigits[uint8_t(c) >> 4];
    wire += kDigits[uint8_t(c) & 15];
  }
  return wire;
}

std::optional<HostAnswer> AskHost(std::string_view request) {
  const char* name = std::getenv(kHostChannelVariable);
  sockaddr_un a;
  if (name == nullptr || !FillAddress(name, a)) return std::nullopt;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<HostAnswer> answer;
  // A name left behind by a host that is gone refuses the connection.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    WriteAll(fd, std::string(request) + "\n");
    std::string line;
    if (ReadLine(fd, line, kAnswerWaitMs) && !line.empty()) {
      const size_t tab = line.find('\t');
      answer = HostAnswer{line.substr(0, tab), tab == std::string::npos ? "" : WireToConsole(line.substr(tab + 1))};
    }
  }
  close(fd);
  return answer;
}

std::unique_ptr<HostChannel> HostChannel::Open() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime != nullptr && *runtime == '/' ? runtime : "/tmp";
  std::string pattern = base + "/docview-host-XXXXXX";
  // mkdtemp makes the directory 0700: no other user reaches the socket.
  if (mkdtemp(pattern.data()) == nullptr) return nullptr;
  std::unique_ptr<HostChannel> c(new HostChannel());
  c->dir_ = pattern;
  c->path_ = pattern + "/channel";
  sockaddr_un a;
  c->listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (c->listening_ < 0 || !FillAddress(c->path_, a) ||
      bind(c->listening_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(c->listening_, 8) != 0)
    return nullptr;
  // The host's own runs are answered by its own machine, not by a host it
  // may itself run inside: the name is for the shell's environment alone.
  unsetenv(kHostChannelVariable);
  return c;
}

HostChannel::~HostChannel() {
  if (listening_ >= 0) close(listening_);
  if (!path_.empty()) unlink(path_.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
}

void HostChannel::Serve(HostRequestHandler handler, const std::string& console) {
  const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  struct ucred peer = {};
  socklen_t len = sizeof peer;
  // Only the user's own processes in the shell's session are answered;
  // any other is sent away without a word.
  const bool ours = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid() &&
                    session_ > 0 && getsid(peer.pid) == session_;
  std::string line;
  if (ours && ReadLine(fd, line, kRequestWaitMs)) {
    const std::string reply = handler(line);
    WriteAll(fd, reply + "\t" + ConsoleToWire(console) + "\n");
  }
  close(fd);
}

}  // namespace docview
