// DOS's file functions (interrupt 21h, 3Ch to 45h) over POSIX files, and
// the file service the program calls, which goes through interrupt 21h.
//
// Handles belong to a process, as on DOS: a handle is a slot of the current
// PSP's handle table, which names an entry of DOS's own table. A program's
// first file is handle 5 (0 to 4 are the standard devices: 1 and 2 write to
// the host's console, the others read and write nothing), whatever other
// processes hold. What the program can see of the files lives in the image
// (the handle slots in the PSP; which entries are open, in which mode, and
// the last error in DOS's tables), so a machine reset clears them. A
// descriptor belongs to the host and means nothing to the program, so it
// stays out here: file entry n is entry n of the image's table and of
// hostFd, and it is open only while both say so. Host errors are turned
// into DOS error codes; the host's input/output errors, and a drive the
// tests made "not ready", are critical errors: DOS asks interrupt 24h
// whether to retry, ignore or fail. The DOS read-only attribute is a file
// without any write permission bit: such a file refuses opening for writing
// even for the superuser, as DOS refuses it for everybody.
//
// The file service passes names in DOS's name buffer and data in place when
// the caller's buffer is in the image, else through DOS's transfer area.
// An open file is reopened through its /proc name rather than its path, so
// that writing reaches the file that was read even when its name has since
// been given to another file.
#include "dos/dos_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "machine/bios.h"
#include "dos/dos.h"
#include "dos/dos_private.h"
#include "machine/pc.h"

namespace docview {

namespace {

constexpr int kFirstHandle = 5;
constexpr int kMaxHandles = 40;
constexpr int kErrSeek = 25;

// DOS's file tables, in its segment of the image.
struct DosTables {
  uint64_t readCalls;                // DosRead calls since the machine was reset
  int16_t lastError;
  uint8_t handleMode[kMaxHandles];   // 0 = free, else OpenMode + 1
};
static_assert(sizeof(DosTables) <= kDosTablesSize);

DosTables& Tables() { return ImageRecord<DosTables>(kDosSeg, kDosTablesOffset); }

// The host's side of each handle: 0 = none, else descriptor + 1; and the
// name it was opened by (for the drive the tests make not ready).
// The names are built on first use: the machine is reset while the
// program's static objects are still being made.
int hostFd[kMaxHandles] = {};
std::string& HostName(int i) {
  static std::string names[kMaxHandles];
  return names[i];
}

// The test hook's drive that is not ready: the path prefix it covers.
bool driveNotReady = false;
std::string& NotReadyPrefix() {
  static std::string prefix;
  return prefix;
}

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
    case EWOULDBLOCK:
      return kErrSharing;
    default:
      return kErrAccessDenied;
  }
}

int Fail(int code) {
  SetLastError(code);
  return -1;
}

// ---- handles of a process ---------------------------------------------------
// A handle is a slot of the current process's job file table (in its PSP):
// the slot holds the number of an entry of DOS's own table, 0 to 4 the
// standard devices, 5 on the files (file entry n - 5), FFh none.
constexpr uint8_t kSlotFree = 0xFF;
constexpr int kDeviceEntries = kFirstHandle;

// Where handle `handle`'s slot is in the current process, or false (not a
// PSP, or past its table).
bool SlotOf(int handle, FarPtr& slot) {
  const uint16_t psp = CurrentPsp();
  if (handle < 0 || ReadWord(psp, kPspInt20) != 0x20CD || handle >= ReadWord(psp, kPspJftSize)) return false;
  slot = FarPtr{ReadWord(psp, kPspJftPointer + 2), uint16_t(ReadWord(psp, kPspJftPointer) + handle)};
  return true;
}

bool FileOpen(int i) { return i >= 0 && i < kMaxHandles && Tables().handleMode[i] != 0 && hostFd[i] != 0; }

// The entry of DOS's table a handle stands for, or -1. A slot naming a file
// entry that is not open stands for nothing (the table was put back from an
// older copy of DOS's memory).
int EntryOf(int handle) {
  FarPtr slot;
  if (!SlotOf(handle, slot)) return -1;
  const int entry = ReadByte(slot.seg, slot.off);
  if (entry == kSlotFree) return -1;
  if (entry >= kDeviceEntries && !FileOpen(entry - kDeviceEntries)) return -1;
  return entry;
}

// The file entry of a handle, or -1 (with the error set) for a device or nothing.
int FileOf(int handle) {
  const int entry = EntryOf(handle);
  return entry >= kDeviceEntries ? entry - kDeviceEntries : Fail(kErrInvalidHandle);
}

// The standard device of a handle (0 input, 1 output, 2 error, 3 AUX, 4 PRN), or -1.
int DeviceOf(int handle) {
  const int entry = EntryOf(handle);
  return entry >= 0 && entry < kDeviceEntries ? entry : -1;
}

