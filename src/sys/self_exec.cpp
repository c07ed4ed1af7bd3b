// Running the program from a copy of its image (see self_exec.h); the
// hand-over itself is in self_exec_entry.cpp.
#include "sys/self_exec.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/self_exec_entry.h"
#include "sys/whole_io.h"

extern char** environ;

namespace docview {

std::string RunningExecutablePath() {
  // Found once a process: every reset of the machine asks (a start resets it
  // four times), and each answer walks /proc and every directory of the
  // path. A program renamed while it runs keeps the path it started with.
  static const std::string path = [] {
    // The kernel's name is absolute and free of links already (realpath
    // would look up every directory of it again); it is the file's while it
    // still names the file (not once it was deleted or moved away).
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string link(buf, size_t(n));
    struct stat named, running;
    if (::stat(link.c_str(), &named) != 0 || ::stat("/proc/self/exe", &running) != 0 ||
        named.st_dev != running.st_dev || named.st_ino != running.st_ino)
      return std::string();
    return link;
  }();
  return path;
}

uint64_t ProgramImageLength(std::string_view path) {
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t n = self_exec::ImageLength(fd);
  ::close(fd);
  return n;
}

bool RunningFromCopy() { return self_exec::RunningCopy() != self_exec::CopyKind::None; }

void RunFromCopy(char** argv) { self_exec::HandOver(argv, environ, ::getauxval(AT_SECURE) == 0); }

int OpenUserCopy(int fd) { return self_exec::PerUserCopy(fd, environ); }

namespace {

// A variable the parent set for its copy alone, taken out of the
// environment so that programs the viewer starts do not inherit it.
std::string TakeVariable(const char* name) {
  const char* value = ::getenv(name);
  std::string taken = value != nullptr && RunningFromCopy() ? value : "";
  ::unsetenv(name);
  return taken;
}

}  // namespace

std::string TakeProgramPathFromEnvironment() { return TakeVariable(kProgramPathVariable); }

std::string TakeStateIdentityFromEnvironment() { return TakeVariable(kStateIdentityVariable); }

int AwaitDocument(std::string& identity) {
  const std::string named = TakeVariable(kDocumentReadyVariable);
  if (named.empty() || named.size() > 9 || named.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int fd = std::stoi(named);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;  // no pipe of the builder's
  char buf[4097];
  const int64_t n = ReadAll(fd, buf, sizeof buf);  // to the end of the word
  ::close(fd);
  if (n <= 0) return -1;
  const std::string word(buf, size_t(n));
  if (word[0] != 0) return uint8_t(word[0]);
  identity = word.substr(1);
  return 0;
}

}  // namespace docview
