// The file the builder writes: checked against what is there and against
// the files the build reads, written under a temporary name beside it and
// renamed into place, so that a failed or interrupted build leaves the old
// file as it was and no temporary file behind.
#include <fcntl.h>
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
  const size_t slash = out.target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : out.target.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  if (!out.existed) out.mode = newMode & 0777;
  // No ending signal may come between creating the file and arming its removal.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (int sig : kEndingSignals) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &previous);
  out.fd = mkstemp(temp.data());
  const int saved = errno;
  if (out.fd >= 0) {
    out.temp = temp;
    ArmSignals(temp);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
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
