// Installing the viewer as a resident pop-up, going resident, and removing
// a resident copy (from a "/R:" run, or from inside a pop-up).
#include <cstring>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/memory_map.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

// Ends the program through DOS, whose function 4Ch throws for the program
// runner or the program's main line to catch.
[[noreturn]] void Terminate(uint8_t exitCode) {
  Dos(uint16_t(0x4C00 | exitCode));
  throw DosProcessEnd{exitCode, false, 0};  // a DOS that let the call return
}

void ConsoleLine(const std::string& text) { ConsoleWrite(text + "\r\n"); }

// What the install set up comes off again, the hooks and the swap medium,
// and the program ends with 255.
[[noreturn]] void UndoInstall() {
  UnhookAll(OwnKernel(), FarPtr{0, 0}, true);
  DisarmSwap();
  Flags().popupResident = 0;
  Terminate(kExitCannotSwap);
}

}  // namespace

std::string SwapFileRefusedLine(std::string_view swapFile, std::string_view reason) {
  return "Swap file not used: " + std::string(swapFile) + " " + std::string(reason) + ".";
}

std::string SwapFileName(std::string_view programPath) {
  // A DOS path is cut at its first "." wherever it is, as DOS programs
  // have always named it (C:\MY.DIR\DOC.EXE swaps to C:\MY.$$$). On Linux
  // that would put the file outside the viewer's own directory, and a path
  // through a hidden directory (/home/u/.docs/guide) would swap to
  // /home/u/.$$$: there only the file name is cut, at its first "." after
  // its first character, so the swap file lies beside the viewer file and a
  // hidden file's name keeps its start.
  const bool dosPath =
      programPath.find('/') == std::string_view::npos && programPath.find('\\') != std::string_view::npos;
  size_t from = 0;
  if (!dosPath) {
    const size_t slash = programPath.rfind('/');
    from = slash == std::string_view::npos ? 1 : slash + 2;
  }
  const size_t dot = from < programPath.size() ? programPath.find('.', from) : std::string_view::npos;
  return std::string(programPath.substr(0, dot)) + ".$$$";
}

bool InstallPopup(HotKey hotKey, bool noSwap, std::string_view ident) {
  // Before any swap file exists: a copy resident already has the same swap
  // file name, and this run must not go resident without its hooks, which
  // it cannot have while any viewer's kernel holds the vectors.
  if (FindResidentCopy(ident) != 0 || KernelHandlersHooked()) return false;
  int result = msg::InstalledNoSwap;
  std::string whyNoSwapFile;
  if (!noSwap) {
    const std::string swapFile = SwapFileName(ProgramPath());
    std::string refusal;
    if (SetUpEmsSwap(hotKey) == kPopupSuccess)
      result = msg::InstalledEmsSwap;
    else if (SetUpDiskSwap(swapFile, hotKey, &refusal) == kPopupSuccess)
      result = msg::InstalledDiskSwap;
    else if (!refusal.empty())
      whyNoSwapFile = SwapFileRefusedLine(swapFile, refusal);
  }
  const std::string resultLine = FetchMessage(result);
  const std::string hotKeyLine = FillPlaceholder(msg::PressHotKey, HotKeyName(hotKey));
  StoreViewInTrailer();
  SaveTrailer();
  RemoveViewerGuards();
  RestoreScreen();
  ConsoleLine(resultLine);
  ConsoleLine(hotKeyLine);
  if (!whyNoSwapFile.empty()) ConsoleLine(whyNoSwapFile);
  if (const std::string note = UntypableHotKeyNote(hotKey); !note.empty()) ConsoleLine(note);
  Flags().popupResident = 1;
  SetPopupEntry(RegisterHandler(PopupEntry));
  if (HookForPopup(hotKey, ident) != kPopupSuccess) UndoInstall();
  // The hot key is armed at the end of GoResident.
  OwnKernel().hotKeyScan = 0;
  GoResident(ident, hotKey);
}

