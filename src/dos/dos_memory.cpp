// DOS's memory chain: memory control blocks from kFirstMcbSeg to A000h.
//
// Each block is a 16-byte control block (type, owner, size) followed by its
// paragraphs; the next block follows directly, and the block of type 'Z' is
// the last. Allocation is first fit, splitting the block found; freeing
// marks the block free, and neighbouring free blocks are merged before a
// block is looked for, so a freed run of blocks serves a larger request.
#include <algorithm>
#include <string_view>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_private.h"

namespace docview {

namespace {

uint16_t NextMcb(uint16_t mcb, const Mcb& m) { return uint16_t(mcb + m.size + 1); }

bool Valid(const Mcb& m) { return m.type == kMcbMiddle || m.type == kMcbLast; }

// Merges every run of neighbouring free blocks; false when the chain is
// damaged (a type byte that is neither 'M' nor 'Z', or a block past the top).
bool MergeFreeBlocks() {
  uint16_t at = kFirstMcbSeg;
  for (;;) {
    Mcb m = ReadMcb(at);
    if (!Valid(m) || uint32_t(at) + m.size + 1 > kConventionalTop) return false;
    if (m.type == kMcbLast) return true;
    const uint16_t next = NextMcb(at, m);
    Mcb n = ReadMcb(next);
    if (!Valid(n)) return false;
    if (m.owner == kOwnerFree && n.owner == kOwnerFree) {
      m.type = n.type;
      m.size = uint16_t(m.size + n.size + 1);
      WriteMcb(at, m);
      continue;  // the grown block may meet another free one
    }
    at = next;
  }
}

// The control block whose data starts at `seg`, or 0 when none does.
uint16_t FindBlock(uint16_t seg) {
  uint16_t at = kFirstMcbSeg;
  for (;;) {
    const Mcb m = ReadMcb(at);
    if (!Valid(m)) return 0;
    if (uint16_t(at + 1) == seg) return at;
    if (m.type == kMcbLast) return 0;
    at = NextMcb(at, m);
  }
}

// Cuts `mcb`'s block to `paragraphs`, the rest becoming a free block.
void Split(uint16_t mcb, Mcb m, uint16_t paragraphs) {
  if (m.size > paragraphs) {
    const uint16_t rest = uint16_t(mcb + paragraphs + 1);
    WriteMcb(rest, Mcb{m.type, kOwnerFree, uint16_t(m.size - paragraphs - 1)});
    m.type = kMcbMiddle;
    m.size = paragraphs;
  }
  WriteMcb(mcb, m);
}

}  // namespace

Mcb ReadMcb(uint16_t mcbSeg) {
  return Mcb{ReadByte(mcbSeg, kMcbType), ReadWord(mcbSeg, kMcbOwner), ReadWord(mcbSeg, kMcbSize)};
}

void WriteMcb(uint16_t mcbSeg, const Mcb& m) {
  WriteByte(mcbSeg, kMcbType, m.type);
  WriteWord(mcbSeg, kMcbOwner, m.owner);
  WriteWord(mcbSeg, kMcbSize, m.size);
}

void SetMcbName(uint16_t mcbSeg, std::string_view name) {
  for (uint16_t i = 0; i < 8; ++i)
    WriteByte(mcbSeg, uint16_t(kMcbName + i), i < name.size() ? uint8_t(name[i]) : 0);
}

void ResetMemoryChain() {
  WriteMcb(kFirstMcbSeg, Mcb{kMcbLast, kOwnerFree, uint16_t(kConventionalTop - kFirstMcbSeg - 1)});
  WriteWord(kDosSeg, kDosFirstMcbWord, kFirstMcbSeg);
}

void LargestFreeBlock(uint16_t& seg, uint16_t& size) {
  seg = 0;
  size = 0;
  if (!MergeFreeBlocks()) return;
  for (uint16_t at = kFirstMcbSeg;;) {
    const Mcb m = ReadMcb(at);
    if (m.owner == kOwnerFree && (seg == 0 || m.size > size)) {
      seg = uint16_t(at + 1);
      size = m.size;
    }
    if (m.type == kMcbLast) return;
    at = NextMcb(at, m);
  }
}

int AllocateBlock(uint16_t paragraphs, uint16_t owner, uint16_t& seg, uint16_t& largest) {
  largest = 0;
  if (!MergeFreeBlocks()) return kErrArenaTrashed;
  for (uint16_t at = kFirstMcbSeg;;) {
    Mcb m = ReadMcb(at);
    if (m.owner == kOwnerFree) {
      if (m.size >= paragraphs) {
        m.owner = owner;
        Split(at, m, paragraphs);
        SetMcbName(at, {});
        seg = uint16_t(at + 1);
        return kErrNone;
      }
      largest = std::max(largest, m.size);
    }
    if (m.type == kMcbLast) return kErrNoMemory;
    at = NextMcb(at, m);
  }
}

int FreeBlock(uint16_t seg) {
  const uint16_t mcb = FindBlock(seg);
  if (mcb == 0) return Valid(ReadMcb(kFirstMcbSeg)) ? kErrBadBlock : kErrArenaTrashed;
  Mcb m = ReadMcb(mcb);
  m.owner = kOwnerFree;
  WriteMcb(mcb, m);
  return kErrNone;
}

int ResizeBlock(uint16_t seg, uint16_t paragraphs, uint16_t& largest) {
  largest = 0;
  if (!MergeFreeBlocks()) return kErrArenaTrashed;
  const uint16_t mcb = FindBlock(seg);
  if (mcb == 0) return kErrBadBlock;
  Mcb m = ReadMcb(mcb);
  if (paragraphs > m.size) {
    // Growing takes from the free block that follows, if there is one.
    uint32_t room = m.size;
    if (m.type == kMcbMiddle) {
      const Mcb n = ReadMcb(NextMcb(mcb, m));
      if (n.owner == kOwnerFree) {
        room += n.size + 1u;
        if (room >= paragraphs) {
          m.type = n.type;
          m.size = uint16_t(room);
        }
      }
    }
    if (room < paragraphs) {
      largest = uint16_t(room);
      return kErrNoMemory;
    }
  }
  Split(mcb, m, paragraphs);
  MergeFreeBlocks();
  return kErrNone;
}

void FreeBlocksOf(uint16_t owner) {
  for (uint16_t at = kFirstMcbSeg;;) {
    Mcb m = ReadMcb(at);
    if (!Valid(m)) return;
    if (m.owner == owner) {
      m.owner = kOwnerFree;
      WriteMcb(at, m);
    }
    if (m.type == kMcbLast) break;
    at = NextMcb(at, m);
  }
  MergeFreeBlocks();
}

// 48h: BX paragraphs -> AX segment; failure: AX = 8, BX = the largest block.
void AllocateMemory(Registers& r) {
  uint16_t seg = 0, largest = 0;
  const int error = AllocateBlock(r.bx, CurrentPsp(), seg, largest);
  if (error != kErrNone) {
    DosFail(r, error);
    r.bx = largest;
    return;
  }
  r.ax = seg;
  DosOk(r);
}

// 49h: frees the block at ES.
void FreeMemory(Registers& r) {
  const int error = FreeBlock(r.es);
  if (error != kErrNone) return DosFail(r, error);
  DosOk(r);
}

// 4Ah: the block at ES to BX paragraphs; failure: BX = the most it can have.
void ResizeMemory(Registers& r) {
  uint16_t largest = 0;
  const int error = ResizeBlock(r.es, r.bx, largest);
  if (error != kErrNone) {
    DosFail(r, error);
    r.bx = largest;
    return;
  }
  DosOk(r);
}

}  // namespace docview
