// The run-wide record of start-up and run control, placed in the program's
// memory so that it survives a pop-up swap with the rest of the viewer.
#include "startup/run_state.h"

#include "machine/memory_map.h"

namespace docview {

static_assert(sizeof(RunState) <= kStartupDataSize);

RunState& Run() { return ProgramRecord<RunState>(kStartupDataOffset); }

}  // namespace docview
