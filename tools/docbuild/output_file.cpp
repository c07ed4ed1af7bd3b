// The file the builder writes: checked against what is there and against
// the files the build reads, written as a file without a name in the
// target's directory, given a temporary name beside the target only once
// it is whole and renamed into place, so that a failed, interrupted or
// killed build leaves the old file as it was and no temporary file behind.
// Where the file system cannot make a file without a name, it is written
// under the temporary name from the start, which an ending signal removes.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

// The temporary file a signal that ends the program removes first, as a C
// string the handler may read.
char gPendingTemp[PATH_MAX];
volatile sig_atomic_t gHavePendingTemp = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPreviousActions[std::size(kEndingSignals)];
bool gInstalled[std::size(kEndingSignals)];

extern "C" void RemovePendingTemp(int sig) {
  if (gHavePendingTemp) unlink(gPendingTemp);
  // SA_RESETHAND gave the signal its default action back; once this
  // handler returns, the raised signal ends the program as it would have.
  raise(sig);
}

// A signal the user left ignored (nohup) stays ignored.
void ArmSignals(const std::string& temp) {
  if (temp.size() >= sizeof gPendingTemp) return;
  std::memcpy(gPendingTemp, temp.c_str(), temp.size() + 1);
  gHavePendingTemp = 1;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    gInstalled[i] = false;
    if (sigaction(kEndingSignals[i], nullptr, &gPreviousActions[i]) != 0) continue;
    if (gPreviousActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingTemp;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    gInstalled[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void DisarmSignals() {
  gHavePendingTemp = 0;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (gInstalled[i]) sigaction(kEndingSignals[i], &gPreviousActions[i], nullptr);
    gInstalled[i] = false;
  }
}

const char* KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::string Errno() { return std::strerror(errno); }

FileIdentity IdentityOf(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// The directory of the target and the temporary name's pattern there.
void TemporaryPlace(const OutputFile& out, std::string& dir, std::string& pattern) {
  const size_t slash = out.target.find_last_of('/');
  dir = slash == std::string::npos ? "." : out.target.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
  pattern = dir + "/." + base + ".XXXXXX";
}

// No ending signal may come between naming the file and arming its removal.
struct EndingSignalsBlocked {
  sigset_t previous;
  EndingSignalsBlocked() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : kEndingSignals) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &previous);
  }
  ~EndingSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

// A file without a name in `dir`, which only a link through /proc can
// name later; -1 where the file system or the kernel cannot make one.
int CreateUnnamed(const std::string& dir) {
#ifdef O_TMPFILE
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) == 0) return fd;
  close(fd);
#else
  (void)dir;
#endif
  return -1;
}

// Names the whole unnamed file: a temporary name, as mkstemp makes one,
// that the rename then moves over the target. Returns the error.
std::string NameUnnamed(OutputFile& out, const std::string& pattern) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string proc = "/proc/self/fd/" + std::to_string(out.fd);
  EndingSignalsBlocked blocked;
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = pattern;
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return Errno();
    for (size_t i = 0; i < sizeof random; ++i) name[name.size() - 6 + i] = kLetters[random[i] % 62];
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      out.temp = name;
      ArmSignals(name);
      return "";
    }
    if (errno != EEXIST) return Errno();
  }
  return Errno();
}

}  // namespace

std::string OpenInputFile(const std::string& path, const std::string& role, int& fd,
                          std::vector<InputFile>& inputs) {
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path + ": cannot open: " + Errno();
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    fd = -1;
    return path + ": " + (S_ISDIR(st.st_mode) ? "is a directory, not a file" : "cannot read: " + Errno());
  }
  inputs.push_back({role, path, IdentityOf(st)});
  return "";
}

size_t ReadPiece(int fd, const std::string& path, char* buffer, size_t size, std::string& error) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": cannot read: " + Errno();
      return 0;
    }
    return size_t(n);
  }
}

std::string ReadInputFile(const std::string& path, const std::string& role, std::string& bytes,
                          std::vector<InputFile>& inputs) {
  int fd = -1;
  std::vector<InputFile> opened;
  if (std::string error = OpenInputFile(path, role, fd, opened); !error.empty()) return error;
  bytes.clear();
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(size_t(st.st_size));
  char buf[1 << 16];
  std::string error;
  while (const size_t n = ReadPiece(fd, path, buf, sizeof buf, error)) bytes.append(buf, n);
  close(fd);
  if (!error.empty()) return error;
  inputs.insert(inputs.end(), opened.begin(), opened.end());
  return "";
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return IdentityOf(st);
}

