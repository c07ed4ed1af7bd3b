// The swap kernel: its record after the PSP, the table of blocks to swap,
// the exchange of memory and vectors with the swap image, and the driver
// that brings the viewer in for a pop-up and takes it out again.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "machine/memory_map.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"
#include "sys/keyed_hash.h"

namespace docview {

namespace {

// The kernel whose handlers are on the vectors. On a PC this is the code
// segment the handlers run in; here the handlers are host functions, so the
// machine remembers it beside them.
uint16_t residentKernelSeg = 0;

// What the image holds as the kernel last wrote it: the digest of its
// blocks (the viewer's), and during a pop-up the interrupted program's
// vector table and memory. Kept
// in the program's own memory, where neither the image nor the programs
// of the virtual PC reach; it is the resident kernel's (only one can be on
// the vectors), made at its swap-out, not at each program's start.
struct ImageSeal {
  uint64_t blocks = 0;
  std::array<uint8_t, 1024> vectors{};
  // The interrupted program's memory as it went into the image: what the
  // pop-down must read back, and what that program gets back from here when
  // the medium fails while the viewer is up.
  std::string foreground;
  SwapOutcome last = SwapOutcome::Done;
  SwapOutcome told = SwapOutcome::Done;  // the outcome whose line is out
};
ImageSeal seal;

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

void SealImage(uint64_t blocksDigest) { seal.blocks = blocksDigest; }
SwapOutcome LastSwapOutcome() { return seal.last; }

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
      k.blockTable[0].paragraphs =
          paragraphs > kResidentParagraphs ? uint16_t(paragraphs - kResidentParagraphs) : 0;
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

bool Transfer(SwapKernel& k, uint16_t kernelSeg, RoutineSlot slot, uint16_t seg, uint16_t off,
              uint16_t count) {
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

namespace {

// Writes the table's blocks to the image from 1,280 on, as the install
// does, and seals the image with their digest.
bool WriteBlocks(SwapKernel& k, uint16_t kernelSeg) {
  if (!MediumSeek(k, kernelSeg, int32_t(kImageBlocksOffset), false)) return false;
  KeyedHash written;
  for (int i = 0; i < kBlockTableEntries && k.blockTable[i].segment != kBlockTableEnd; ++i) {
    uint16_t seg = k.blockTable[i].segment;
    for (uint16_t left = k.blockTable[i].paragraphs; left > 0;) {
      uint16_t n = std::min(left, kInstallPieceParagraphs);
      if (!MediumWrite(k, kernelSeg, seg, 0, uint16_t(n * 16))) return false;
      written.Add(MemPtr(seg, 0), size_t(n) * 16);
      seg = uint16_t(seg + n);
      left = uint16_t(left - n);
    }
  }
  seal.blocks = written.Digest();
  return true;
}

}  // namespace

std::optional<uint16_t> SwapOutAtInstall() {
  uint16_t kernelSeg = OwnKernelSeg();
  SwapKernel& k = KernelAt(kernelSeg);
  seal = ImageSeal{};
  if (!WriteBlocks(k, kernelSeg)) return std::nullopt;
  // The program's own block (the first) is cut down by the terminate call.
  for (int i = 1; i < kBlockTableEntries && k.blockTable[i].segment != kBlockTableEnd; ++i) {
    Registers r;
    r.ax = 0x4900;
    r.es = uint16_t(k.blockTable[i].segment + 1);
    Dos(r);  // a block that will not go stays: the image has it either way
  }
  std::memcpy(k.buffer, MemPtr(0, 0), sizeof k.buffer);
  k.imageReady = 1;
  return kResidentParagraphs;
}

namespace {

// What an exchange is to look at and what it did: the digest of the pieces
// read from the image (hashIn), or those pieces compared with what they
// must be (inExpected); the digest of the pieces written (hashOut) and a
// copy of them (outCopy); the pieces traded, and, when a write failed, the
// piece it tore (its image bytes are still in the buffer).
struct ExchangeTally {
  bool hashIn = false, hashOut = false;
  const std::string* inExpected = nullptr;
  std::string* outCopy = nullptr;
  KeyedHash in, out;
  size_t inCompared = 0;
  bool inDiffers = false;
  uint32_t done = 0;
  bool torn = false;
  int32_t tornAt = 0;
  uint16_t tornBytes = 0;
};

constexpr uint32_t kAllPieces = ~0u;

// Notes one piece traded: `in` as read from the image, `out` as written.
void Tally(ExchangeTally& t, const uint8_t* in, const uint8_t* out, uint16_t bytes) {
  if (t.hashIn) t.in.Add(in, bytes);
  if (t.inExpected != nullptr) {
    t.inDiffers = t.inDiffers || t.inCompared + bytes > t.inExpected->size() ||
                  std::memcmp(t.inExpected->data() + t.inCompared, in, bytes) != 0;
    t.inCompared += bytes;
  }
  if (t.hashOut) t.out.Add(out, bytes);
  if (t.outCopy != nullptr) t.outCopy->append(reinterpret_cast<const char*>(out), bytes);
}

// Trades the table's memory with the image, piece by piece, the first
// `limit` pieces.
bool ExchangePieces(SwapKernel& k, uint16_t kernelSeg, uint32_t limit, ExchangeTally* tally) {
  if (limit == 0) return true;
  if (!MediumSeek(k, kernelSeg, int32_t(kImageBlocksOffset), false)) return false;
  uint32_t piece = 0;
  int32_t at = int32_t(kImageBlocksOffset);
  for (int i = 0; i < kBlockTableEntries && k.blockTable[i].segment != kBlockTableEnd; ++i) {
    k.currentSegment = k.blockTable[i].segment;
    k.remainingParagraphs = k.blockTable[i].paragraphs;
    while (k.remainingParagraphs > 0) {
      if (piece == limit) return true;
      uint16_t n = std::min<uint16_t>(k.remainingParagraphs, k.chunkParagraphs);
      uint16_t bytes = uint16_t(n * 16);
      uint16_t seg = k.currentSegment;
      if (!MediumRead(k, kernelSeg, kernelSeg, kBufferOffset, bytes)) return false;
      if (!MediumSeek(k, kernelSeg, -int32_t(bytes), true)) return false;
      if (!MediumWrite(k, kernelSeg, seg, 0, bytes)) {
        if (tally != nullptr) {
          tally->torn = true;
          tally->tornAt = at;
          tally->tornBytes = bytes;
        }
        return false;
      }
      if (tally != nullptr) Tally(*tally, k.buffer, MemPtr(seg, 0), bytes);
      std::memcpy(MemPtr(seg, 0), k.buffer, bytes);
      k.currentSegment = uint16_t(seg + n);
      k.remainingParagraphs = uint16_t(k.remainingParagraphs - n);
      at += bytes;
      ++piece;
      if (tally != nullptr) tally->done = piece;
    }
  }
  return true;
}

// Puts memory and image back as they were before an exchange that failed
// or read an image that fails the check: the piece a failed write tore
// gets its bytes back, then the pieces traded are traded again.
bool UndoExchange(SwapKernel& k, uint16_t kernelSeg, const ExchangeTally& t) {
  if (t.torn && !(MediumSeek(k, kernelSeg, t.tornAt, false) &&
                  MediumWrite(k, kernelSeg, kernelSeg, kBufferOffset, t.tornBytes)))
    return false;
  return ExchangePieces(k, kernelSeg, t.done, nullptr);
}

enum class Traded { Done, PutBack, Lost };

// The exchange with what is read checked: Done, PutBack (nothing
// changed), or Lost (memory and image are mixed).
Traded CheckedExchange(SwapKernel& k, uint16_t kernelSeg, ExchangeTally& t,
                       bool (*passes)(const ExchangeTally&)) {
  if (ExchangePieces(k, kernelSeg, kAllPieces, &t) && passes(t)) return Traded::Done;
  return UndoExchange(k, kernelSeg, t) ? Traded::PutBack : Traded::Lost;
}

// Bringing the viewer in: the image must hash as the kernel sealed it. A
// copy of the interrupted program's memory is kept as it goes out.
Traded ExchangeViewerIn(SwapKernel& k, uint16_t kernelSeg) {
  ExchangeTally t;
  t.hashIn = true;
  seal.foreground.clear();
  t.outCopy = &seal.foreground;
  return CheckedExchange(k, kernelSeg, t,
                         [](const ExchangeTally& t) { return t.in.Digest() == seal.blocks; });
}

// Taking it out: the interrupted program's memory must come back as it
// went; the viewer going out seals the image anew.
Traded ExchangeViewerOut(SwapKernel& k, uint16_t kernelSeg) {
  ExchangeTally t;
  t.inExpected = &seal.foreground;
  t.hashOut = true;
  const Traded traded = CheckedExchange(k, kernelSeg, t, [](const ExchangeTally& t) {
    return !t.inDiffers && t.inCompared == seal.foreground.size();
  });
  if (traded == Traded::Done) seal.blocks = t.out.Digest();
  return traded;
}

}  // namespace

bool ExchangeBlocks(SwapKernel& k, uint16_t kernelSeg) {
  return ExchangePieces(k, kernelSeg, kAllPieces, nullptr);
}

void ExchangeVectors(SwapKernel& k) {
  for (int n = 0; n < 256; ++n) {
    InterruptsOff off;
    uint8_t* live = MemPtr(0, uint16_t(n * 4));
    std::swap_ranges(live, live + 4, k.buffer + n * 4);
  }
}

bool UnhookAll(SwapKernel& k, FarPtr table, bool mark) {
  static constexpr uint8_t kOrder[] = {kKeyboardInterrupt,      kTimerInterrupt,   kVideoInterrupt,
                                       kDiskInterrupt,          kSerialInterrupt,  kKeyboardServiceInterrupt,
                                       kPrinterInterrupt,       kDosInterrupt,     kAbsoluteReadInterrupt,
                                       kAbsoluteWriteInterrupt, kDosIdleInterrupt, kRequestInterrupt};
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

namespace {

// Notes how a pop-up's swapping went; a failure's line goes on the console
// once, until a pop-up goes through again.
void Outcome(SwapOutcome outcome) {
  seal.last = outcome;
  if (outcome == SwapOutcome::Done || outcome == seal.told) {
    if (outcome == SwapOutcome::Done) seal.told = outcome;
    return;
  }
  seal.told = outcome;
  const std::string_view line = outcome == SwapOutcome::Refused     ? kImageRefusedMessage
                                : outcome == SwapOutcome::Rewritten ? kImageRewrittenMessage
                                                                    : kViewerLostMessage;
  CurrentHost().ConsoleWrite(std::string(line) + "\r\n", true);
}

// Brings the viewer in: the interrupted program's vectors and memory go
// into the image. False when the pop-up cannot come up; everything is as
// it was then, unless the medium is lost.
bool SwapViewerIn(SwapKernel& k, uint16_t kernelSeg) {
  ExchangeVectors(k);
  CallRoutine(k, kernelSeg, kRoutinePrepare);
  std::memcpy(seal.vectors.data(), k.buffer, sizeof k.buffer);
  const Traded traded = MediumSeek(k, kernelSeg, int32_t(kImageVectorsOffset), false) &&
                                MediumWrite(k, kernelSeg, kernelSeg, kBufferOffset, sizeof k.buffer)
                            ? ExchangeViewerIn(k, kernelSeg)
                            : Traded::PutBack;
  if (traded == Traded::Done) return true;
  // The interrupted program's table is live again, the viewer's back in
  // the buffer.
  std::memcpy(k.buffer, seal.vectors.data(), sizeof k.buffer);
  ExchangeVectors(k);
  CallRoutine(k, kernelSeg, kRoutineFinish);
  if (traded == Traded::Lost) k.imageReady = 0;  // no viewer to bring in any more
  Outcome(traded == Traded::Lost ? SwapOutcome::ViewerLost : SwapOutcome::Refused);
  return false;
}

// The interrupted program's memory, from the copy taken as it went into
// the image, back at the table's blocks.
void PutForegroundBack(const SwapKernel& k) {
  size_t from = 0;
  for (int i = 0; i < kBlockTableEntries && k.blockTable[i].segment != kBlockTableEnd; ++i) {
    uint16_t seg = k.blockTable[i].segment;
    for (uint16_t left = k.blockTable[i].paragraphs; left > 0 && from < seal.foreground.size();) {
      const uint16_t n = std::min<uint16_t>(left, kChunkParagraphs);
      const size_t bytes = std::min<size_t>(size_t(n) * 16, seal.foreground.size() - from);
      std::memcpy(MemPtr(seg, 0), seal.foreground.data() + from, bytes);
      from += bytes;
      seg = uint16_t(seg + n);
      left = uint16_t(left - n);
    }
  }
}

// Takes the viewer out again: the interrupted program's memory and vectors
// come back from the image. When the image does not give them back as they
// went in, the kernel's own copies do, and the viewer, in memory again, is
// written to the image anew so that it can come up next time.
void SwapViewerOut(SwapKernel& k, uint16_t kernelSeg) {
  Traded traded = ExchangeViewerOut(k, kernelSeg);
  if (traded == Traded::PutBack) traded = WriteBlocks(k, kernelSeg) ? Traded::PutBack : Traded::Lost;
  if (traded != Traded::Done) PutForegroundBack(k);
  if (traded == Traded::Lost) k.imageReady = 0;  // no viewer to bring in any more
  Outcome(traded == Traded::Done      ? SwapOutcome::Done
          : traded == Traded::PutBack ? SwapOutcome::Rewritten
                                      : SwapOutcome::ViewerLost);
  if (!MediumSeek(k, kernelSeg, int32_t(kImageVectorsOffset), false) ||
      !MediumRead(k, kernelSeg, kernelSeg, kBufferOffset, sizeof k.buffer) ||
      std::memcmp(k.buffer, seal.vectors.data(), sizeof k.buffer) != 0)
    std::memcpy(k.buffer, seal.vectors.data(), sizeof k.buffer);
}

// The swap modes' way into the viewer: everything the interrupted program
// has in the viewer's place goes into the image, the viewer comes back,
// runs, and trades places again.
void DriveOnePopup(SwapKernel& k, uint16_t kernelSeg, Registers& r) {
  const Registers interrupted = r;
  EnableInterrupts();
  if (!SwapViewerIn(k, kernelSeg)) return;
  CallFar(k.driverEntry, r);
  r = interrupted;
  SwapViewerOut(k, kernelSeg);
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
