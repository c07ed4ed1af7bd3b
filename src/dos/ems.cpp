// The expanded memory manager (interrupt 67h), present only when the machine
// is configured with expanded memory.
//
// Expanded memory is not conventional memory, so its pages live outside the
// image, like the memory of an expansion board; what a program sees of them
// is the page frame at D000h: four physical pages of 16 KiB in the image.
// Mapping a logical page copies the page that was in that physical page back
// to its board page and the new one into the frame. The manager announces
// itself as a driver does: "EMMXXXX0" at offset 10 of the segment its
// interrupt vector points into, the vector pointing at a far jump to the
// handler.
#include <array>
#include <cstring>
#include <vector>

#include "dos/dos_private.h"
#include "machine/bios.h"

namespace docview {

namespace {

constexpr uint32_t kPageBytes = 16384;
constexpr int kPhysicalPages = 4;
constexpr int kMaxHandles = 255;
constexpr uint16_t kUnmap = 0xFFFF;
constexpr uint16_t kDriverName = 0x000A;
constexpr uint16_t kDriverEntry = 0x0012;

// EMS status codes, as AH returns them.
enum : uint8_t {
  kOk = 0x00,
  kBadHandle = 0x83,
  kBadFunction = 0x84,
  kNoHandles = 0x85,
  kMapContextLeft = 0x86,
  kTooFewTotal = 0x87,
  kTooFewFree = 0x88,
  kZeroPages = 0x89,
  kBadLogicalPage = 0x8A,
  kBadPhysicalPage = 0x8B,
  kMapAlreadySaved = 0x8D,
  kNoSavedMap = 0x8E,
};

struct Mapping {
  int handle = -1;  // -1: nothing mapped
  uint16_t logical = 0;
  bool operator==(const Mapping&) const = default;
};

struct Handle {
  bool open = false;
  std::vector<uint32_t> pages;  // board pages, by logical page
  bool mapSaved = false;
  std::array<Mapping, kPhysicalPages> savedMap{};
};

struct Board {
  std::vector<uint8_t> memory;
  std::vector<bool> pageUsed;
  std::array<Handle, kMaxHandles> handles{};
  std::array<Mapping, kPhysicalPages> map{};
};

// Made on first use: the machine is reset while static objects are made.
Board& TheBoard() {
  static Board board;
  return board;
}

uint32_t TotalPages() { return uint32_t(TheBoard().pageUsed.size()); }

uint32_t FreePages() {
  uint32_t n = 0;
  for (bool used : TheBoard().pageUsed) n += used ? 0 : 1;
  return n;
}

uint8_t* FramePage(int physical) { return MemPtr(uint16_t(kEmsFrameSeg + physical * (kPageBytes >> 4)), 0); }

uint8_t* BoardPage(const Mapping& m) {
  return TheBoard().memory.data() +
         size_t(TheBoard().handles[size_t(m.handle)].pages[m.logical]) * kPageBytes;
}

bool OpenHandle(uint16_t h) { return h < kMaxHandles && TheBoard().handles[h].open; }

// Puts `m` into physical page `p`: what was there goes back to the board
// first, and so does the same page shown in another physical page.
void Map(int p, const Mapping& m) {
  Mapping& now = TheBoard().map[size_t(p)];
  if (now == m) return;
  if (now.handle >= 0) std::memcpy(BoardPage(now), FramePage(p), kPageBytes);
  now = Mapping{};
  if (m.handle < 0) return;
  for (int q = 0; q < kPhysicalPages; ++q) {
    if (TheBoard().map[size_t(q)] == m) {
      std::memcpy(BoardPage(m), FramePage(q), kPageBytes);
      TheBoard().map[size_t(q)] = Mapping{};
    }
  }
  std::memcpy(FramePage(p), BoardPage(m), kPageBytes);
  now = m;
}

uint8_t Allocate(Registers& r) {  // 43h: BX pages -> DX handle
  if (r.bx == 0) return kZeroPages;
  if (r.bx > TotalPages()) return kTooFewTotal;
  if (r.bx > FreePages()) return kTooFewFree;
  for (uint16_t h = 1; h < kMaxHandles; ++h) {
    Handle& handle = TheBoard().handles[h];
    if (handle.open) continue;
    handle = Handle{};
    handle.open = true;
    for (uint32_t page = 0; page < TotalPages() && handle.pages.size() < r.bx; ++page) {
      if (TheBoard().pageUsed[page]) continue;
      TheBoard().pageUsed[page] = true;
      handle.pages.push_back(page);
    }
    r.dx = h;
    return kOk;
  }
  return kNoHandles;
}

uint8_t MapPage(Registers& r) {  // 44h: AL physical page, BX logical page or FFFFh, DX handle
  if (!OpenHandle(r.dx)) return kBadHandle;
  if (r.al() >= kPhysicalPages) return kBadPhysicalPage;
  if (r.bx == kUnmap) {
    Map(r.al(), Mapping{});
    return kOk;
  }
  if (r.bx >= TheBoard().handles[r.dx].pages.size()) return kBadLogicalPage;
  Map(r.al(), Mapping{int(r.dx), r.bx});
  return kOk;
}

uint8_t Release(Registers& r) {  // 45h: DX handle
  if (!OpenHandle(r.dx)) return kBadHandle;
  Handle& handle = TheBoard().handles[r.dx];
  if (handle.mapSaved) return kMapContextLeft;
  for (Mapping& m : TheBoard().map) {
    if (m.handle == int(r.dx)) m = Mapping{};  // its contents go with it
  }
  for (uint32_t page : handle.pages) TheBoard().pageUsed[page] = false;
  handle = Handle{};
  return kOk;
}

uint8_t SaveMap(Registers& r) {  // 47h: DX handle
  if (!OpenHandle(r.dx)) return kBadHandle;
  Handle& handle = TheBoard().handles[r.dx];
  if (handle.mapSaved) return kMapAlreadySaved;
  handle.savedMap = TheBoard().map;
  handle.mapSaved = true;
  return kOk;
}

uint8_t RestoreMap(Registers& r) {  // 48h: DX handle
  if (!OpenHandle(r.dx)) return kBadHandle;
  Handle& handle = TheBoard().handles[r.dx];
  if (!handle.mapSaved) return kNoSavedMap;
  for (int p = 0; p < kPhysicalPages; ++p) {
    const Mapping& m = handle.savedMap[size_t(p)];
    // A saved page of a handle freed since cannot come back.
    Map(p, m.handle >= 0 && TheBoard().handles[size_t(m.handle)].open ? m : Mapping{});
  }
  handle.mapSaved = false;
  return kOk;
}

}  // namespace

void ResetEms(uint32_t kilobytes) {
  TheBoard() = Board{};
  const uint32_t pages = kilobytes / (kPageBytes / 1024);
  if (pages == 0) return;
  TheBoard().memory.assign(size_t(pages) * kPageBytes, 0);
  TheBoard().pageUsed.assign(pages, false);
  const char* name = "EMMXXXX0";
  for (uint16_t i = 0; i < 8; ++i) WriteByte(kEmsDriverSeg, uint16_t(kDriverName + i), uint8_t(name[i]));
  const FarPtr handler = RegisterHandler(EmsInterrupt);
  WriteByte(kEmsDriverSeg, kDriverEntry, 0xEA);  // JMP FAR handler
  WriteWord(kEmsDriverSeg, kDriverEntry + 1, handler.off);
  WriteWord(kEmsDriverSeg, kDriverEntry + 3, handler.seg);
  SetVector(kEmsInterrupt, FarPtr{kEmsDriverSeg, kDriverEntry});
}

// INT 67h.
void EmsInterrupt(Registers& r) {
  uint8_t status = kOk;
  // clang-format off
  switch (r.ah()) {
    case 0x40: break;  // status
    case 0x41: r.bx = kEmsFrameSeg; break;
    case 0x42:
      r.bx = uint16_t(FreePages());
      r.dx = uint16_t(TotalPages());
      break;
    case 0x43: status = Allocate(r); break;
    case 0x44: status = MapPage(r); break;
    case 0x45: status = Release(r); break;
    case 0x46: r.set_al(0x40); break;  // version 4.0
    case 0x47: status = SaveMap(r); break;
    case 0x48: status = RestoreMap(r); break;
    default: status = kBadFunction; break;
  }
  // clang-format on
  r.set_ah(status);
}

}  // namespace docview
