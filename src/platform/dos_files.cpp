// DOS-like file service over POSIX files.
//
// DOS handles are indices into a small table of host descriptors, numbered
// from 5 as DOS numbers the first file a program opens (0 to 4 are the
// standard devices). Host errors are turned into the DOS error codes the
// viewer inspects. The DOS read-only attribute is a file without any write
// permission bit: such a file refuses opening for writing even for the
// superuser, as DOS refuses it for everybody.
//
// An open file is reopened through its /proc name rather than its path, so
// that writing reaches the file that was read even when its name has since
// been given to another file.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/bios.h"
#include "platform/pc.h"

namespace docview {

namespace {

constexpr int kFirstHandle = 5;
constexpr int kMaxHandles = 40;
constexpr int kErrSeek = 25;

int lastError = kErrNone;
int hostFd[kMaxHandles] = {};  // 0 = free slot, else descriptor + 1
uint64_t readCalls = 0;

int ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpen;
    case EBADF:
      return kErrInvalidHandle;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
      return kErrAccessDenied;
    default:
      return kErrAccessDenied;
  }
}

int Fail(int code) {
  lastError = code;
  return -1;
}

// Host descriptor of a DOS handle, or -1 (with the error set).
int FdOf(int handle) {
  int i = handle - kFirstHandle;
  if (i < 0 || i >= kMaxHandles || hostFd[i] == 0) return Fail(kErrInvalidHandle);
  return hostFd[i] - 1;
}

int AdoptFd(int fd) {
  for (int i = 0; i < kMaxHandles; ++i) {
    if (hostFd[i] == 0) {
      hostFd[i] = fd + 1;
      lastError = kErrNone;
      return i + kFirstHandle;
    }
  }
  ::close(fd);
  return Fail(kErrTooManyOpen);
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

int HostFlags(OpenMode mode) {
  return mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
}

// Opening this name opens the very file under fd, whatever its path is now.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A program starting from the file keeps it busy for the moment it takes
// to load its copy in memory; a reopen for writing waits that long at most.
constexpr int kBusyTries = 50;
constexpr long kBusyPauseNs = 2'000'000;

}  // namespace

int LastError() { return lastError; }
void SetLastError(int code) { lastError = code; }
uint64_t DosReadCount() { return readCalls; }

int DosOpen(std::string_view path, OpenMode mode) {
  std::string p(path);
  const int flags = HostFlags(mode);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Fail(kErrAccessDenied);
  if (mode != OpenMode::Read && IsReadOnly(st)) return Fail(kErrAccessDenied);
  int fd;
  do fd = ::open(p.c_str(), flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(ErrorFromErrno(errno));
  return AdoptFd(fd);
}

int DosCreate(std::string_view path) {
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnly(st))) return Fail(kErrAccessDenied);
  int fd;
  do fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(ErrorFromErrno(errno));
  return AdoptFd(fd);
}

int32_t DosRead(int handle, void* buf, int32_t count) {
  int fd = FdOf(handle);
  if (fd < 0) return -1;
  if (count < 0) return Fail(kErrReadFault);
  ++readCalls;
  // A program busy reading its file still sees the keys that come meanwhile.
  LetHardwareRun();
  int32_t done = 0;
  auto* out = static_cast<uint8_t*>(buf);
  while (done < count) {
    ssize_t n = ::read(fd, out + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(kErrReadFault);
    if (n == 0) break;
    done += int32_t(n);
  }
  lastError = kErrNone;
  return done;
}

int32_t DosWrite(int handle, const void* buf, int32_t count) {
  int fd = FdOf(handle);
  if (fd < 0) return -1;
  if (count < 0) return Fail(kErrWriteFault);
  int32_t done = 0;
  auto* in = static_cast<const uint8_t*>(buf);
  while (done < count) {
    ssize_t n = ::write(fd, in + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(kErrWriteFault);
    done += int32_t(n);
  }
  lastError = kErrNone;
  return done;
}

int64_t DosSeek(int handle, int64_t offset, SeekFrom from) {
  int fd = FdOf(handle);
  if (fd < 0) return -1;
  int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(fd, off_t(offset), whence);
  if (at < 0) return Fail(kErrSeek);
  lastError = kErrNone;
  return int64_t(at);
}

int64_t DosFileLength(int handle) {
  int fd = FdOf(handle);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(ErrorFromErrno(errno));
  lastError = kErrNone;
  return int64_t(st.st_size);
}

bool DosClose(int handle) {
  int fd = FdOf(handle);
  if (fd < 0) return false;
  hostFd[handle - kFirstHandle] = 0;
  ::close(fd);
  lastError = kErrNone;
  return true;
}

bool DosDelete(std::string_view path) {
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnly(st)))
    return Fail(kErrAccessDenied), false;
  if (::unlink(p.c_str()) != 0) return Fail(ErrorFromErrno(errno)), false;
  lastError = kErrNone;
  return true;
}

bool DosFindFirst(std::string_view path) {
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Fail(kErrFileNotFound), false;
  lastError = kErrNone;
  return true;
}

int DosDuplicateHandle(int handle) {
  int fd = FdOf(handle);
  if (fd < 0) return -1;
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Fail(ErrorFromErrno(errno));
  return AdoptFd(copy);
}

bool DosHandleId(int handle, FileId& id) {
  const int fd = FdOf(handle);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(ErrorFromErrno(errno)), false;
  id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  lastError = kErrNone;
  return true;
}

bool DosMayWrite(int handle) {
  const int fd = FdOf(handle);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IsReadOnly(st)) return Fail(kErrAccessDenied), false;
  // Busy only while some program starts from it: that passes.
  if (::access(ProcName(fd).c_str(), W_OK) != 0 && errno != ETXTBSY) return Fail(ErrorFromErrno(errno)), false;
  lastError = kErrNone;
  return true;
}

int DosReopen(int handle, OpenMode mode) {
  const int fd = FdOf(handle);
  if (fd < 0) return -1;
  struct stat held;
  if (::fstat(fd, &held) != 0) return Fail(ErrorFromErrno(errno));
  if (mode != OpenMode::Read && IsReadOnly(held)) return Fail(kErrAccessDenied);
  const std::string name = ProcName(fd);
  int again = -1;
  for (int tries = 0; tries < kBusyTries; ++tries) {
    again = ::open(name.c_str(), HostFlags(mode) | O_CLOEXEC | O_NOCTTY);
    if (again >= 0 || (errno != ETXTBSY && errno != EINTR)) break;
    if (errno == ETXTBSY) {
      const timespec pause = {0, kBusyPauseNs};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (again < 0) return Fail(ErrorFromErrno(errno));
  struct stat now;
  if (::fstat(again, &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
    ::close(again);
    return Fail(kErrAccessDenied);
  }
  return AdoptFd(again);
}

void ConsoleWrite(std::string_view text) { CurrentHost().ConsoleWrite(text, false); }
void ConsoleWriteError(std::string_view text) { CurrentHost().ConsoleWrite(text, true); }

void ConsoleBell() {
  if (::isatty(STDERR_FILENO) && ::write(STDERR_FILENO, "\a", 1) < 0) lastError = kErrWriteFault;
}

void CloseAllFiles() {
  for (int& fd : hostFd) {
    if (fd != 0) ::close(fd - 1);
    fd = 0;
  }
}

}  // namespace docview
