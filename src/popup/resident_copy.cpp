// Recognising another resident copy of this viewer by the identification
// in its kernel.
#include <cstring>

#include "popup/kernel_private.h"
#include "popup/popup.h"

namespace docview {

uint16_t FindResidentCopy(std::string_view text) {
  uint8_t pattern[16] = {};
  size_t length = std::min<size_t>(16, text.size());
  std::memcpy(pattern, text.data(), length);
  pattern[0] = uint8_t(~pattern[0]);
  pattern[1] = uint8_t(~pattern[1]);
  uint16_t ownPsp = PspOfData(ProgramDataSeg());
  uint16_t found = 0;
  WalkMemoryChain([&](uint16_t mcb) {
    uint16_t start = uint16_t(mcb + 1);
    // Only a program's own block (it owns itself) can hold a live copy: a
    // freed block keeps the identification of a copy removed earlier.
    if (start == ownPsp || McbOwner(mcb) != start) return true;
    const uint8_t* slot = MemPtr(mcb, 0) + kIdentFromMcb;
    if (std::memcmp(slot, pattern, length) != 0) return true;
    found = uint16_t(slot[16] | (slot[17] << 8));
    return false;
  });
  return found;
}

}  // namespace docview