std::string CheckOutput(const std::string& path, const std::vector<InputFile>& inputs, OutputFile& out) {
  out = OutputFile{};
  out.path = out.target = path;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return path + ": " + Errno();
  }
  if (S_ISLNK(st.st_mode)) {
    if (stat(path.c_str(), &st) != 0) {
      return path + ": a symbolic link to nothing (" + Errno() + "); name the file to write itself";
    }
    if (!S_ISREG(st.st_mode)) {
      return path + ": leads to " + KindOfFile(st.st_mode) + "; OUTPUT must be a new name or a regular file";
    }
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return path + ": " + Errno();
    out.target = resolved;
  } else if (!S_ISREG(st.st_mode)) {
    return path + ": is " + KindOfFile(st.st_mode) +
           ", not a regular file; OUTPUT must be a new name or a regular file";
  }
  for (const InputFile& input : inputs) {
    if (IdentityOf(st) == input.id) {
      return path + ": is " + input.role + (input.path == path ? "" : " (" + input.path + ")") +
             "; writing it would destroy it";
    }
  }
  out.existed = true;
  out.mode = unsigned(st.st_mode & 0777);
  out.uid = unsigned(st.st_uid);
  out.gid = unsigned(st.st_gid);
  return "";
}

std::string CreateTemporary(OutputFile& out, unsigned newMode) {
  std::string dir, temp;
  TemporaryPlace(out, dir, temp);
  if (!out.existed) out.mode = newMode & 0777;
  out.unnamed = false;
  if (out.allowUnnamed && (out.fd = CreateUnnamed(dir)) >= 0) {
    out.unnamed = true;
    return "";
  }
  int saved = 0;
  {
    EndingSignalsBlocked blocked;
    out.fd = mkstemp(temp.data());
    saved = errno;
    if (out.fd >= 0) {
      out.temp = temp;
      ArmSignals(temp);
    }
  }
  if (out.fd < 0) return out.path + ": cannot create a file in " + dir + ": " + std::strerror(saved);
  return "";
}

std::string WriteOutput(OutputFile& out, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(out.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out.path + ": cannot write: " + Errno();
    done += size_t(n);
  }
  return "";
}

// A rebuild keeps the file's owner where the system lets it: root may give
// the file to anyone, a user only to a group of their own.
std::string CommitOutput(OutputFile& out, std::vector<std::string>& notes) {
  auto fail = [&out](const std::string& what) {
    std::string error = out.path + ": " + what + ": " + Errno();
    AbandonOutput(out);
    return error;
  };
  struct stat st {};
  if (fstat(out.fd, &st) != 0) return fail("cannot write");
  if (out.existed && (st.st_uid != uid_t(out.uid) || st.st_gid != gid_t(out.gid))) {
    if (fchown(out.fd, uid_t(out.uid), gid_t(out.gid)) != 0) {
      const bool groupKept = fchown(out.fd, uid_t(-1), gid_t(out.gid)) == 0;
      notes.push_back(out.path + ": now owned by you, not by user " + std::to_string(out.uid) +
                      (groupKept ? "" : " and group " + std::to_string(out.gid)) +
                      " (only root can keep another user's file theirs)");
    }
  }
  // The permission bits only; never set-id bits on a file of new content.
  if (fchmod(out.fd, mode_t(out.mode & 0777)) != 0) return fail("cannot set the mode");
  if (fsync(out.fd) != 0) return fail("cannot write");
  if (out.unnamed) {
    std::string dir, pattern;
    TemporaryPlace(out, dir, pattern);
    if (std::string error = NameUnnamed(out, pattern); !error.empty()) {
      AbandonOutput(out);
      return out.path + ": cannot name the file in " + dir + ": " + error;
    }
  }
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) return fail("cannot write");
  if (rename(out.temp.c_str(), out.target.c_str()) != 0) return fail("cannot rename into place");
  DisarmSignals();
  out.temp.clear();
  return "";
}

void AbandonOutput(OutputFile& out) {
  if (out.fd >= 0) close(out.fd);
  out.fd = -1;
  if (!out.temp.empty()) unlink(out.temp.c_str());
  out.temp.clear();
  DisarmSignals();
}

}  // namespace docview
