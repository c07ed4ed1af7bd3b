// Stand-ins for machine services that the platform is about to provide
// (the interrupt-enable flag, the program's data segment); removed when
// the platform's own arrive.
#pragma once

#include <cstdint>

namespace docview {

void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();
uint16_t ProgramDataSeg();
void SetProgramDataSeg(uint16_t seg);

}  // namespace docview
