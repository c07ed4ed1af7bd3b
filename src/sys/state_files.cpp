// Small state files over POSIX files (see state_files.h).
#include "sys/state_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "sys/whole_io.h"

namespace docview {

namespace {

// How long a save waits for a lock another reader holds: one save takes a
// few milliseconds, so only a file someone keeps locked waits this long.
constexpr int kLockTries = 300;
constexpr long kLockPauseNs = 10'000'000;  // 10 ms
constexpr int kHoldTries = 20;             // a file replaced while we waited for it

// What may be replaced: nothing yet, or a regular file this process may
// write (the read-only attribute, no write bit at all, is respected).
bool MayReplace(const std::string& path, struct stat& old, bool& exists) {
  exists = ::lstat(path.c_str(), &old) == 0;
  if (!exists) return errno == ENOENT;
  return S_ISREG(old.st_mode) && (old.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

bool KeepOwnerAndMode(int fd, const struct stat& old) {
  // Only the superuser can give the file back to its owner; anybody else
  // owns the new file, as with any file they write.
  const bool sameOwner = old.st_uid == ::geteuid() && old.st_gid == ::getegid();
  if (!sameOwner && ::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) return false;
  // Others lose the right to write it: a state file others may write is
  // not believed, and the save would be lost.
  return ::fchmod(fd, old.st_mode & 0755) == 0;
}

// "DIR/.NAME.XXXXXX" beside "DIR/NAME", for mkostemp.
std::string TemporaryPattern(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".XXXXXX";
}

// The home directory /etc/passwd gives the user, or "". Read here rather
// than through getpwuid: the viewer is linked statically, and glibc's
// lookup would load the name-service libraries of whatever glibc the
// machine has into it.
std::string PasswdHome(uid_t uid) {
  std::FILE* f = std::fopen("/etc/passwd", "re");
  if (f == nullptr) return "";
  const std::string id = std::to_string(uid);
  std::string home;
  char line[4096];
  while (home.empty() && std::fgets(line, sizeof line, f) != nullptr) {
    // name:password:uid:gid:comment:home:shell
    std::string_view rest(line), field[6];
    for (std::string_view& part : field) {
      const size_t colon = rest.find(':');
      part = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (field[2] == id && field[5].starts_with('/')) home = field[5];
  }
  std::fclose(f);
  return home;
}

std::string StateHome() {
  // A relative XDG_STATE_HOME is invalid and ignored, as the XDG rules say.
  const char* xdg = ::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  std::string home;
  const char* env = ::getenv("HOME");
  if (env != nullptr && env[0] == '/') {
    home = env;
  } else {
    home = PasswdHome(::geteuid());
  }
  return home.empty() ? home : home + "/.local/state";
}

void MakeDirectories(const std::string& dir) {
  for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
    ::mkdir(dir.substr(0, at).c_str(), 0700);  // one that exists stays as it is
    if (at == std::string::npos) break;
  }
}

int OpenNoWait(const std::string& path, int flags) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool IsOwnStateFile(std::string_view path) {
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

bool NothingAtName(std::string_view path) {
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) != 0 && errno == ENOENT;
}

bool StateFileReadOnly(std::string_view path) {
  const std::string p(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & 0222) == 0 || ::access(p.c_str(), W_OK) != 0;
}

bool LockOpenFile(int fd) {
  for (int tries = 0; tries < kLockTries; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    const timespec pause = {0, kLockPauseNs};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

void UnlockOpenFile(int fd) { ::flock(fd, LOCK_UN); }

HeldStateFile HoldStateFile(std::string_view path) {
  const std::string p(path);
  for (int tries = 0; tries < kHoldTries; ++tries) {
    HeldStateFile held;
    struct stat at, st;
    if (::lstat(p.c_str(), &at) == 0) {
      if (!S_ISREG(at.st_mode)) return {};
      held.fd = OpenNoWait(p, O_RDONLY);
    } else if (errno == ENOENT) {
      held.fd = OpenNoWait(p, O_RDWR | O_CREAT | O_EXCL);
      held.made = held.fd >= 0;
      if (held.fd < 0 && errno == EEXIST) continue;  // another reader made it first
    }
    if (held.fd < 0) return {};
    const bool locked = LockOpenFile(held.fd);
    // Whoever held it before may have replaced it: then the new file at the
    // name is the one to hold.
    if (::fstat(held.fd, &st) == 0 && S_ISREG(st.st_mode) && ::lstat(p.c_str(), &at) == 0 && SameFile(st, at))
      return held;
    if (locked) UnlockOpenFile(held.fd);
    ::close(held.fd);
  }
  return {};
}

int64_t ReadHeldStateFile(const HeldStateFile& held, void* buf, size_t capacity) {
  if (held.fd < 0 || ::lseek(held.fd, 0, SEEK_SET) != 0) return -1;
  return ReadAll(held.fd, buf, capacity);
}

void ReleaseStateFile(HeldStateFile& held, std::string_view path) {
  if (held.fd < 0) return;
  struct stat st, at;
  const std::string p(path);
  // Taken away only while still locked, so that no reader who waited for it
  // has begun to use it.
  if (held.made && ::fstat(held.fd, &st) == 0 && st.st_size == 0 && ::lstat(p.c_str(), &at) == 0 &&
      SameFile(st, at))
    ::unlink(p.c_str());
  UnlockOpenFile(held.fd);
  ::close(held.fd);
  held = {};
}

int64_t ReadStateFile(std::string_view path, void* buf, size_t capacity) {
  const std::string p(path);
  struct stat st;
  // Looked at before it is opened, so that no device is ever opened here.
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int fd = OpenNoWait(p, O_RDONLY);
  if (fd < 0) return -1;
  const int64_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ReadAll(fd, buf, capacity) : -1;
  ::close(fd);
  return got;
}

bool ReplaceStateFile(std::string_view path, const void* bytes, size_t count) {
  const std::string p(path);
  struct stat old;
  bool exists = false;
  if (p.empty() || !MayReplace(p, old, exists)) return false;
  std::string temp = TemporaryPattern(p);
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600, never through a link
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes, count) && (!exists || KeepOwnerAndMode(fd, old));
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), p.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool MayCreateFilesIn(std::string_view dir) { return ::access(std::string(dir).c_str(), W_OK | X_OK) == 0; }

bool PathFileId(std::string_view path, FileId& id) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return false;
  id = FileIdOf(st);
  return true;
}

std::string FullPath(std::string_view path) {
  char buf[PATH_MAX];
  if (::realpath(std::string(path).c_str(), buf) != nullptr) return buf;
  return std::string(path);
}

std::string ReaderStateDirectory(bool create) {
  std::string home = StateHome();
  if (home.empty()) return home;
  std::string dir = home + "/docview";
  if (create) MakeDirectories(dir);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0)
    return "";
  return dir;
}

}  // namespace docview
