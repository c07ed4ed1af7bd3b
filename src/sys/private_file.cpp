// Private files made new beside others' files (see private_file.h).
#include "sys/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/file_id.h"

namespace docview {

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool Locked(int fd, int how) {
  int r;
  do r = ::flock(fd, how | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

// What stands at the name, judged without opening it: none when it may be
// taken over.
PrivateRefusal JudgeByName(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return PrivateRefusal::Link;
  if (!S_ISREG(st.st_mode)) return PrivateRefusal::NotRegular;
  if (st.st_uid != ::geteuid()) return PrivateRefusal::OtherOwner;
  if (st.st_nlink != 1) return PrivateRefusal::Link;
  return PrivateRefusal::None;
}

// Removes the name when it still stands for the file `st` describes; a
// sticky directory lets nobody but the owners swap the name meanwhile.
bool RemoveIfSame(const std::string& path, const struct stat& st) {
  struct stat now;
  if (::lstat(path.c_str(), &now) != 0) return false;
  if (!SameFile(now, st)) {
    errno = EEXIST;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

// A file left at the name: removed when it is one to take over, else the
// reason it stays.
PrivateFile TakeOver(const std::string& path) {
  PrivateFile file;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    file.error = errno;
    file.refusal = errno == ENOENT ? PrivateRefusal::None : PrivateRefusal::Failed;
    return file;  // gone meanwhile: the caller makes it again
  }
  file.refusal = JudgeByName(st);
  if (file.refusal != PrivateRefusal::None) return file;
  // Only its lock tells whether a process holds it: the file is opened for
  // that alone (not followed, not waited on), and its name is checked to
  // be the file opened.
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat opened;
  if (fd < 0 || ::fstat(fd, &opened) != 0 || !SameFile(opened, st) ||
      JudgeByName(opened) != PrivateRefusal::None) {
    file.refusal = fd < 0 && errno == ELOOP ? PrivateRefusal::Link : PrivateRefusal::InUse;
    if (fd >= 0) ::close(fd);
    return file;
  }
  // A file system without locks cannot tell: the file stays.
  const bool free = Locked(fd, LOCK_EX);
  if (free && !RemoveIfSame(path, opened)) {
    file.refusal = PrivateRefusal::Failed;
    file.error = errno;
  } else if (!free) {
    file.refusal = PrivateRefusal::InUse;
  }
  ::close(fd);
  return file;
}

}  // namespace

PrivateFile MakePrivateFile(const std::string& path) {
  PrivateFile file;
  // Twice at most: a file left there is removed once, and made again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) {
      file = TakeOver(path);
      if (file.refusal != PrivateRefusal::None) return file;
      continue;
    }
    if (fd < 0) {
      file.refusal = PrivateRefusal::Failed;
      file.error = errno;
      return file;
    }
    // Held while the name lasts, so that another process finding it takes
    // it for one in use; then the name goes.
    Locked(fd, LOCK_EX);
    struct stat st;
    if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0 || !RemoveIfSame(path, st)) {
      file.refusal = PrivateRefusal::Failed;
      file.error = errno;
      ::close(fd);
      return file;
    }
    file.fd = fd;
    file.refusal = PrivateRefusal::None;
    return file;
  }
  file.refusal = PrivateRefusal::InUse;  // made again by another meanwhile
  return file;
}

std::string PrivateRefusalText(const PrivateFile& file) {
  switch (file.refusal) {
    case PrivateRefusal::None:
      return "";
    case PrivateRefusal::OtherOwner:
      return "belongs to another user";
    case PrivateRefusal::Link:
      return "is a link";
    case PrivateRefusal::NotRegular:
      return "is not a regular file";
    case PrivateRefusal::InUse:
      return "is in use by another process";
    case PrivateRefusal::Failed:
      return std::string("cannot be made: ") + std::strerror(file.error);
  }
  return "";
}

}  // namespace docview
