// The output record: the margin kept for the run and the running print job,
// placed in the program's memory so a pop-up swap carries them.
#include "machine/memory_map.h"
#include "output/output.h"

namespace docview {

static_assert(sizeof(OutputData) <= kOutputDataSize);

OutputData& Output() { return ProgramRecord<OutputData>(kOutputDataOffset); }

}  // namespace docview
