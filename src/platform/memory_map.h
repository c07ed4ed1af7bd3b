// Where things live in the virtual PC's memory image.
//
// The low 640 KiB follow the layout of a DOS machine: vectors, BIOS data,
// room for DOS and its memory chain (used once the resident pop-up exists),
// then the viewer program's own memory. Every run-wide record of the viewer
// is placed there, at a fixed offset, so that swapping the program's memory
// out and back carries the viewer's whole state with it; DOS keeps its own
// tables in its segment, which stays in place while a program is swapped.
// Records placed here must be trivially copyable and hold no pointers into
// host memory (a routine is a far address, see RegisterHandler).
//
// Outside the image stays only what is not memory on a PC or belongs to
// the host: the machine's hardware (adapter registers, port latches), the
// host functions behind registered far addresses, the clock's account of
// host time, host descriptors and output sinks, and the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/pc.h"

namespace docview {

constexpr uint16_t kDosSeg = 0x0060;        // DOS kernel, its tables and buffers
constexpr uint16_t kProgramSeg = 0x1000;    // the viewer program's memory: 64 KiB ...
constexpr uint16_t kProgramEndSeg = 0x9000; // ... up to here (512 KiB in all)
constexpr uint16_t kVideoMonoSeg = 0xB000;
constexpr uint16_t kVideoColourSeg = 0xB800;
constexpr uint16_t kRomSeg = 0xF000;        // far addresses of registered handlers

// Offsets of DOS's tables inside its segment, in bytes from kDosSeg:0000.
constexpr uint32_t kDosTablesOffset = 0x0000;  // file handles, last error
constexpr uint32_t kDosTablesSize = 0x0400;

// Offsets of each subsystem's records inside the program memory, in bytes
// from kProgramSeg:0000. Each owner static_asserts that its record fits.
constexpr uint32_t kContainerDataOffset = 0x00000;  // container: trailer, messages, line buffer, blocks
constexpr uint32_t kContainerDataSize = 0x30000;    // 192 KiB
constexpr uint32_t kViewerDataOffset = 0x30000;     // viewer: ViewState, BackgroundScreen, run flags, search
constexpr uint32_t kViewerDataSize = 0x08000;
constexpr uint32_t kNavigationDataOffset = 0x38000; // navigation: prompt results, list, dialogs
constexpr uint32_t kNavigationDataSize = 0x04000;
constexpr uint32_t kStartupDataOffset = 0x3C000;    // startup: its flags, texts, command tail
constexpr uint32_t kStartupDataSize = 0x08000;
constexpr uint32_t kOutputDataOffset = 0x44000;     // output: print settings and the print job
constexpr uint32_t kOutputDataSize = 0x01000;
constexpr uint32_t kScreenDataOffset = 0x45000;     // viewer's screen layer: adapter, boxes, handlers
constexpr uint32_t kScreenDataSize = 0x00400;
constexpr uint32_t kExpansionDataOffset = 0x45400;  // container: a block's expansion before it is taken
constexpr uint32_t kExpansionDataSize = 0x10400;
constexpr uint32_t kPopupDataOffset = 0x55800;      // popup: the viewer's guards and pop-up state
constexpr uint32_t kPopupDataSize = 0x00200;
constexpr uint32_t kProgramDataEnd = 0x55A00;

static_assert(kProgramDataEnd <= (uint32_t(kProgramEndSeg - kProgramSeg) << 4));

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

// The record of type T at `offset` in the program memory.
template <class T>
T& ProgramRecord(uint32_t offset) {
  return ImageRecord<T>(kProgramSeg, offset);
}

}  // namespace docview
