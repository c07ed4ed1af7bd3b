// The viewer's side of a pop-up: the entry the swap kernel calls when it
// serves a request, and the way back to it.
//
// Each activation runs on the own stack from its top (sys/own_stack.h)
// with the resident copy's data segment, process and DTA; PopDown puts the
// interrupted program's back and jumps to the entry for good, abandoning
// whatever the activation left on its stack. Nothing returns through the
// viewer's calls, so every way out of a pop-up ends here.
#include "container/doc_trailer.h"
#include "machine/memory_map.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"
#include "sys/own_stack.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

// The start-up's run set-up: program wiring, the same for every copy, so
// kept outside the image as the key table's rows are.
void (*runSetUp)() = nullptr;

void Activation() {
  if (ReadRequestCode() == 1) {
    // A removal request from a "/R:" run: nothing is drawn.
    Deinstall(0);
    PopDown();
  }
  if (runSetUp != nullptr) runSetUp();
  PopDown();  // a run set-up that returned has nothing more to show
}

}  // namespace

void SetPopupRunSetUp(void (*setUp)()) { runSetUp = setUp; }

void MarkResident() { Popup().entry.residentMark = 1; }

uint16_t ReadRequestCode() { return Popup().entry.requestCode; }

void PopupEntry(Registers& r) {
  KeepInterruptFlag iret;
  EnableInterrupts();
  const Registers interrupted = r;
  const uint16_t interruptedDataSeg = ProgramDataSeg();
  const SwapKernel& k = KernelAt(ResidentKernelSeg());
  // As loading DS does on a PC: the records from here on are the copy's.
  SetProgramDataSeg(k.dataSegment);
  PopupEntryState& p = Popup().entry;
  if (p.residentMark == 0 || p.stackSwitched != 0) {
    // Not resident yet (the request is used up), or up already.
    SetProgramDataSeg(interruptedDataSeg);
    return;
  }
  p.savedDataSeg = interruptedDataSeg;
  p.savedPsp = Dos(0x5100).bx;
  const Registers dta = Dos(0x2F00);
  p.savedDta = {dta.es, dta.bx};
  Registers own;
  own.ax = 0x5000;
  own.bx = PspOfData(k.dataSegment);
  Dos(own);
  p.requestCode = k.requestCode;
  p.stackSwitched = 1;
  RunOnOwnStack(Activation);
  r = interrupted;
}

void PopDown() {
  PopupEntryState& p = Popup().entry;
  if (p.stackSwitched == 0) return;
  p.stackSwitched = 0;
  Registers r;
  r.ax = 0x1A00;
  r.ds = p.savedDta.seg;
  r.dx = p.savedDta.off;
  Dos(r);
  r.ax = 0x5000;
  r.bx = p.savedPsp;
  Dos(r);
  SetProgramDataSeg(p.savedDataSeg);
  LeaveOwnStack();
}

void ExitPopup() {
  StoreViewInTrailer();
  SaveTrailer();
  RemoveViewerGuards();
  RestoreScreen();
  PopDown();
}

}  // namespace docview
