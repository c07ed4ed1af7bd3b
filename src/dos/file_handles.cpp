// DOS's handles over POSIX files. Handles belong to a process, as on DOS:
// a handle is a slot of the current PSP's handle table, which names an
// entry of DOS's own table. A program's first file is handle 5 (0 to 4 are
// the standard devices: 1 and 2 write to the host's console, the others
// read and write nothing), whatever other processes hold. What the program
// can see of the files lives in the image (the handle slots in the PSP;
// which entries are open, in which mode, and the last error in DOS's
// tables), so a machine reset clears them. A descriptor belongs to the host
// and means nothing to the program, so it stays out here: file entry n is
// entry n of the image's table and of hostFd, and it is open only while
// both say so.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/dos_private.h"
#include "dos/file_table.h"

namespace docview::files {

// The names are built on first use: the machine is reset while the
// program's static objects are still being made.
int hostFd[kMaxHandles] = {};
std::string& HostName(int i) {
  static std::string names[kMaxHandles];
  return names[i];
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

}  // namespace docview::files

namespace docview {

using namespace files;

int LastError() { return Tables().lastError; }

void SetLastError(int code) { Tables().lastError = int16_t(code); }

uint64_t DosReadCount() { return Tables().readCalls; }

bool DosHoldsFile(const FileId& id) {
  for (int i = 0; i < kMaxHandles; ++i) {
    struct stat st;
    if (FileOpen(i) && ::fstat(hostFd[i] - 1, &st) == 0 && FileIdOf(st) == id) return true;
  }
  return false;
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
