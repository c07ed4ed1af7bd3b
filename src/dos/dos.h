// DOS on the virtual PC: interrupt 21h and the interrupts around it.
//
// DOS is an interrupt handler like the BIOS services: interrupt 21h's vector
// points at it, so a resident program can hook it and chain on. Its tables
// are in its segment (memory_map.h): the file handles and last error, the
// current PSP and DTA, the InDOS flag with the critical-error flag just
// before it, the list of lists whose preceding word names the first memory
// control block. Functions follow the DOS register conventions: a failure
// sets the carry flag, puts the error code in AX and records it as the last
// error. Functions 31h and 4Ch end the running program by throwing
// DosProcessEnd, which the program runner (or the viewer's main) catches.
//
// Around DOS: 20h (program end), 23h (Ctrl+C) and 24h (critical error), 28h
// (DOS idle, raised while a console read waits), 25h and 26h (absolute disk
// read and write: this machine has no disk, they answer "not ready"), and
// the expanded memory manager 67h when the machine is configured with
// expanded memory. The default handlers of 1Bh, 23h, 24h and 28h count
// their runs in DOS's memory so that tests can see them.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/pc.h"

namespace docview {

// Resets the whole machine (ResetMachineCore), then DOS on it: its files
// closed, its interrupts installed, its memory chain laid out with the
// viewer loaded (its PSP current, its data segment set), and expanded
// memory when the configuration has some. The host must outlive the
// machine's use.
void ResetMachine(Host& host, const MachineConfig& config);

// Thrown by functions 31h (resident) and 4Ch (terminate).
struct DosProcessEnd {
  int exitCode = 0;
  bool resident = false;
  uint16_t keepParagraphs = 0;  // 31h: the program block's new size
};

// How a program ended: its exit code, and whether it stayed resident.
struct ProgramEnd {
  int exitCode = 0;
  bool resident = false;
};

// Runs `entry` as DOS's EXEC runs a program: an environment block (the
// parent's entries and the program's path), a PSP in the largest free block
// (the whole block is the program's), the program's PSP and default DTA
// current and its data segment set (PSP + 0DAh). When the program returns
// or terminates, every block its PSP owns is freed; when it stays resident
// its program block is cut to the paragraphs it keeps and its other blocks
// stay. The parent's PSP, DTA, data segment and INT 22h-24h vectors come
// back either way. A program that cannot be loaded (no memory) ends with
// exit code -1 before running.
ProgramEnd RunProgram(std::string_view path, std::string_view commandTail, void (*entry)());

// DOS error codes of the memory and process functions.
constexpr int kErrArenaTrashed = 7;
constexpr int kErrNoMemory = 8;
constexpr int kErrBadBlock = 9;
constexpr int kErrBadFunction = 1;

// Test hook: the drive holding files whose host path begins with
// `pathPrefix` (every file when it is empty) is, or is no longer, not
// ready. File calls on it raise interrupt 24h as host I/O errors do.
void SetDriveNotReady(bool notReady, std::string_view pathPrefix = {});

// Times the default handler of interrupt 1Bh, 23h, 24h or 28h ran since
// the reset (0 for any other number).
int DefaultHandlerRuns(uint8_t interrupt);

}  // namespace docview