// Host descriptor of a DOS handle, or -1 (with the error set).
int FdOf(int handle) {
  const int i = FileOf(handle);
  return i < 0 ? -1 : hostFd[i] - 1;
}

// Gives the current process a handle for entry `entry`; -1 when its table is full.
int NewHandle(int entry) {
  for (int handle = 0;; ++handle) {
    FarPtr slot;
    if (!SlotOf(handle, slot)) return -1;
    if (EntryOf(handle) < 0) {
      WriteByte(slot.seg, slot.off, uint8_t(entry));
      return handle;
    }
  }
}

void FreeHandle(int handle) {
  FarPtr slot;
  if (SlotOf(handle, slot)) WriteByte(slot.seg, slot.off, kSlotFree);
}

void ReleaseHostFd(int i) {
  if (hostFd[i] != 0) ::close(hostFd[i] - 1);
  hostFd[i] = 0;
  HostName(i).clear();
}

// The first entry free in DOS's table gets the descriptor, and the current
// process a handle for it. A descriptor still held for the entry belongs to
// a table that memory no longer holds (it was replaced under the open file)
// and is let go.
int AdoptFd(int fd, OpenMode mode, const std::string& name) {
  DosTables& t = Tables();
  for (int i = 0; i < kMaxHandles; ++i) {
    if (t.handleMode[i] != 0) continue;
    const int handle = NewHandle(kDeviceEntries + i);
    if (handle < 0) break;
    ReleaseHostFd(i);
    hostFd[i] = fd + 1;
    HostName(i) = name;
    t.handleMode[i] = uint8_t(uint8_t(mode) + 1);
    t.lastError = kErrNone;
    return handle;
  }
  ::close(fd);
  return Fail(kErrTooManyOpen);
}

