// Stand-ins for machine services the platform is about to provide.
#include "popup/interim_machine.h"

namespace docview {

namespace {
bool interruptFlag = true;
uint16_t dataSeg = 0x10DA;
}  // namespace

void DisableInterrupts() { interruptFlag = false; }
void EnableInterrupts() { interruptFlag = true; }
bool InterruptsEnabled() { return interruptFlag; }
uint16_t ProgramDataSeg() { return dataSeg; }
void SetProgramDataSeg(uint16_t seg) { dataSeg = seg; }

}  // namespace docview
