// The output record: the margin kept for the run and the running print job,
// placed in the program's memory so a pop-up swap carries them.
#include "output/output.h"

#include "machine/memory_map.h"

namespace docview {

static_assert(sizeof(OutputData) <= kOutputDataSize);

OutputData& Output() { return ProgramRecord<OutputData>(kOutputDataOffset); }

}  // namespace docview
