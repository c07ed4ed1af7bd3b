// The swap kernel: its record after the PSP, the table of blocks to swap,
// the exchange of memory and vectors with the swap image, and the driver
// that brings the viewer in for a pop-up and takes it out again.
#include <algorithm>
#include <cstring>
#include <string>

#include "machine/memory_map.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"

namespace docview {

namespace {

// The kernel whose handlers are on the vectors. On a PC this is the code
// segment the handlers run in; here the handlers are host functions, so the
// machine remembers it beside them.
uint16_t residentKernelSeg = 0;

void ClearBlockTable(SwapKernel& k) {
  for (BlockEntry& e : k.blockTable) {
    e.segment = kBlockTableEnd;
    e.paragraphs = kBlockTableEnd;
  }
}

}  // namespace

SwapKernel& KernelAt(uint16_t kernelSeg) { return ImageRecord<SwapKernel>(kernelSeg, 0); }
SwapKernel& KernelOfPsp(uint16_t psp) { return KernelAt(uint16_t(psp + kPspParagraphs)); }
uint16_t PspOfData(uint16_t dataSeg) { return ReadWord(dataSeg, 0); }
uint16_t KernelSegOfData(uint16_t dataSeg) { return ReadWord(dataSeg, 2); }
SwapKernel& KernelOfData(uint16_t dataSeg) { return KernelAt(KernelSegOfData(dataSeg)); }
uint16_t OwnKernelSeg() { return KernelSegOfData(ProgramDataSeg()); }
SwapKernel& OwnKernel() { return KernelAt(OwnKernelSeg()); }

uint16_t ResidentKernelSeg() { return residentKernelSeg; }
void SetResidentKernelSeg(uint16_t kernelSeg) { residentKernelSeg = kernelSeg; }

int HookedSlot(uint8_t interrupt) {
  for (int i = 0; i < kHookedCount; ++i) {
    if (kHookedInterrupts[i] == interrupt) return i;
  }
  return -1;
}

void InitSwapKernel() {
  uint16_t data = ProgramDataSeg();
  uint16_t kernelSeg = uint16_t(data - kKernelParagraphs);
  uint16_t psp = uint16_t(kernelSeg - kPspParagraphs);
  WriteWord(data, 0, psp);
  WriteWord(data, 2, kernelSeg);
  SwapKernel& k = KernelAt(kernelSeg);
  std::memset(&k, 0, sizeof k);
  k.residentPsp = psp;
  ClearBlockTable(k);
  for (LeFar& v : k.previous) v = FarPtr{0, kNotHooked};
  k.chunkParagraphs = kChunkParagraphs;
  k.dataSegment = data;
}

uint16_t FirstMcb() {
  Registers r = Dos(0x5200);
  return ReadWord(r.es, uint16_t(r.bx - 2));
}

std::optional<uint32_t> BuildBlockTable() {
  uint16_t kernelSeg = OwnKernelSeg();
  SwapKernel& k = KernelAt(kernelSeg);
  uint16_t psp = uint16_t(kernelSeg - kPspParagraphs);
  k.residentPsp = psp;
  ClearBlockTable(k);
  int next = 1;
  bool tooMany = false;
  WalkMemoryChain([&](uint16_t mcb) {
    if (McbOwner(mcb) != psp) return true;
    uint16_t paragraphs = McbParagraphs(mcb);
    if (uint16_t(mcb + 1) == psp) {
      // The PSP and the kernel stay; the program's data after them moves.
      k.blockTable[0].segment = uint16_t(kernelSeg + kKernelParagraphs);
      k.blockTable[0].paragraphs = paragraphs > kResidentParagraphs ? uint16_t(paragraphs - kResidentParagraphs) : 0;
      return true;
    }
    // The last entry must stay the end mark: a process with more blocks
    // than the table holds is refused (and installs without swapping).
    if (next == kBlockTableEntries - 1) {
      tooMany = true;
      return false;
    }
    k.blockTable[next].segment = mcb;
    k.blockTable[next].paragraphs = uint16_t(paragraphs + 1);
    ++next;
    return true;
  });
  if (tooMany) {
    ClearBlockTable(k);
    return std::nullopt;
  }
  uint32_t size = kImageBlocksOffset / 16;
  for (const BlockEntry& e : k.blockTable) {
    if (e.segment == kBlockTableEnd) break;
    size += e.paragraphs;
  }
  return size * 16;
}

bool MediumSeek(SwapKernel& k, uint16_t kernelSeg, int32_t position, bool relative) {
  Registers r;
  r.ax = relative ? 1 : 0;
  r.cx = uint16_t(uint32_t(position) >> 16);
  r.dx = uint16_t(uint32_t(position));
  return CallRoutine(k, kernelSeg, kRoutineSeek, r);
}

namespace {

bool Transfer(SwapKernel& k, uint16_t kernelSeg, RoutineSlot slot, uint16_t seg, uint16_t off, uint16_t count) {
  Registers r;
  r.ds = seg;
  r.dx = off;
  r.cx = count;
  return CallRoutine(k, kernelSeg, slot, r);
}

}  // namespace

bool MediumWrite(SwapKernel& k, uint16_t kernelSeg, uint16_t seg, uint16_t off, uint16_t count) {
  return Transfer(k, kernelSeg, kRoutineWrite, seg, off, count);
}

bool MediumRead(SwapKernel& k, uint16_t kernelSeg, uint16_t seg, uint16_t off, uint16_t count) {
  return Transfer(k, kernelSeg, kRoutineRead, seg, off, count);
}

std::optional<uint16_t> SwapOutAtInstall() {
  uint16_t kernelSeg = OwnKernelSeg();
  SwapKernel& k = KernelAt(kernelSeg);
  if (!MediumSeek(k, kernelSeg, int32_t(kImageBlocksOffset), false)) return std::nullopt;
  for (int i = 0; i < kBlockTableEntries && k.blockTable[i].segment != kBlockTableEnd; ++i) {
    uint16_t seg = k.blockTable[i].segment;
    for (uint16_t left = k.blockTable[i].paragraphs; left > 0;) {
      uint16_t n = std::min(left, kInstallPieceParagraphs);
      if (!MediumWrite(k, kernelSeg, seg, 0, uint16_t(n * 16))) return std::nullopt;
      seg = uint16_t(seg + n);
      left = uint16_t(left - n);
    }
    if (i > 0) {
      // The program's own block is cut down by the terminate call instead.
      Registers r;
      r.ax = 0x4900;
      r.es = uint16_t(k.blockTable[i].segment + 1);
      Dos(r);  // a block that will not go stays: the image has it either way
    }
  }
  std::memcpy(k.buffer, MemPtr(0, 0), sizeof k.buffer);
  k.imageReady = 1;
  return kResidentParagraphs;
}

bool ExchangeBlocks(SwapKernel& k, uint16_t kernelSeg) {
  if (!MediumSeek(k, kernelSeg, int32_t(kImageBlocksOffset), false)) return false;
  for (int i = 0; i < kBlockTableEntries && k.blockTable[i].segment != kBlockTableEnd; ++i) {
    k.currentSegment = k.blockTable[i].segment;
    k.remainingParagraphs = k.blockTable[i].paragraphs;
    while (k.remainingParagraphs > 0) {
      uint16_t n = std::min<uint16_t>(k.remainingParagraphs, k.chunkParagraphs);
      uint16_t bytes = uint16_t(n * 16);
      uint16_t seg = k.currentSegment;
      if (!MediumRead(k, kernelSeg, kernelSeg, kBufferOffset, bytes)) return false;
      if (!MediumSeek(k, kernelSeg, -int32_t(bytes), true)) return false;
      if (!MediumWrite(k, kernelSeg, seg, 0, bytes)) return false;
      std::memcpy(MemPtr(seg, 0), k.buffer, bytes);
      k.currentSegment = uint16_t(seg + n);
      k.remainingParagraphs = uint16_t(k.remainingParagraphs - n);
    }
  }
  return true;
}

void ExchangeVectors(SwapKernel& k) {
  for (int n = 0; n < 256; ++n) {
    InterruptsOff off;
    uint8_t* live = MemPtr(0, uint16_t(n * 4));
    std::swap_ranges(live, live + 4, k.buffer + n * 4);
  }
}

bool UnhookAll(SwapKernel& k, FarPtr table, bool mark) {
  static constexpr uint8_t kOrder[] = {
      kKeyboardInterrupt,     kTimerInterrupt,         kVideoInterrupt,   kDiskInterrupt,
      kSerialInterrupt,       kKeyboardServiceInterrupt, kPrinterInterrupt, kDosInterrupt,
      kAbsoluteReadInterrupt, kAbsoluteWriteInterrupt, kDosIdleInterrupt, kRequestInterrupt};
  static_assert(sizeof kOrder == kHookedCount);
  const int count = k.extraUnhook ? kHookedCount : kHookedCount - 1;
  auto entry = [&](uint8_t n) { return MemPtr(table.seg, uint16_t(table.off + n * 4)); };
  for (int i = 0; i < count; ++i) {
    const LeFar& saved = k.previous[HookedSlot(kOrder[i])];
    if (saved.off == kNotHooked) continue;
    const uint8_t* at = entry(kOrder[i]);
    FarPtr now{uint16_t(at[2] | (at[3] << 8)), uint16_t(at[0] | (at[1] << 8))};
    if (now != KernelHandler(kOrder[i])) return false;
  }
  for (int i = 0; i < count; ++i) {
    LeFar& saved = k.previous[HookedSlot(kOrder[i])];
    if (saved.off == kNotHooked) continue;
    {
      InterruptsOff off;
      std::memcpy(entry(kOrder[i]), &saved, sizeof saved);
    }
    if (mark) saved.off = kNotHooked;
  }
  return true;
}

// The halt says why first: the machine stops with the user's work in it.
void HaltOnMediumFailure() {
  CurrentHost().ConsoleWrite(std::string(kHaltMessage) + "\r\n", true);
  throw MachineHalted{};
}

namespace {

// The swap modes' way into the viewer: everything the interrupted program
// has in the viewer's place goes into the image, the viewer comes back,
// runs, and trades places again.
void DriveOnePopup(SwapKernel& k, uint16_t kernelSeg, Registers& r) {
  const Registers interrupted = r;
  EnableInterrupts();
  ExchangeVectors(k);
  CallRoutine(k, kernelSeg, kRoutinePrepare);
  // The halt is the only way on when the medium fails half way: neither
  // program's memory is whole any more.
  if (!MediumSeek(k, kernelSeg, int32_t(kImageVectorsOffset), false) ||
      !MediumWrite(k, kernelSeg, kernelSeg, kBufferOffset, sizeof k.buffer) ||
      !CallRoutine(k, kernelSeg, kRoutineExchange)) {
    HaltOnMediumFailure();
  }
  CallFar(k.driverEntry, r);
  r = interrupted;
  if (!CallRoutine(k, kernelSeg, kRoutineExchange) ||
      !MediumSeek(k, kernelSeg, int32_t(kImageVectorsOffset), false) ||
      !MediumRead(k, kernelSeg, kernelSeg, kBufferOffset, sizeof k.buffer)) {
    HaltOnMediumFailure();
  }
  if (k.removalPending && !UnhookAll(k, FarPtr{kernelSeg, kBufferOffset}, false)) k.removalPending = 0;
  ExchangeVectors(k);
  if (k.removalPending && CallRoutine(k, kernelSeg, kRoutineRelease)) {
    // From here the kernel runs on in a freed block until it has returned.
    Registers f;
    f.ax = 0x4900;
    f.es = k.residentPsp;
    Dos(f);
  }
  CallRoutine(k, kernelSeg, kRoutineFinish);
}

}  // namespace

void PopupDriver(Registers& r) {
  uint16_t kernelSeg = ResidentKernelSeg();
  SwapKernel& k = KernelAt(kernelSeg);
  // Nothing to bring in before the install has written the image.
  if (!k.imageReady) return;
  DriveOnePopup(k, kernelSeg, r);
}

FarPtr PopupDriverAddress() { return RegisterHandler(PopupDriver); }

}  // namespace docview
