// The navigation aids' run-wide record: the prompt results, the list and
// the dialog boxes' saved cells, placed in the program's memory so a pop-up
// swap carries them.
#include "machine/memory_map.h"
#include "navigation/navigation.h"

namespace docview {

static_assert(sizeof(NavigationData) <= kNavigationDataSize);

NavigationData& Navigation() { return ProgramRecord<NavigationData>(kNavigationDataOffset); }

}  // namespace docview
