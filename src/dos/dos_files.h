// DOS's file service over the host's files, as the program calls it: each
// call goes through interrupt 21h (see dos.h), so a resident program that
// hooks DOS sees the program's file calls too.
//
// Handles are small integers as DOS gives them; every call records a DOS
// error code (0 = none) that callers inspect with LastError() afterwards.
// Both live in DOS's tables in the memory image. DosHandleId, DosMayWrite,
// DosReopen and DosCreatePrivate ask the host directly: DOS has no such
// call.
// Positions passed to DosSeek are 0-based byte offsets, as DOS function 42h
// takes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/file_id.h"
#include "sys/private_file.h"

namespace docview {

enum class OpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class SeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };

// DOS error codes used by the viewer.
constexpr int kErrNone = 0;
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpen = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrInvalidHandle = 6;
constexpr int kErrBadAccess = 12;
constexpr int kErrWriteFault = 29;
constexpr int kErrReadFault = 30;
constexpr int kErrSharing = 32;      // the file is held open by another process
constexpr int kErrNotReady = 71;     // what the critical-error guard reports
constexpr int kErrFailOnInt24 = 83;  // the critical-error handler answered "fail"

int LastError();
void SetLastError(int code);

// Each returns a handle >= 0, or -1 with LastError() set.
int DosOpen(std::string_view path, OpenMode mode);
int DosCreate(std::string_view path);  // create or truncate, read and write
// Bytes actually transferred; -1 on failure (LastError() set).
int32_t DosRead(int handle, void* buf, int32_t count);
int32_t DosWrite(int handle, const void* buf, int32_t count);
// New position from the start, or -1.
int64_t DosSeek(int handle, int64_t offset, SeekFrom from);
int64_t DosFileLength(int handle);  // seek to end and back
bool DosClose(int handle);
bool DosDelete(std::string_view path);
// Find-first (function 4Eh, through a transfer address of its own): true
// when a file of that name exists (hidden, system and read-only files
// included; directories excluded).
bool DosFindFirst(std::string_view path);

// DOS file attributes.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
int DosDuplicateHandle(int handle);

// Which file a handle stands for (FileId), whatever it is called now.
bool DosHandleId(int handle, FileId& id);
// Whether DOS has the file open under any handle of any process (the
// document, a swap file), whatever name it was opened by.
bool DosHoldsFile(const FileId& id);
// Whether this process may open the file under `handle` for writing: the
// read-only attribute, its permissions and its file system allow it.
bool DosMayWrite(int handle);
// A second handle on the very file open under `handle` (not on whatever its
// name now stands for), opened anew with `mode`; -1 with LastError() set.
int DosReopen(int handle, OpenMode mode);
// A file of this process's alone, made at `path` with its name removed at
// once (sys/private_file.h): a handle open for reading and writing, or -1
// with LastError() set and `made` saying why (a file another user or
// process put at the name is left as it is).
int DosCreatePrivate(std::string_view path, PrivateFile& made);

// ---- reading apart from DOS ---------------------------------------------------
// A file read apart from the machine (the search's helpers read pages
// ahead with it, work_apart.h): a descriptor of its own on the file open
// under a handle. Its reads touch neither DOS's tables nor the memory
// image, and each names its position, so any number of them may run at
// once, in any thread or helper.
struct ApartFile {
  int descriptor = -1;  // -1: not open
};
// Opened and closed by the machine; not open when `handle` is no open file.
ApartFile OpenApart(int handle);
void CloseApart(ApartFile& file);
// Up to count bytes from 0-based `offset`: the bytes read, fewer at the end
// of the file, 0 on failure.
int32_t ReadApart(const ApartFile& file, int64_t offset, void* buf, int32_t count);
// The machine while it waits for work apart: as during a long
// read through DOS, the timer and keyboard interrupts come in and the
// display shows video memory, once a tick at most. Never sleeps.
void LetMachineRunMeanwhile();

// Console output outside the full-screen display.
void ConsoleWrite(std::string_view text);       // standard output
void ConsoleWriteError(std::string_view text);  // standard error
// The console's bell: sounds only where standard error is a terminal.
void ConsoleBell();

// Number of DosRead calls since the machine was reset (tests count the
// reads an operation makes).
uint64_t DosReadCount();

// Closes every handle still open; resetting the machine does this too.
void CloseAllFiles();

}  // namespace docview