void CloseFile(int i) {
  Tables().handleMode[i] = 0;
  ReleaseHostFd(i);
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

// ---- critical errors ---------------------------------------------------------

constexpr uint8_t kCritNotReady = 0x02;
constexpr uint8_t kCritWriteFault = 0x0A;
constexpr uint8_t kCritReadFault = 0x0B;
constexpr uint8_t kCritGeneralFailure = 0x0C;
constexpr uint8_t kDriveC = 2;

enum class Answer : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

bool HostIoError(int e) { return e == EIO || e == ENXIO || e == ENODEV; }

bool OnNotReadyDrive(const std::string& name) {
  return driveNotReady && name.compare(0, NotReadyPrefix().size(), NotReadyPrefix()) == 0;
}

// The critical-error code of a host error or of the drive not being ready.
uint8_t CriticalCode(int e, bool writing) {
  if (e == EIO) return writing ? kCritWriteFault : kCritReadFault;
  return e == 0 || e == ENXIO || e == ENODEV ? kCritNotReady : kCritGeneralFailure;
}

// Asks interrupt 24h about a disk error (AH bit 7 clear), with the
// critical-error flag raised for the call. Abort is taken as fail: no
// program is torn down from inside a DOS call here.
Answer AskCriticalError(bool writing, uint8_t code) {
  Registers r;
  // AH: data area (bits 1-2), fail, retry and ignore allowed (bits 3-5), write (bit 0).
  r.ax = uint16_t(((writing ? 0x01 : 0x00) | 0x06 | 0x08 | 0x10 | 0x20) << 8 | kDriveC);
  r.di = code;
  WriteByte(kDosSeg, kDosCritErrFlag, uint8_t(ReadByte(kDosSeg, kDosCritErrFlag) + 1));
  CallInterrupt(0x24, r);
  WriteByte(kDosSeg, kDosCritErrFlag, uint8_t(ReadByte(kDosSeg, kDosCritErrFlag) - 1));
  switch (r.al()) {
    case 0: return Answer::Ignore;
    case 1: return Answer::Retry;
    default: return Answer::Fail;
  }
}

// The outcome of a critical error for the call: false to try again. On
// ignore DOS records nothing (the handler's own last-error code stays): a
// transfer reports 0 bytes done, a call on a name fails with AX = 83, as a
// call that cannot be ignored does.
bool EndCriticalError(Registers& r, bool writing, uint8_t code, bool transfer) {
  const Answer a = AskCriticalError(writing, code);
  if (a == Answer::Retry) return false;
  if (a == Answer::Ignore && transfer) {
    r.ax = 0;
    ClearCarry(r);
  } else if (a == Answer::Ignore) {
    r.ax = uint16_t(kErrFailOnInt24);
    SetCarry(r);
  } else {
    DosFail(r, kErrFailOnInt24);
  }
  return true;
}

// ---- the functions ------------------------------------------------------------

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
    const int e = locked != 0 && errno == EWOULDBLOCK ? errno : truncate && ::ftruncate(fd, 0) != 0 ? errno : 0;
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
  OnName(r, name, true, [&] { return OpenName(r, name, O_RDWR | O_CREAT | O_TRUNC, OpenMode::ReadWrite, true); });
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

void ResetDriveState() {
  driveNotReady = false;
  NotReadyPrefix().clear();
}

void SetDriveNotReady(bool notReady, std::string_view pathPrefix) {
  driveNotReady = notReady;
  NotReadyPrefix() = std::string(pathPrefix);
}

// ---- the file service over interrupt 21h ------------------------------------------

namespace {

Registers Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t ds = 0) {
  return CallInterruptWith(0x21, ax, bx, cx, dx, ds);
}

// A call on a name: the name goes into DOS's name buffer first.
bool NameCall(uint16_t ax, std::string_view path, Registers& r, uint16_t cx = 0) {
  if (path.empty() || path.size() >= kDosNameBufferSize || path.find('\0') != std::string_view::npos) {
    SetLastError(path.empty() ? kErrFileNotFound : kErrPathNotFound);
    return false;
  }
  uint8_t* buffer = MemPtr(kDosSeg, kDosNameBuffer);
  std::memcpy(buffer, path.data(), path.size());
  buffer[path.size()] = 0;
  r = Dos(ax, 0, cx, kDosNameBuffer, kDosSeg);
  return !Carry(r);
}

// Where a host buffer is in the image: true with its linear address when
// the whole of it is.
bool InImage(const void* p, size_t n, uint32_t& linear) {
  const uint8_t* base = MemPtr(0, 0);
  const auto* b = static_cast<const uint8_t*>(p);
  if (b < base || b >= base + kMemorySize || size_t(base + kMemorySize - b) < n) return false;
  linear = uint32_t(b - base);
  return true;
}

// The largest piece one call moves: a segment's worth from a paragraph
// boundary, or the transfer area.
constexpr int32_t kMaxPiece = 0xFFF0;

// Reads (3Fh) or writes (40h) `count` bytes in pieces; the bytes moved, or
// -1 with the last error set. A short piece ends the transfer.
int32_t Transfer(uint8_t function, int handle, uint8_t* host, int32_t count) {
  uint32_t linear = 0;
  const bool direct = InImage(host, size_t(count), linear);
  uint8_t* transfer = MemPtr(kDosSeg, kDosTransferOffset);
  const int32_t piece = direct ? kMaxPiece : int32_t(kDosTransferSize);
  const bool reading = function == 0x3F;
  int32_t done = 0;
  while (done < count) {
    const int32_t n = std::min(piece, count - done);
    uint16_t seg = kDosSeg, off = kDosTransferOffset;
    if (direct) {
      seg = uint16_t((linear + uint32_t(done)) >> 4);
      off = uint16_t((linear + uint32_t(done)) & 15);
    } else if (!reading) {
      std::memcpy(transfer, host + done, size_t(n));
    }
    const Registers r = Dos(uint16_t(function << 8), uint16_t(handle), uint16_t(n), off, seg);
    if (Carry(r)) return -1;
    if (!direct && reading) std::memcpy(host + done, transfer, r.ax);
    done += r.ax;
    if (r.ax < n) break;
  }
  return done;
}

}  // namespace

int LastError() { return Tables().lastError; }
void SetLastError(int code) { Tables().lastError = int16_t(code); }
uint64_t DosReadCount() { return Tables().readCalls; }

int DosOpen(std::string_view path, OpenMode mode) {
  Registers r;
  return NameCall(uint16_t(0x3D00 | uint8_t(mode)), path, r) ? r.ax : -1;
}

int DosCreate(std::string_view path) {
  Registers r;
  return NameCall(0x3C00, path, r) ? r.ax : -1;
}

int32_t DosRead(int handle, void* buf, int32_t count) {
  if (FdOf(handle) < 0) return -1;
  if (count < 0) return Fail(kErrReadFault);
  ++Tables().readCalls;
  // A program busy reading its file still sees the keys that come meanwhile.
  LetHardwareRun();
  if (count == 0) {
    SetLastError(kErrNone);
    return 0;
  }
  return Transfer(0x3F, handle, static_cast<uint8_t*>(buf), count);
}

int32_t DosWrite(int handle, const void* buf, int32_t count) {
  if (FdOf(handle) < 0) return -1;
  if (count < 0) return Fail(kErrWriteFault);
  if (count == 0) {  // function 40h would cut the file
    SetLastError(kErrNone);
    return 0;
  }
  return Transfer(0x40, handle, static_cast<uint8_t*>(const_cast<void*>(buf)), count);
}

