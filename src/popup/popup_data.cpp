// The popup's viewer-side record: the guards' remembered vectors and the
// pop-up state, placed in the program's memory so a pop-up swap carries it.
#include "machine/memory_map.h"
#include "popup/popup.h"

namespace docview {

static_assert(sizeof(PopupData) <= kPopupDataSize);

PopupData& Popup() { return ProgramRecord<PopupData>(kPopupDataOffset); }

}  // namespace docview
