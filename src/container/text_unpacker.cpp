// The text unpacker: expands the byte packing of messages and document lines.
//
// Bytes below 80h stand for themselves; 80h to FBh are a blank and a 7-bit
// character; FCh escapes the next byte; FDh/FEh n x repeat x n times; FFh n
// gives n blanks.
#include "container/container_private.h"
#include "container/doc_trailer.h"

namespace docview {

std::string TextUnpacker(std::string_view packed) {
  std::string out;
  out.reserve(kExpansionArea);
  const size_t n = packed.size();
  // The expansion area holds 154 bytes: anything beyond is cut.
  auto put = [&out](uint8_t b, size_t times) {
    while (times-- > 0 && out.size() < kExpansionArea) out.push_back(char(b));
  };
  for (size_t i = 0; i < n && out.size() < kExpansionArea;) {
    const uint8_t b = uint8_t(packed[i]);
    if (b < 0x80) {
      put(b, 1), i += 1;
    } else if (b <= 0xFB) {
      put(' ', 1), put(b & 0x7F, 1), i += 1;
    } else if (b == 0xFC) {
      if (i + 1 >= n) break;  // an escape cut off at the end: stop there
      put(uint8_t(packed[i + 1]), 1), i += 2;
    } else if (b == 0xFF) {
      if (i + 1 >= n) break;
      put(' ', uint8_t(packed[i + 1])), i += 2;  // a count of 0 gives nothing
    } else {
      if (i + 2 >= n) break;
      put(uint8_t(packed[i + 2]), uint8_t(packed[i + 1])), i += 3;  // a count of 0 gives nothing
    }
  }
  return out;
}

}  // namespace docview
