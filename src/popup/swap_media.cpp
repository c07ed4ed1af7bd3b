// The two swap media behind the kernel's routine table: the swap file
// through DOS, and expanded memory through its page frame; and arming
// either at install.
#include <algorithm>
#include <cstring>

#include "dos/dos_files.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"

namespace docview {

namespace {

void SetCarry(Registers& r, bool failed) {
  if (failed) {
    r.flags |= kFlagCarry;
  } else {
    r.flags &= uint16_t(~kFlagCarry);
  }
}

// ---- the swap file ----------------------------------------------------------

void DiskSeek(Registers& r) {
  Registers q;
  q.ax = uint16_t(0x4200 | r.al());
  q.bx = KernelAt(r.es).handle;
  q.cx = r.cx;
  q.dx = r.dx;
  SetCarry(r, Carry(Dos(q)));
}

void DiskTransfer(Registers& r, uint16_t function) {
  Registers q;
  q.ax = function;
  q.bx = KernelAt(r.es).handle;
  q.cx = r.cx;
  q.ds = r.ds;
  q.dx = r.dx;
  q = Dos(q);
  SetCarry(r, Carry(q) || q.ax != r.cx);  // a short transfer fails too
}

void DiskWrite(Registers& r) { DiskTransfer(r, 0x4000); }
void DiskRead(Registers& r) { DiskTransfer(r, 0x3F00); }

// Makes `psp` the current process; DOS before 3 takes these calls only
// with its critical-error flag raised.
void SwitchProcess(SwapKernel& k, uint16_t psp, bool raiseCritErr) {
  uint8_t* flag = MemPtr(k.dosFlagsSegment, k.critErrOffset);
  if (raiseCritErr) ++*flag;
  Registers q;
  q.ax = 0x5000;
  q.bx = psp;
  Dos(q);
  if (raiseCritErr) --*flag;
}

void Prepare(Registers& r, bool oldDos) {
  SwapKernel& k = KernelAt(r.es);
  uint8_t* flag = MemPtr(k.dosFlagsSegment, k.critErrOffset);
  if (oldDos) ++*flag;
  k.savedForegroundPsp = Dos(0x5100).bx;
  if (oldDos) --*flag;
  SwitchProcess(k, k.residentPsp, oldDos);
  SetCarry(r, false);
}

void DiskPrepare(Registers& r) { Prepare(r, false); }
void DiskPrepareOldDos(Registers& r) { Prepare(r, true); }
void DiskFinish(Registers& r) { SwitchProcess(KernelAt(r.es), KernelAt(r.es).savedForegroundPsp, false); }
void DiskFinishOldDos(Registers& r) {
  SwitchProcess(KernelAt(r.es), KernelAt(r.es).savedForegroundPsp, true);
}

// Closes the swap file. Its name went when it was made, so nothing is
// deleted: least of all a file the header names, which whoever could write
// the image could have set.
bool CloseSwapFile(uint16_t handle) {
  Registers q;
  q.ax = 0x3E00;
  q.bx = handle;
  return !Carry(Dos(q));
}

void DiskRelease(Registers& r) { SetCarry(r, !CloseSwapFile(KernelAt(r.es).handle)); }

void Exchange(Registers& r) { SetCarry(r, !ExchangeBlocks(KernelAt(r.es), r.es)); }

// ---- expanded memory ----------------------------------------------------------

bool MapPage(SwapKernel& k, uint16_t logicalPage) {
  Registers q;
  q.ax = 0x4400;  // physical page 0
  q.bx = logicalPage;
  q.dx = k.handle;
  if (Ems(q).ah() != 0) return false;
  k.emsPage = logicalPage;
  return true;
}

void EmsSeek(Registers& r) {
  SwapKernel& k = KernelAt(r.es);
  int32_t move = int32_t((uint32_t(r.cx) << 16) | r.dx);
  bool ok = true;
  if (r.al() == 0 || move > 0) {
    uint32_t at =
        r.al() == 0 ? uint32_t(move) : uint32_t(k.emsPage) * kEmsPageBytes + k.emsOffset + uint32_t(move);
    ok = MapPage(k, uint16_t(at / kEmsPageBytes));
    if (ok) k.emsOffset = uint16_t(at % kEmsPageBytes);
  } else {
    // Back through the offset, a page at a time: on the page before, the
    // offset starts from the page's end.
    uint32_t back = uint32_t(-int64_t(move));
    while (ok && back > k.emsOffset) {
      back -= k.emsOffset;
      ok = k.emsPage > 0 && MapPage(k, uint16_t(k.emsPage - 1));
      if (ok) k.emsOffset = uint16_t(kEmsPageBytes);
    }
    if (ok) k.emsOffset = uint16_t(k.emsOffset - back);
  }
  SetCarry(r, !ok);
}

// Copies CX bytes between DS:DX and the frame from the current offset; at
// a page's end the next logical page is mapped and the copy goes on.
void EmsCopy(Registers& r, bool toFrame) {
  SwapKernel& k = KernelAt(r.es);
  uint8_t* memory = MemPtr(r.ds, r.dx);
  for (uint32_t left = r.cx; left > 0;) {
    if (k.emsOffset >= kEmsPageBytes) {
      if (!MapPage(k, uint16_t(k.emsPage + 1))) return SetCarry(r, true);
      k.emsOffset = 0;
    }
    uint32_t n = std::min<uint32_t>(left, kEmsPageBytes - k.emsOffset);
    uint8_t* frame = MemPtr(k.emsFrame, k.emsOffset);
    toFrame ? std::memcpy(frame, memory, n) : std::memcpy(memory, frame, n);
    memory += n;
    left -= n;
    k.emsOffset = uint16_t(k.emsOffset + n);
  }
  SetCarry(r, false);
}

void EmsWrite(Registers& r) { EmsCopy(r, true); }
void EmsRead(Registers& r) { EmsCopy(r, false); }

bool EmsCall(SwapKernel& k, uint16_t ax) {
  Registers q;
  q.ax = ax;
  q.dx = k.handle;
  return Ems(q).ah() == 0;
}

void EmsPrepare(Registers& r) { SetCarry(r, !EmsCall(KernelAt(r.es), 0x4700)); }

// At a removal the release has put the page map back already.
void EmsFinish(Registers& r) {
  SwapKernel& k = KernelAt(r.es);
  SetCarry(r, !k.removalPending && !EmsCall(k, 0x4800));
}

void EmsRelease(Registers& r) {
  SwapKernel& k = KernelAt(r.es);
  bool restored = EmsCall(k, 0x4800);
  SetCarry(r, !(EmsCall(k, 0x4500) && restored));
}

void FillRoutines(SwapKernel& k, const InterruptHandler (&table)[kRoutineCount]) {
  for (int i = 0; i < kRoutineCount; ++i) k.routines[i] = RegisterHandler(table[i]);
}

// What arming either medium sets besides its routines.
void ArmSwapMode(SwapKernel& k, uint8_t mode) {
  k.swapMode = mode;
  k.popupTarget = PopupDriverAddress();
  k.extraUnhook = 1;
}

constexpr char kEmmName[] = "EMMXXXX0";

bool EmsPresent() {
  FarPtr v = GetVector(kEmsInterrupt);
  return std::memcmp(MemPtr(v.seg, 10), kEmmName, 8) == 0;
}

// Makes the swap file at its full size: header, then one byte at the
// image's end. DOS's error or kErrShortWrite, 0 for success; `refusal` says
// why a name was not used.
int CreateSwapFile(SwapKernel& k, uint16_t kernelSeg, uint32_t imageBytes, PrivateFile& made) {
  // Made for this user alone, never over a file someone put at the name,
  // and without a name from the start: other users cannot reach it, and a
  // killed host leaves nothing behind.
  const int handle = DosCreatePrivate(reinterpret_cast<const char*>(k.buffer), made);
  if (handle < 0) return LastError();
  k.handle = uint16_t(handle);
  auto write = [&](uint16_t off, uint16_t count) {
    Registers w;
    w.ax = 0x4000;
    w.bx = k.handle;
    w.cx = count;
    w.ds = kernelSeg;
    w.dx = off;
    w = Dos(w);
    return Carry(w) ? int(w.ax) : w.ax != count ? kErrShortWrite : 0;
  };
  if (int e = write(kBufferOffset, kImageHeaderBytes)) return e;
  Registers s;
  s.ax = 0x4200;
  s.bx = k.handle;
  s.cx = uint16_t(imageBytes >> 16);
  s.dx = uint16_t(imageBytes);
  s = Dos(s);
  if (Carry(s)) return s.ax;
  if (int e = write(kBufferOffset, 1)) return e;
  // Closing a duplicate makes DOS put the new size in the directory.
  Registers d;
  d.ax = 0x4500;
  d.bx = k.handle;
  d = Dos(d);
  if (Carry(d)) return d.ax;
  Registers c;
  c.ax = 0x3E00;
  c.bx = d.ax;
  c = Dos(c);
  return Carry(c) ? c.ax : 0;
}

}  // namespace

void ArmDiskRoutines(SwapKernel& k, bool oldDos) {
  static constexpr InterruptHandler kDisk[kRoutineCount] = {DiskSeek,   DiskWrite,   DiskRead, DiskPrepare,
                                                            DiskFinish, DiskRelease, Exchange};
  static constexpr InterruptHandler kOldDos[kRoutineCount] = {
      DiskSeek, DiskWrite, DiskRead, DiskPrepareOldDos, DiskFinishOldDos, DiskRelease, Exchange};
  FillRoutines(k, oldDos ? kOldDos : kDisk);
}

void ArmEmsRoutines(SwapKernel& k) {
  static constexpr InterruptHandler kEms[kRoutineCount] = {EmsSeek,   EmsWrite,   EmsRead, EmsPrepare,
                                                           EmsFinish, EmsRelease, Exchange};
  FillRoutines(k, kEms);
}

int16_t SetUpEmsSwap(uint16_t hotKey) {
  SwapKernel& k = OwnKernel();
  if (!EmsPresent()) {
    SetLastError(kErrNoEms);
    return kPopupFailure;
  }
  std::optional<uint32_t> size = BuildBlockTable();
  if (!size) {
    SetLastError(kErrTooManyBlocks);
    return kPopupFailure;
  }
  k.requestId = hotKey;
  Registers q;
  q.ax = 0x4300;
  q.bx = uint16_t((*size + kEmsPageBytes - 1) / kEmsPageBytes);
  q = Ems(q);
  if (q.ah() != 0) {
    SetLastError(kErrEmsPages);
    return kPopupFailure;
  }
  k.handle = q.dx;
  q = Registers{};
  q.ax = 0x4100;
  q = Ems(q);
  if (q.ah() != 0) {
    EmsCall(k, 0x4500);  // the pages go back: nothing is left armed
    SetLastError(kErrEmsFrame);
    return kPopupFailure;
  }
  k.emsFrame = q.bx;
  ArmEmsRoutines(k);
  ArmSwapMode(k, kSwapEms);
  return kPopupSuccess;
}

int16_t SetUpDiskSwap(std::string_view swapFileName, uint16_t hotKey, std::string* refusal) {
  uint16_t kernelSeg = OwnKernelSeg();
  SwapKernel& k = KernelAt(kernelSeg);
  // The name must fit the image's 256-byte header with its zero byte, where
  // the removal reads it back from.
  if (swapFileName.empty() || swapFileName.size() >= kImageHeaderBytes ||
      swapFileName.find('\0') != std::string_view::npos) {
    SetLastError(kErrPathNotFound);
    return kPopupFailure;
  }
  k.requestId = hotKey;
  std::memcpy(k.buffer, swapFileName.data(), swapFileName.size());
  k.buffer[swapFileName.size()] = 0;
  std::optional<uint32_t> size = BuildBlockTable();
  if (!size) {
    SetLastError(kErrTooManyBlocks);
    return kPopupFailure;
  }
  k.handle = 0xFFFF;
  PrivateFile made;
  if (int error = CreateSwapFile(k, kernelSeg, *size, made)) {
    if (k.handle != 0xFFFF) CloseSwapFile(k.handle);  // nameless: nothing of it stays
    k.handle = 0xFFFF;
    if (refusal != nullptr) *refusal = PrivateRefusalText(made);
    SetLastError(error);
    return kPopupFailure;
  }
  ArmDiskRoutines(k, Dos(0x3000).al() < 3);
  ArmSwapMode(k, kSwapDisk);
  return kPopupSuccess;
}

int16_t DisarmSwap() {
  uint16_t kernelSeg = OwnKernelSeg();
  SwapKernel& k = KernelAt(kernelSeg);
  bool ok = true;
  if (k.swapMode == kSwapEms) ok = EmsCall(k, 0x4500);
  if (k.swapMode == kSwapDisk) ok = CallRoutine(k, kernelSeg, kRoutineRelease);
  k.swapMode = kSwapNone;
  k.popupTarget = k.driverEntry;
  k.extraUnhook = 0;
  k.imageReady = 0;
  return ok ? kPopupSuccess : kPopupFailure;
}

}  // namespace docview