int64_t DosSeek(int handle, int64_t offset, SeekFrom from) {
  if (offset < INT32_MIN || offset > INT32_MAX) return Fail(kErrSeek);
  const uint32_t distance = uint32_t(int32_t(offset));
  const Registers r = Dos(uint16_t(0x4200 | uint8_t(from)), uint16_t(handle), uint16_t(distance >> 16), uint16_t(distance));
  if (Carry(r)) return -1;
  return int64_t((uint32_t(r.dx) << 16) | r.ax);
}

int64_t DosFileLength(int handle) {
  const int64_t here = DosSeek(handle, 0, SeekFrom::Current);
  if (here < 0) return -1;
  const int64_t length = DosSeek(handle, 0, SeekFrom::End);
  if (DosSeek(handle, here, SeekFrom::Start) < 0) return -1;
  return length;
}

bool DosClose(int handle) { return !Carry(Dos(0x3E00, uint16_t(handle))); }

bool DosDelete(std::string_view path) {
  Registers r;
  return NameCall(0x4100, path, r);
}

int DosDuplicateHandle(int handle) {
  const Registers r = Dos(0x4500, uint16_t(handle));
  return Carry(r) ? -1 : r.ax;
}

bool DosFindFirst(std::string_view path) {
  // The service's own transfer address, so the program's DTA keeps its bytes.
  const FarPtr dta = CurrentDta();
  SetCurrentDta(FarPtr{kDosSeg, kDosFindBuffer});
  Registers r;
  const bool found = NameCall(0x4E00, path, r, kAttrReadOnly | kAttrHidden | kAttrSystem);
  SetCurrentDta(dta);
  return found;
}

bool DosHandleId(int handle, FileId& id) {
  const int fd = FdOf(handle);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(ErrorFromErrno(errno)), false;
  id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  SetLastError(kErrNone);
  return true;
}

bool DosHoldsFile(const FileId& id) {
  for (int i = 0; i < kMaxHandles; ++i) {
    struct stat st;
    if (FileOpen(i) && ::fstat(hostFd[i] - 1, &st) == 0 && FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)} == id)
      return true;
  }
  return false;
}

bool DosMayWrite(int handle) {
  const int fd = FdOf(handle);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IsReadOnly(st)) return Fail(kErrAccessDenied), false;
  // Busy only while some program starts from it: that passes.
  if (::access(ProcName(fd).c_str(), W_OK) != 0 && errno != ETXTBSY) return Fail(ErrorFromErrno(errno)), false;
  SetLastError(kErrNone);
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
  return AdoptFd(again, mode, std::string(HostName(FileOf(handle))));
}

ApartFile OpenApart(int handle) {
  const int fd = FdOf(handle);
  if (fd < 0) return {};
  // The descriptor is the file's, not its name's: it reads the very file
  // under the handle, whatever DOS does with the handle meanwhile.
  return ApartFile{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
}

void CloseApart(ApartFile& file) {
  if (file.descriptor >= 0) ::close(file.descriptor);
  file.descriptor = -1;
}

int32_t ReadApart(const ApartFile& file, int64_t offset, void* buf, int32_t count) {
  if (file.descriptor < 0 || offset < 0 || count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(file.descriptor, static_cast<uint8_t*>(buf) + done, size_t(count - done),
                              off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    done += int32_t(n);
  }
  return done;
}

void LetMachineRunMeanwhile() { LetHardwareRun(); }

// Console output is DOS's: function 40h on the standard output or error.
void ConsoleWrite(std::string_view text) {
  Transfer(0x40, 1, reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), int32_t(text.size()));
}
void ConsoleWriteError(std::string_view text) {
  Transfer(0x40, 2, reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), int32_t(text.size()));
}

void ConsoleBell() {
  if (::isatty(STDERR_FILENO) && ::write(STDERR_FILENO, "\a", 1) < 0) SetLastError(kErrWriteFault);
}

void CloseAllFiles() {
  for (int i = 0; i < kMaxHandles; ++i) CloseFile(i);
}

void CloseProcessFiles(uint16_t psp) {
  const uint16_t current = CurrentPsp();
  SetCurrentPsp(psp);
  for (int handle = 0;; ++handle) {
    FarPtr slot;
    if (!SlotOf(handle, slot)) break;
    if (DeviceOf(handle) < 0 && FileOf(handle) >= 0) CloseFile(FileOf(handle));
    WriteByte(slot.seg, slot.off, kSlotFree);
  }
  SetCurrentPsp(current);
}

void WriteJobFileTable(uint16_t psp) {
  for (uint16_t slot = 0; slot < kPspJftSlots; ++slot)
    WriteByte(psp, uint16_t(kPspJft + slot), slot < kDeviceEntries ? uint8_t(slot) : kSlotFree);
  WriteWord(psp, kPspJftSize, kPspJftSlots);
  WriteWord(psp, kPspJftPointer, kPspJft);
  WriteWord(psp, kPspJftPointer + 2, psp);
}

}  // namespace docview
