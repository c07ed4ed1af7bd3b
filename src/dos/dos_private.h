// The pieces of DOS its own files share (DOS-internal).
#pragma once

#include <cstdint>
#include <string>

#include "machine/memory_map.h"
#include "machine/pc.h"

namespace docview {

// ---- register conventions ---------------------------------------------------
// Success: carry clear, the last error cleared.
void DosOk(Registers& r);
// Failure: carry set, AX = code, the last error recorded.
void DosFail(Registers& r, int code);

// An ASCIZ text at seg:off, at most `limit` bytes; false when no NUL ends it.
bool ReadAsciz(uint16_t seg, uint16_t off, size_t limit, std::string& out);

inline uint16_t CurrentPsp() { return ReadWord(kDosSeg, kDosCurrentPsp); }
inline void SetCurrentPsp(uint16_t psp) { WriteWord(kDosSeg, kDosCurrentPsp, psp); }
inline FarPtr CurrentDta() { return FarPtr{ReadWord(kDosSeg, kDosDta + 2), ReadWord(kDosSeg, kDosDta)}; }
inline void SetCurrentDta(FarPtr p) {
  WriteWord(kDosSeg, kDosDta, p.off);
  WriteWord(kDosSeg, kDosDta + 2, p.seg);
}

// ---- the memory chain (dos_memory.cpp) ------------------------------------
struct Mcb {
  uint8_t type;
  uint16_t owner;
  uint16_t size;
};
Mcb ReadMcb(uint16_t mcbSeg);
void WriteMcb(uint16_t mcbSeg, const Mcb& m);
void SetMcbName(uint16_t mcbSeg, std::string_view name);
// Lays out the chain with one free block from the first MCB to the top.
void ResetMemoryChain();
// DOS's allocation calls as functions: each returns a DOS error code (0 =
// success); `seg` gets the block, `largest` the largest free block on
// failure. Blocks are owned by `owner`.
int AllocateBlock(uint16_t paragraphs, uint16_t owner, uint16_t& seg, uint16_t& largest);
int FreeBlock(uint16_t seg);
int ResizeBlock(uint16_t seg, uint16_t paragraphs, uint16_t& largest);
// The largest free block: its data segment and size (0, 0 when none).
void LargestFreeBlock(uint16_t& seg, uint16_t& size);
// Frees every block `owner` owns.
void FreeBlocksOf(uint16_t owner);
void AllocateMemory(Registers& r);  // 48h
void FreeMemory(Registers& r);      // 49h
void ResizeMemory(Registers& r);    // 4Ah

// ---- processes (dos_process.cpp) -------------------------------------------
// DOS with the viewer loaded: system block, the viewer's environment and
// program block, current PSP, DTA and data segment.
void LoadViewerAtReset();

// ---- files (dos_files.cpp) -------------------------------------------------
void CreateFileFn(Registers& r);       // 3Ch
void OpenFileFn(Registers& r);         // 3Dh
void CloseFileFn(Registers& r);        // 3Eh
void ReadFileFn(Registers& r);         // 3Fh
void WriteFileFn(Registers& r);        // 40h
void DeleteFileFn(Registers& r);       // 41h
void SeekFileFn(Registers& r);         // 42h
void DuplicateHandleFn(Registers& r);  // 45h
void FindFirstFn(Registers& r);        // 4Eh
void ResetDriveState();
// A new PSP's handle table: the five standard devices, the rest free.
void WriteJobFileTable(uint16_t psp);
// Closes every file a process has a handle for (its end).
void CloseProcessFiles(uint16_t psp);

// ---- DOS itself (dos_kernel.cpp) -------------------------------------------
void DosInterrupt(Registers& r);           // INT 21h
void ProgramEndInterrupt(Registers& r);    // INT 20h
void BreakDefault(Registers& r);           // INT 1Bh (DOS's, notes the break)
void CtrlCDefault(Registers& r);           // INT 23h
void CriticalDefault(Registers& r);        // INT 24h: fail
void IdleDefault(Registers& r);            // INT 28h
void AbsoluteDiskInterrupt(Registers& r);  // INT 25h and 26h

// ---- expanded memory (ems.cpp) ---------------------------------------------
// Installs the manager (driver header, INT 67h) when the machine has some.
void ResetEms(uint32_t kilobytes);
void EmsInterrupt(Registers& r);  // INT 67h

}  // namespace docview
