// The shell host's channel: a Unix socket in a private directory.
#include "shell/host_channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace docview {
namespace {

constexpr int kRequestWaitMs = 2000;  // a request comes with its connection
// A host answers between two of its ticks; one that says nothing within a
// second (its viewer is up, or it is no host at all) is taken for none.
constexpr int kAnswerWaitMs = 1000;
constexpr size_t kMaxRequest = 8192;   // "R", a path and a command tail
constexpr size_t kMaxReply = 1024;     // an exit code and a console line or two
constexpr size_t kMaxReplyDigits = 3;  // an exit code, 0 to 255
constexpr char kDirectoryPrefix[] = "docview-host-";
constexpr char kSocketName[] = "channel";

bool FillAddress(const std::string& path, sockaddr_un& a) {
  if (path.empty() || path.size() >= sizeof a.sun_path) return false;
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads one line, without its newline, within `waitMs` in all: false on a
// timeout, and for a line longer than `maxLine` (a peer that trickles bytes
// is held to the same time as one that says nothing).
bool ReadLine(int fd, std::string& line, int waitMs, size_t maxLine) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(waitMs);
  char c;
  while (line.size() < maxLine) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
  return false;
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

// Whether a byte of the console text may reach the terminal: the
// program's lines are text, so no control character but the line ends and
// the tab passes (no escape sequence, no C1 control of an 8-bit terminal).
bool ConsoleTextByte(uint8_t c) {
  return c == '\r' || c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0));
}

// The user's own directory that no one else may enter, not reached through
// a link: where a channel may be.
bool OwnPrivateDirectory(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0700;
}

bool OwnSocket(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

bool PeerIsOwnUser(int fd) {
  struct ucred peer = {};
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof peer &&
         peer.uid == geteuid();
}

// Connects to the socket at `a`: 0, or the errno.
int ConnectTo(int fd, const sockaddr_un& a) {
  return connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

// Removes the directories of this user's hosts that were killed (their
// socket refuses a connection, or was never made): a SIGKILL leaves them.
// Anything not exactly as a host makes it stays.
void RemoveStaleDirectories(const std::string& base) {
  DIR* d = opendir(base.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d))
    if (std::strncmp(e->d_name, kDirectoryPrefix, sizeof kDirectoryPrefix - 1) == 0)
      names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : names) {
    std::string dir = base;
    dir += "/" + name;
    if (!OwnPrivateDirectory(dir)) continue;
    const std::string path = dir + "/" + kSocketName;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) rmdir(dir.c_str());  // fails unless empty
      continue;
    }
    sockaddr_un a;
    if (!OwnSocket(path) || !FillAddress(path, a)) continue;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // A live host takes the connection, reads no request and closes it.
    const bool gone = ConnectTo(fd, a) == ECONNREFUSED;
    close(fd);
    if (gone && unlink(path.c_str()) == 0) rmdir(dir.c_str());
  }
}

}  // namespace

std::optional<std::string> WireToConsole(std::string_view wire) {
  if (wire.size() % 2 != 0) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < wire.size(); i += 2) {
    const int hi = HexDigit(wire[i]), lo = HexDigit(wire[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const uint8_t c = uint8_t(hi * 16 + lo);
    if (ConsoleTextByte(c)) text += char(c);
  }
  return text;
}

std::optional<HostAnswer> ParseHostReply(std::string_view line) {
  const size_t tab = line.find('\t');
  const std::string_view reply = line.substr(0, tab);
  if (reply.empty() || reply.size() > kMaxReplyDigits) return std::nullopt;
  int value = 0;
  for (char c : reply) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return std::nullopt;
  std::optional<std::string> console =
      tab == std::string_view::npos ? std::string() : WireToConsole(line.substr(tab + 1));
  if (!console) return std::nullopt;
  return HostAnswer{std::to_string(value), std::move(*console)};
}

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
  if (name == nullptr || *name != '/' || !FillAddress(name, a)) return std::nullopt;
  // The host is checked as it checks its callers: a socket of the user's
  // own in a directory only the user may enter, and at its other end a
  // process of the same user. Another user's socket is not asked (it would
  // learn the document's path), and its answers never count.
  const std::string path = name;
  if (!OwnPrivateDirectory(path.substr(0, path.rfind('/'))) || !OwnSocket(path)) return std::nullopt;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<HostAnswer> answer;
  // A name left behind by a host that is gone refuses the connection.
  if (ConnectTo(fd, a) == 0 && PeerIsOwnUser(fd)) {
    WriteAll(fd, std::string(request) + "\n");
    std::string line;
    if (ReadLine(fd, line, kAnswerWaitMs, kMaxReply)) answer = ParseHostReply(line);
  }
  close(fd);
  return answer;
}

std::unique_ptr<HostChannel> HostChannel::OpenIn(const std::string& base) {
  RemoveStaleDirectories(base);
  std::string pattern = base + "/" + kDirectoryPrefix + "XXXXXX";
  // mkdtemp makes the directory 0700: no other user reaches the socket.
  if (mkdtemp(pattern.data()) == nullptr) return nullptr;
  std::unique_ptr<HostChannel> c(new HostChannel());
  c->dir_ = pattern;
  c->path_ = pattern + "/" + kSocketName;
  sockaddr_un a;
  c->listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (c->listening_ < 0 || !FillAddress(c->path_, a) ||
      bind(c->listening_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      listen(c->listening_, 8) != 0)
    return nullptr;  // the destructor takes the directory away again
  return c;
}

std::unique_ptr<HostChannel> HostChannel::Open() {
  // The runtime directory, else TMPDIR, else /tmp. A runtime directory that
  // is named but gone (a login session ended under a terminal multiplexer
  // that lives on, `su` keeping the other user's) or too deep for a socket's
  // name leaves the channel to the next.
  const char* const bases[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp"};
  for (const char* base : bases) {
    if (base == nullptr || *base != '/') continue;
    std::unique_ptr<HostChannel> c = OpenIn(base);
    if (!c) continue;
    // The host's own runs are answered by its own machine, not by a host it
    // may itself run inside: the name is for the shell's environment alone.
    unsetenv(kHostChannelVariable);
    return c;
  }
  return nullptr;
}

HostChannel::~HostChannel() {
  if (listening_ >= 0) close(listening_);
  if (!path_.empty()) unlink(path_.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
}

bool AnswerOneRequest(int fd, HostRequestHandler handler, const std::string& console) {
  std::string line;
  if (!ReadLine(fd, line, kRequestWaitMs, kMaxRequest)) return false;
  const std::string reply = handler(line);
  WriteAll(fd, reply + "\t" + ConsoleToWire(console) + "\n");
  return true;
}

void HostChannel::Serve(HostRequestHandler handler, const std::string& console) {
  const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  struct ucred peer = {};
  socklen_t len = sizeof peer;
  // Only the user's own processes in the shell's session are answered;
  // any other is sent away without a word.
  const bool ours = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid() &&
                    session_ > 0 && getsid(peer.pid) == session_;
  if (ours) AnswerOneRequest(fd, handler, console);
  close(fd);
}

}  // namespace docview
