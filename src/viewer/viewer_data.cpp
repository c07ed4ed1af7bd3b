// The viewer's run-wide record: the view state, the screen found at
// start-up, the run flags and the search state, placed in the program's
// memory so a pop-up swap carries them.
#include "machine/memory_map.h"
#include "viewer/view_state.h"

namespace docview {

static_assert(sizeof(ViewerData) <= kViewerDataSize);

ViewerData& Viewer() { return ProgramRecord<ViewerData>(kViewerDataOffset); }

}  // namespace docview
