// Where things live in the virtual PC's memory image.
//
// The low 640 KiB follow the layout of a DOS machine: vectors, BIOS data,
// DOS's own segment with its tables, then the memory chain of memory
// control blocks up to A000h. After a machine reset the chain reads as DOS
// with the viewer loaded: DOS's system block, the viewer's environment, the
// viewer's program block (PSP, swap kernel, data records) and one free block
// to the top. Every run-wide record of the viewer lives in its data area
// (ProgramRecord), at a fixed offset from the data segment, so that swapping
// the program's memory out and back carries the viewer's whole state with
// it; DOS keeps its own tables in its segment, which stays in place while a
// program is swapped.
// Records placed here must be trivially copyable and hold no pointers into
// host memory (a routine is a far address, see RegisterHandler).
//
// Outside the image stays only what is not memory on a PC or belongs to
// the host: the machine's hardware (adapter registers, port latches, the
// interrupt-enable flag and the data segment register, expanded memory), the
// host functions behind registered far addresses, the clock's account of
// host time, host descriptors and output sinks, and the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "machine/pc.h"

namespace docview {

constexpr uint16_t kDosSeg = 0x0060;           // DOS kernel, its tables and buffers
constexpr uint16_t kFirstMcbSeg = 0x0100;      // the first memory control block
constexpr uint16_t kConventionalTop = 0xA000;  // the end of the memory chain (640 KiB)
constexpr uint16_t kEmsFrameSeg = 0xD000;      // expanded memory's page frame, when there is one
constexpr uint16_t kVideoMonoSeg = 0xB000;
constexpr uint16_t kVideoColourSeg = 0xB800;
constexpr uint16_t kRomSeg = 0xF000;  // far addresses of registered handlers

// ---- DOS's segment --------------------------------------------------------
// Offsets in bytes from kDosSeg:0000.
constexpr uint32_t kDosTablesOffset = 0x0000;  // file handles, last error
constexpr uint32_t kDosTablesSize = 0x0400;
// DOS's other variables, one field at a fixed offset each.
constexpr uint16_t kDosCurrentPsp = 0x0400;    // word
constexpr uint16_t kDosDta = 0x0402;           // dword: offset, segment
constexpr uint16_t kDosBreakPending = 0x0406;  // byte: Ctrl-Break seen by INT 1Bh, not yet acted on
constexpr uint16_t kDosBreakRuns = 0x0408;     // word: times the default INT 1Bh ran
constexpr uint16_t kDosCtrlCRuns = 0x040A;     // word: times the default INT 23h ran
constexpr uint16_t kDosCritRuns = 0x040C;      // word: times the default INT 24h ran
constexpr uint16_t kDosIdleRuns = 0x040E;      // word: times the default INT 28h ran
// The critical-error flag is the byte just before the InDOS flag, as in
// DOS 3.10 and later (this DOS reports 5.00).
constexpr uint16_t kDosCritErrFlag = 0x0410;  // byte
constexpr uint16_t kDosInDosFlag = 0x0411;    // byte
// The list of lists (function 52h); the word before it is the first memory
// control block's segment.
constexpr uint16_t kDosFirstMcbWord = 0x041E;
constexpr uint16_t kDosListOfLists = 0x0420;
constexpr uint16_t kDosListOfListsSize = 0x0030;
// File names passed to DOS by the file service (ASCIZ), and the file
// service's own transfer address for find-first.
constexpr uint16_t kDosNameBuffer = 0x0500;
constexpr uint16_t kDosNameBufferSize = 0x04C0;
static_assert(kDosListOfLists + kDosListOfListsSize <= kDosNameBuffer);
constexpr uint16_t kDosFindBuffer = 0x09C0;  // 43 bytes
static_assert(kDosFindBuffer + 43 <= uint32_t(kFirstMcbSeg - kDosSeg) * 16, "inside DOS's own paragraphs");

// ---- the memory chain as DOS leaves it with the viewer loaded -------------
// A memory control block: type 'M' or 'Z' (the last), owner PSP (0 free,
// 8 DOS), size in paragraphs not counting the block itself, program name.
constexpr uint16_t kMcbType = 0;
constexpr uint16_t kMcbOwner = 1;
constexpr uint16_t kMcbSize = 3;
constexpr uint16_t kMcbName = 8;
constexpr uint8_t kMcbMiddle = 0x4D;  // 'M'
constexpr uint8_t kMcbLast = 0x5A;    // 'Z'
constexpr uint16_t kOwnerFree = 0;
constexpr uint16_t kOwnerDos = 8;

// DOS's system block (owner 8) stands for COMMAND.COM and DOS's buffers: the
// shell's PSP, then the transfer area the file service bounces host buffers
// through (still addressed from DOS's segment), then the expanded memory
// driver's header when the machine has expanded memory.
constexpr uint16_t kSystemBlockData = kFirstMcbSeg + 1;
constexpr uint16_t kShellPsp = kSystemBlockData;
constexpr uint16_t kDosTransferSeg = kShellPsp + 0x10;
constexpr uint16_t kDosTransferSize = 0x4000;
constexpr uint16_t kDosTransferOffset = uint16_t((kDosTransferSeg - kDosSeg) << 4);
constexpr uint16_t kEmsDriverSeg = kDosTransferSeg + (kDosTransferSize >> 4);
constexpr uint16_t kEmsDriverParagraphs = 2;
constexpr uint16_t kSystemBlockParagraphs = kEmsDriverSeg + kEmsDriverParagraphs - kSystemBlockData;
static_assert(uint32_t(kDosTransferOffset) + kDosTransferSize <= 0x10000, "addressed from DOS's segment");

// ---- a program's block ----------------------------------------------------
// PSP (256 bytes), then the swap kernel (3,232 bytes), then the program's
// data records, at PSP + 0DAh: the data segment.
constexpr uint16_t kPspParagraphs = 0x10;
constexpr uint16_t kSwapKernelParagraphs = 0xCA;
constexpr uint16_t kDataSegFromPsp = kPspParagraphs + kSwapKernelParagraphs;

// PSP fields.
constexpr uint16_t kPspInt20 = 0x00;        // CDh 20h
constexpr uint16_t kPspTopOfMemory = 0x02;  // word: segment after the program's block
constexpr uint16_t kPspTerminate = 0x0A;    // dword: INT 22h when the program started
constexpr uint16_t kPspBreak = 0x0E;        // dword: INT 23h
constexpr uint16_t kPspCritical = 0x12;     // dword: INT 24h
constexpr uint16_t kPspParent = 0x16;       // word
constexpr uint16_t kPspJft = 0x18;          // the process's 20 handle slots
constexpr uint16_t kPspJftSlots = 20;
constexpr uint16_t kPspEnvironment = 0x2C;  // word
constexpr uint16_t kPspJftSize = 0x32;      // word: slots in the handle table
constexpr uint16_t kPspJftPointer = 0x34;   // dword: where the handle table is
constexpr uint16_t kPspCommandTail = 0x80;  // length byte, text, CR; the default DTA

// Offsets of each subsystem's records inside the program's data area, in
// bytes from ProgramDataSeg():0000. Each owner static_asserts that its
// record fits; the reservations are tight so that two viewer copies fit in
// conventional memory at once.
constexpr uint32_t kProgramHeaderOffset = 0x00000;  // word 0 own PSP, word 2 own swap kernel segment
constexpr uint32_t kProgramHeaderSize = 0x00010;
constexpr uint32_t kContainerDataOffset = 0x00010;  // container: trailer, messages, line buffer, blocks
constexpr uint32_t kContainerDataSize = 0x2F000;
constexpr uint32_t kViewerDataOffset = 0x2F010;  // viewer: ViewState, BackgroundScreen, run flags, search
constexpr uint32_t kViewerDataSize = 0x02400;
constexpr uint32_t kNavigationDataOffset = 0x31410;  // navigation: prompt results, list, dialogs
constexpr uint32_t kNavigationDataSize = 0x02C00;
constexpr uint32_t kStartupDataOffset = 0x34010;  // startup: its flags, texts, command tail
constexpr uint32_t kStartupDataSize = 0x01000;
constexpr uint32_t kOutputDataOffset = 0x35010;  // output: print settings and the print job
constexpr uint32_t kOutputDataSize = 0x00200;
constexpr uint32_t kScreenDataOffset = 0x35210;  // viewer's screen layer: adapter, boxes, handlers
constexpr uint32_t kScreenDataSize = 0x00400;
constexpr uint32_t kPopupDataOffset = 0x35610;  // pop-up: the viewer side of the resident copy
constexpr uint32_t kPopupDataSize = 0x00800;
constexpr uint32_t kExpansionDataOffset = 0x35E10;  // container: a block's expansion before it is taken
constexpr uint32_t kExpansionDataSize = 0x10400;
constexpr uint32_t kProgramDataEnd = 0x46210;

static_assert(kProgramDataEnd == kExpansionDataOffset + kExpansionDataSize);
static_assert(kProgramDataEnd % 16 == 0);
// The viewer's program block: PSP, swap kernel and records.
constexpr uint16_t kProgramParagraphs = uint16_t(kDataSegFromPsp + (kProgramDataEnd >> 4));
static_assert(uint32_t(kProgramParagraphs) * 16 <= 290 * 1024, "two copies must fit in conventional memory");

// The data segment: where the running program's records are, as DS is on a
// PC. The program runner sets it for a started program and puts the
// parent's back; a pop-up sets the resident copy's.
namespace machine_registers {
inline uint16_t programDataSeg = 0;
}
inline uint16_t ProgramDataSeg() { return machine_registers::programDataSeg; }
inline void SetProgramDataSeg(uint16_t seg) { machine_registers::programDataSeg = seg; }

// The record of type T at `offset` from seg:0000. The image is 16-byte
// aligned, so a record at a paragraph boundary is aligned too, and it is
// zeroed by ResetMachine, so a record starts out all zero.
template <class T>
T& ImageRecord(uint16_t seg, uint32_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(alignof(T) <= 16);
  uint8_t* p = MemPtr(uint16_t(seg + (offset >> 4)), uint16_t(offset & 15));
  return *std::launder(reinterpret_cast<T*>(p));
}

// The record of type T at `offset` in the running program's data area.
template <class T>
T& ProgramRecord(uint32_t offset) {
  return ImageRecord<T>(ProgramDataSeg(), offset);
}

}  // namespace docview
