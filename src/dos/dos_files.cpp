// DOS's file functions over POSIX files (interrupt 21h: 3Ch to 42h, 45h
// and 4Eh), on the handles of file_handles.cpp.
//
// Host errors are turned into DOS error codes; the host's input/output
// errors are critical errors (critical_error.cpp). The DOS read-only
// attribute is a file without any write permission bit: such a file refuses
// opening for writing even for the superuser, as DOS refuses it for
// everybody.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

#include "dos/dos.h"
#include "dos/dos_private.h"
#include "dos/file_table.h"
#include "machine/pc.h"

namespace docview {

using namespace files;

namespace {

// The host descriptor of handle BX for a function, or -1 after failing it.
int HandleFd(Registers& r) {
  const int fd = FdOf(r.bx);
  if (fd < 0) DosFail(r, kErrInvalidHandle);
  return fd;
}

// The name at DS:DX, or false after failing the call.
bool NameArgument(Registers& r, std::string& name) {
  if (ReadAsciz(r.ds, r.dx, 4096, name) && !name.empty()) return true;
  DosFail(r, kErrPathNotFound);
  return false;
}

// Runs a call on a name, asking interrupt 24h while the name's drive is
// not ready or the host reports an input/output error; `attempt` gives 0
// or an errno.
template <class Attempt>
void OnName(Registers& r, const std::string& name, bool writing, Attempt attempt) {
  for (;;) {
    const int e = OnNotReadyDrive(name) ? ENXIO : attempt();
    if (!HostIoError(e)) {
      if (e != 0) DosFail(r, ErrorFromErrno(e));
      return;
    }
    if (EndCriticalError(r, writing, CriticalCode(e, writing), false)) return;
  }
}

// Opens or creates `name` (host flags), the DOS checks first; 0 or errno.
int OpenName(Registers& r, const std::string& name, int flags, OpenMode mode, bool create) {
  struct stat st;
  // DOS has no links: one planted where a file is created (a swap file
  // beside the document, say) would have it truncate and write another
  // file, so creating refuses it.
  if (create && ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return EACCES;
  if (create) flags |= O_NOFOLLOW;
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (!exists && !create) return errno;
  if (exists && S_ISDIR(st.st_mode)) return EACCES;
  if (exists && (create || mode != OpenMode::Read) && IsReadOnly(st)) return EACCES;
  // A file made here is this process's while it is open (DOS's deny-all
  // share mode): another host's resident copy swaps through the same name
  // beside the same document, and truncating its file would hand it this
  // copy's memory at its next pop-up. So the name is opened untruncated,
  // and cut only once no other process holds it.
  const bool truncate = (flags & O_TRUNC) != 0;
  if (create) flags &= ~O_TRUNC;
  int fd;
  do fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  if (create) {
    int locked;
    do locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    // (A file system without locks (ENOLCK, EOPNOTSUPP) creates as before.)
    const int e = locked != 0 && errno == EWOULDBLOCK   ? errno
                  : truncate && ::ftruncate(fd, 0) != 0 ? errno
                                                        : 0;
    if (e != 0) {
      ::close(fd);
      return e;
    }
  }
  const int handle = AdoptFd(fd, mode, name);
  if (handle < 0) {
    DosFail(r, LastError());
    return 0;
  }
  r.ax = uint16_t(handle);
  DosOk(r);
  return 0;
}

// Whether CX bytes at DS:DX lie inside the image: a transfer that would run
// off its end is refused rather than wrapped.
bool InsideImage(const Registers& r) { return FarPtr{r.ds, r.dx}.Linear() + r.cx <= kMemorySize; }

}  // namespace

// 3Ch: create or truncate the file at DS:DX (CX attributes), open for both.
void CreateFileFn(Registers& r) {
  std::string name;
  if (!NameArgument(r, name)) return;
  OnName(r, name, true,
         [&] { return OpenName(r, name, O_RDWR | O_CREAT | O_TRUNC, OpenMode::ReadWrite, true); });
}

// 3Dh: open the file at DS:DX, AL the access mode.
void OpenFileFn(Registers& r) {
  std::string name;
  if (!NameArgument(r, name)) return;
  const OpenMode mode = OpenMode(r.al() & 3);
  if (uint8_t(mode) > 2) return DosFail(r, kErrBadAccess);
  OnName(r, name, false, [&] { return OpenName(r, name, HostFlags(mode), mode, false); });
}

// 3Eh: close handle BX.
void CloseFileFn(Registers& r) {
  if (DeviceOf(r.bx) < 0) {
    if (HandleFd(r) < 0) return;
    CloseFile(FileOf(r.bx));
  }
  FreeHandle(r.bx);
  DosOk(r);
}

namespace {

// Moves CX bytes between DS:DX and handle BX's file with `move` (read or
// write), asking interrupt 24h on a drive that is not ready or a host
// input/output error; AX the bytes moved. A write that stops short is a
// write fault (the disk is full).
template <class Move>
void HandleTransfer(Registers& r, bool writing, Move move) {
  const int fd = HandleFd(r);
  if (fd < 0) return;
  const std::string& name = HostName(FileOf(r.bx));
  uint8_t* at = MemPtr(r.ds, r.dx);
  for (;;) {
    int e = OnNotReadyDrive(name) ? ENXIO : 0;
    if (e == 0 && writing && r.cx == 0) {
      const off_t here = ::lseek(fd, 0, SEEK_CUR);
      if (here < 0 || ::ftruncate(fd, here) != 0) e = errno;
    }
    size_t done = 0;
    while (e == 0 && done < r.cx) {
      const ssize_t n = move(fd, at + done, size_t(r.cx - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) e = errno;
      if (n <= 0) break;
      done += size_t(n);
    }
    if (e == 0 && (!writing || done == r.cx)) {
      r.ax = uint16_t(done);
      return DosOk(r);
    }
    if (!HostIoError(e)) return DosFail(r, writing ? kErrWriteFault : kErrReadFault);
    if (EndCriticalError(r, writing, CriticalCode(e, writing), true)) return;
  }
}

}  // namespace

// 3Fh: read CX bytes from handle BX to DS:DX; AX the bytes read.
void ReadFileFn(Registers& r) {
  if (!InsideImage(r)) return DosFail(r, kErrAccessDenied);
  if (DeviceOf(r.bx) >= 0) {
    r.ax = 0;
    return DosOk(r);
  }
  HandleTransfer(r, false, [](int fd, uint8_t* p, size_t n) { return ::read(fd, p, n); });
}

// 40h: write CX bytes from DS:DX to handle BX; AX the bytes written.
// Handles 1 and 2 are the host's console; CX = 0 cuts the file here.
void WriteFileFn(Registers& r) {
  if (!InsideImage(r)) return DosFail(r, kErrAccessDenied);
  if (const int device = DeviceOf(r.bx); device >= 0) {
    const auto* in = reinterpret_cast<const char*>(MemPtr(r.ds, r.dx));
    if (device == 1 || device == 2) CurrentHost().ConsoleWrite(std::string_view(in, r.cx), device == 2);
    r.ax = r.cx;
    return DosOk(r);
  }
  HandleTransfer(r, true, [](int fd, uint8_t* p, size_t n) { return ::write(fd, p, n); });
}

// 41h: delete the file at DS:DX.
void DeleteFileFn(Registers& r) {
  std::string name;
  if (!NameArgument(r, name)) return;
  OnName(r, name, true, [&] {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnly(st))) return EACCES;
    if (::unlink(name.c_str()) != 0) return errno;
    DosOk(r);
    return 0;
  });
}

namespace {

// The DOS date and time words of a host time, in local time.
void DosDateTime(time_t t, uint16_t& date, uint16_t& time) {
  struct tm local = {};
  localtime_r(&t, &local);
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// What DOS calls the file's attributes: read-only for a file nobody may
// write, hidden for a name that begins with a dot, directory, archive.
uint8_t DosAttributes(const std::string& name, const struct stat& st) {
  const size_t slash = name.find_last_of('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  uint8_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (IsReadOnly(st)) a |= kAttrReadOnly;
  if (!base.empty() && base[0] == '.') a |= kAttrHidden;
  return a;
}

}  // namespace

// 4Eh: find the file at DS:DX whose attributes CX allows (hidden, system
// and directories only when asked for); its attribute, time, date, size and
// name (up to 12 characters) go into the DTA. The name is looked for as it
// stands: this DOS has no wildcards.
void FindFirstFn(Registers& r) {
  std::string name;
  if (!NameArgument(r, name)) return;
  OnName(r, name, false, [&] {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return errno;
    const uint8_t attr = DosAttributes(name, st);
    const uint8_t hiding = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((hiding & ~r.cx) != 0) return ENOENT;
    const FarPtr dta = CurrentDta();
    uint16_t date = 0, time = 0;
    DosDateTime(st.st_mtime, date, time);
    WriteByte(dta.seg, uint16_t(dta.off + 0x15), attr);
    WriteWord(dta.seg, uint16_t(dta.off + 0x16), time);
    WriteWord(dta.seg, uint16_t(dta.off + 0x18), date);
    WriteDword(dta.seg, uint16_t(dta.off + 0x1A), uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF)));
    const size_t slash = name.find_last_of('/');
    const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1, 12);
    for (uint16_t i = 0; i < 13; ++i)
      WriteByte(dta.seg, uint16_t(dta.off + 0x1E + i), i < base.size() ? uint8_t(base[i]) : 0);
    DosOk(r);
    return 0;
  });
}