void GoResident(std::string_view ident, HotKey hotKey) {
  SwapKernel& k = OwnKernel();
  std::memset(k.identSlot, 0, sizeof k.identSlot);
  std::memcpy(k.identSlot, ident.data(), std::min(sizeof k.identSlot, ident.size()));
  k.identSlot[0] = uint8_t(~k.identSlot[0]);
  k.identSlot[1] = uint8_t(~k.identSlot[1]);
  k.dataSegment = ProgramDataSeg();
  MarkResident();
  uint16_t keep = 0;
  if (k.swapMode == kSwapNone) {
    // The whole program block stays, from the PSP on; its other blocks too.
    keep = McbParagraphs(uint16_t(PspOfData(ProgramDataSeg()) - 1));
  } else if (const std::optional<uint16_t> kept = SwapOutAtInstall()) {
    keep = *kept;
  } else {
    UndoInstall();
  }
  // Only now, with the image and the vector table captured, may a hot key
  // make a request.
  k.hotKeyScan = uint8_t(hotKey);
  Registers r;
  r.ax = 0x3100;
  r.dx = keep;
  Dos(r);
  throw DosProcessEnd{0, true, keep};  // a DOS that let the call return
}

void ReleaseResidentCopy() {
  // Removed already (from inside a pop-up, or by a "/R:" run): nothing left.
  if (!KernelHandlersHooked()) return;
  // Swapped out, the copy's data blocks were free memory for the programs
  // run since: its kernel is found from the vectors' side and its program
  // header written again before its own operations look through it.
  const uint16_t kernelSeg = ResidentKernelSeg();
  const uint16_t dataSeg = KernelAt(kernelSeg).dataSegment;
  WriteWord(dataSeg, 0, uint16_t(kernelSeg - kPspParagraphs));
  WriteWord(dataSeg, 2, kernelSeg);
  SetProgramDataSeg(dataSeg);
  UnhookAll(OwnKernel(), FarPtr{0, 0}, true);
  DisarmSwap();
}

RemovalResult RemoveResidentCopy(HotKey hotKey, std::string_view ident) {
  const uint16_t copy = FindResidentCopy(ident);
  if (copy == 0) return RemovalResult::NotInstalled;
  if (GetVector(kRequestInterrupt).seg != 0) {
    // A swapping copy removes itself at its next pop-down when the hot key
    // is its own; this run learns nothing of it.
    Registers r;
    r.ax = hotKey;
    r.bx = 1;
    r.cx = 90;
    CallInterrupt(kRequestInterrupt, r);
    return RemovalResult::Requested;
  }
  return Deinstall(copy) == kPopupSuccess ? RemovalResult::Uninstalled : RemovalResult::Failed;
}

int16_t Deinstall(uint16_t copy) {
  SwapKernel& own = OwnKernel();
  if (own.swapMode != kSwapNone) {
    // The resident copy itself, up from the swap medium: the kernel removes
    // it at the end of this pop-up.
    own.removalPending = 0xFF;
    return kPopupSuccess;
  }
  SwapKernel& target = copy == 0 ? own : KernelOfData(copy);
  if (!UnhookAll(target, FarPtr{0, 0}, true)) return kPopupFailure;
  return FreeCopyMemory(copy);
}

int16_t FreeCopyMemory(uint16_t copy) {
  const uint16_t targetPsp = PspOfData(copy == 0 ? ProgramDataSeg() : copy);
  const uint16_t remembered = Dos(0x5100).bx;
  Registers set;
  set.ax = 0x5000;
  set.bx = targetPsp;
  Dos(set);
  // The blocks are listed before any is freed, so that what a free does to
  // the chain cannot change which blocks the walk visits.
  std::vector<uint16_t> owned;
  WalkMemoryChain([&](uint16_t mcb) {
    if (McbOwner(mcb) == targetPsp) owned.push_back(mcb);
    return true;
  });
  bool completed = true;
  for (uint16_t mcb : owned) {
    Registers f;
    f.ax = 0x4900;
    f.es = uint16_t(mcb + 1);
    if (Carry(Dos(f))) {
      completed = false;
      break;
    }
  }
  set.bx = remembered;
  Dos(set);
  if (!completed) return kPopupFailure;
  // A copy that removed itself no longer matches.
  SwapKernel& own = OwnKernel();
  own.identSlot[0] = uint8_t(~own.identSlot[0]);
  own.identSlot[1] = uint8_t(~own.identSlot[1]);
  return kPopupSuccess;
}

}  // namespace docview
