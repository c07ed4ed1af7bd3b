// The viewer's guards, installed by every run set-up and removed on the way
// out: Ctrl+C and Ctrl-Break are swallowed before the BIOS or DOS see them,
// and DOS critical errors are answered "ignore" with error 71 recorded, so a
// failing disk never brings up DOS's question over the viewer.
#include "dos/dos_files.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"

namespace docview {

namespace {

constexpr uint8_t kMakeCodeC = 0x2E;

GuardState& Guards() { return Popup().guards; }

// Interrupt 9 under the break guard: Ctrl+C stops here, every other key
// goes on to the handler found at installation.
void GuardKeyboard(Registers& r) {
  const bool ctrl = (ReadByte(kBiosSeg, kBdaShiftState) & kShiftCtrl) != 0;
  if (ctrl && InPort(kKeyboardDataPort) == kMakeCodeC) {
    AcknowledgeKey();
    return;
  }
  CallFar(Guards().previousKeyboard, r);
}

// Interrupt 1Bh: DOS never learns of a Ctrl-Break.
void GuardBreak(Registers&) {}

// Interrupt 24h: "ignore", so the DOS call returns to the viewer, which
// finds the failure in the last-error code.
void GuardCriticalError(Registers& r) {
  SetLastError(kErrNotReady);
  r.set_al(0);
}

}  // namespace

void AcknowledgeKey() {
  const uint8_t control = InPort(kKeyboardControlPort);
  OutPort(kKeyboardControlPort, uint8_t(control | kKeyboardAcknowledge));
  OutPort(kKeyboardControlPort, control);
  InterruptsOff off;
  OutPort(kInterruptControllerPort, kEndOfInterrupt);
}

void InstallBreakGuard() {
  GuardState& g = Guards();
  if (g.breakInstalled) return;
  g.previousKeyboard = DosGetVector(kKeyboardInterrupt);
  g.previousBreak = DosGetVector(kBreakInterrupt);
  DosSetVector(kKeyboardInterrupt, RegisterHandler(GuardKeyboard));
  DosSetVector(kBreakInterrupt, RegisterHandler(GuardBreak));
  g.breakInstalled = 1;
}

void RemoveBreakGuard() {
  GuardState& g = Guards();
  if (!g.breakInstalled) return;
  DosSetVector(kKeyboardInterrupt, g.previousKeyboard);
  DosSetVector(kBreakInterrupt, g.previousBreak);
  g.breakInstalled = 0;
}

void InstallCriticalErrorGuard() {
  GuardState& g = Guards();
  if (g.criticalInstalled) return;
  g.previousCritical = DosGetVector(kCriticalErrorInterrupt);
  DosSetVector(kCriticalErrorInterrupt, RegisterHandler(GuardCriticalError));
  g.criticalInstalled = 1;
}

void RemoveCriticalErrorGuard() {
  GuardState& g = Guards();
  if (!g.criticalInstalled) return;
  DosSetVector(kCriticalErrorInterrupt, g.previousCritical);
  g.criticalInstalled = 0;
}

void InstallViewerGuards() {
  InstallCriticalErrorGuard();
  InstallBreakGuard();
}

void RemoveViewerGuards() {
  RemoveBreakGuard();
  RemoveCriticalErrorGuard();
}

}  // namespace docview