// 42h: move handle BX's position by CX:DX from the start (AL 0), the
// current position (1) or the end (2); DX:AX the new position. The distance
// is signed whatever the origin: a position before the start fails.
void SeekFileFn(Registers& r) {
  if (DeviceOf(r.bx) >= 0) {
    r.ax = r.dx = 0;
    return DosOk(r);
  }
  const int fd = HandleFd(r);
  if (fd < 0) return;
  if (r.al() > 2) return DosFail(r, kErrBadFunction);
  const int whence = r.al() == 0 ? SEEK_SET : r.al() == 1 ? SEEK_CUR : SEEK_END;
  const int32_t distance = int32_t((uint32_t(r.cx) << 16) | r.dx);
  const off_t at = ::lseek(fd, off_t(distance), whence);
  if (at < 0) return DosFail(r, kErrSeek);
  r.ax = uint16_t(at);
  r.dx = uint16_t(uint64_t(at) >> 16);
  DosOk(r);
}

// 45h: a second handle on handle BX's file and position; AX the handle.
void DuplicateHandleFn(Registers& r) {
  if (const int device = DeviceOf(r.bx); device >= 0) {
    const int handle = NewHandle(device);
    if (handle < 0) return DosFail(r, kErrTooManyOpen);
    r.ax = uint16_t(handle);
    return DosOk(r);
  }
  const int fd = HandleFd(r);
  if (fd < 0) return;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return DosFail(r, ErrorFromErrno(errno));
  const int i = FileOf(r.bx);
  const int handle = AdoptFd(copy, OpenMode(Tables().handleMode[i] - 1), std::string(HostName(i)));
  if (handle < 0) return DosFail(r, LastError());
  r.ax = uint16_t(handle);
  DosOk(r);
}

}  // namespace docview
