// The machine's reset with DOS on it: the core's reset, then DOS's tables,
// its interrupts and the viewer loaded. It lives above both so that the
// machine core knows nothing of DOS.
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_private.h"

namespace docview {

void ResetMachine(Host& host, const MachineConfig& config) {
  CloseAllFiles();  // DOS's tables go with the memory; the host's descriptors with them
  ResetMachineCore(host, config);
  ResetDriveState();
  SetVector(kBreakInterrupt, RegisterHandler(BreakDefault));
  SetVector(kProgramEndInterrupt, RegisterHandler(ProgramEndInterrupt));
  SetVector(kDosInterrupt, RegisterHandler(DosInterrupt));
  SetVector(kCtrlCInterrupt, RegisterHandler(CtrlCDefault));
  SetVector(kCriticalErrorInterrupt, RegisterHandler(CriticalDefault));
  SetVector(kAbsoluteReadInterrupt, RegisterHandler(AbsoluteDiskInterrupt));
  SetVector(kAbsoluteWriteInterrupt, RegisterHandler(AbsoluteDiskInterrupt));
  SetVector(kDosIdleInterrupt, RegisterHandler(IdleDefault));
  LoadViewerAtReset();
  ResetEms(config.emsKilobytes);
}

}  // namespace docview
