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
  SetVector(0x1B, RegisterHandler(BreakDefault));
  SetVector(0x20, RegisterHandler(ProgramEndInterrupt));
  SetVector(0x21, RegisterHandler(DosInterrupt));
  SetVector(0x23, RegisterHandler(CtrlCDefault));
  SetVector(0x24, RegisterHandler(CriticalDefault));
  SetVector(0x25, RegisterHandler(AbsoluteDiskInterrupt));
  SetVector(0x26, RegisterHandler(AbsoluteDiskInterrupt));
  SetVector(0x28, RegisterHandler(IdleDefault));
  LoadViewerAtReset();
  ResetEms(config.emsKilobytes);
}

}  // namespace docview
