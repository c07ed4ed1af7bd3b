// DOS's file tables and the pieces its file functions share (DOS-internal):
// the handles of a process and DOS's table of open files (file_handles.cpp),
// critical errors through interrupt 24h (critical_error.cpp), the service's
// transfer through interrupt 21h (file_service.cpp).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "dos/dos_files.h"
#include "machine/memory_map.h"
#include "machine/pc.h"

namespace docview::files {

constexpr int kFirstHandle = 5;
constexpr int kMaxHandles = 40;
constexpr int kErrSeek = 25;

// DOS's file tables, in its segment of the image.
struct DosTables {
  uint64_t readCalls;  // DosRead calls since the machine was reset
  int16_t lastError;
  uint8_t handleMode[kMaxHandles];  // 0 = free, else OpenMode + 1
};
static_assert(sizeof(DosTables) <= kDosTablesSize);

inline DosTables& Tables() { return ImageRecord<DosTables>(kDosSeg, kDosTablesOffset); }

// The host's side of each handle: 0 = none, else descriptor + 1 (see
// file_handles.cpp).
extern int hostFd[kMaxHandles];
// The name each was opened by (for the drive the tests make not ready).
std::string& HostName(int i);

int ErrorFromErrno(int e);
int Fail(int code);

// ---- handles of a process ---------------------------------------------------
// A handle is a slot of the current process's job file table (in its PSP):
// the slot holds the number of an entry of DOS's own table, 0 to 4 the
// standard devices, 5 on the files (file entry n - 5), FFh none.
constexpr uint8_t kSlotFree = 0xFF;
constexpr int kDeviceEntries = kFirstHandle;

// Where handle `handle`'s slot is in the current process, or false (not a
// PSP, or past its table).
bool SlotOf(int handle, FarPtr& slot);
bool FileOpen(int i);
// The entry of DOS's table a handle stands for, or -1. A slot naming a file
// entry that is not open stands for nothing (the table was put back from an
// older copy of DOS's memory).
int EntryOf(int handle);
// The file entry of a handle, or -1 (with the error set) for a device or nothing.
int FileOf(int handle);
// The standard device of a handle (0 input, 1 output, 2 error, 3 AUX, 4 PRN), or -1.
int DeviceOf(int handle);
// Host descriptor of a DOS handle, or -1 (with the error set).
int FdOf(int handle);
// Gives the current process a handle for entry `entry`; -1 when its table is full.
int NewHandle(int entry);
void FreeHandle(int handle);
void ReleaseHostFd(int i);
// The first entry free in DOS's table gets the descriptor, and the current
// process a handle for it. A descriptor still held for the entry belongs to
// a table that memory no longer holds (it was replaced under the open file)
// and is let go.
int AdoptFd(int fd, OpenMode mode, const std::string& name);
void CloseFile(int i);
bool IsReadOnly(const struct stat& st);
int HostFlags(OpenMode mode);
// Opening this name opens the very file under fd, whatever its path is now.
std::string ProcName(int fd);

// A program starting from the file keeps it busy for the moment it takes
// to load its copy in memory; a reopen for writing waits that long at most.
constexpr int kBusyTries = 50;
constexpr long kBusyPauseNs = 2'000'000;

// ---- critical errors (critical_error.cpp) --------------------------------------
bool HostIoError(int e);
bool OnNotReadyDrive(const std::string& name);
// The critical-error code of a host error or of the drive not being ready.
uint8_t CriticalCode(int e, bool writing);
// The outcome of a critical error for the call: false to try again. On
// ignore DOS records nothing (the handler's own last-error code stays): a
// transfer reports 0 bytes done, a call on a name fails with AX = 83, as a
// call that cannot be ignored does.
bool EndCriticalError(Registers& r, bool writing, uint8_t code, bool transfer);

// ---- the service (file_service.cpp) -------------------------------------------------
// Reads (3Fh) or writes (40h) `count` bytes in pieces; the bytes moved, or
// -1 with the last error set. A short piece ends the transfer.
int32_t Transfer(uint8_t function, int handle, uint8_t* host, int32_t count);

}  // namespace docview::files
