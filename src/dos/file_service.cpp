// The file service the program calls, which goes through interrupt 21h.
// It passes names in DOS's name buffer and data in place when the caller's
// buffer is in the image, else through DOS's transfer area. An open file is
// reopened through its /proc name rather than its path, so that writing
// reaches the file that was read even when its name has since been given to
// another file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "dos/dos_private.h"
#include "dos/file_table.h"
#include "machine/bios.h"
#include "machine/pc.h"

namespace docview::files {

namespace {

Registers Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t ds = 0) {
  return CallInterruptWith(kDosInterrupt, ax, bx, cx, dx, ds);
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

}  // namespace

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

}  // namespace docview::files

namespace docview {

using namespace files;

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
  const Registers r =
      Dos(uint16_t(0x4200 | uint8_t(from)), uint16_t(handle), uint16_t(distance >> 16), uint16_t(distance));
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
  id = FileIdOf(st);
  SetLastError(kErrNone);
  return true;
}

bool DosMayWrite(int handle) {
  const int fd = FdOf(handle);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IsReadOnly(st)) return Fail(kErrAccessDenied), false;
  // Busy only while some program starts from it: that passes.
  if (::access(ProcName(fd).c_str(), W_OK) != 0 && errno != ETXTBSY)
    return Fail(ErrorFromErrno(errno)), false;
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

int DosCreatePrivate(std::string_view path, PrivateFile& made) {
  made = MakePrivateFile(std::string(path));
  if (made.fd < 0) {
    const int code = made.refusal == PrivateRefusal::Failed ? ErrorFromErrno(made.error) : kErrAccessDenied;
    return Fail(code);
  }
  const int handle = AdoptFd(made.fd, OpenMode::ReadWrite, std::string(path));
  made.fd = -1;  // DOS's now, closed with its handle
  return handle;
}

}  // namespace docview
