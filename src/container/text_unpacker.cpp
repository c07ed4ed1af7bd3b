// The text unpacker: expands the byte packing of messages and document lines.
//
// Bytes below 80h stand for themselves; 80h to FBh are a blank and a 7-bit
// character; FCh escapes the next byte; FDh/FEh n x repeat x n times; FFh n
// gives n blanks.
#include <algorithm>
#include <cstring>

#include "container/container_private.h"
#include "container/doc_trailer.h"

namespace docview {

size_t TextUnpacker(std::string_view packed, char* out) {
  size_t length = 0;
  const size_t n = packed.size();
  // The expansion area holds 154 bytes: anything beyond is cut.
  auto put = [out, &length](uint8_t b, size_t times) {
    const size_t k = std::min(times, kExpansionArea - length);
    std::memset(out + length, b, k);
    length += k;
  };
  for (size_t i = 0; i < n && length < kExpansionArea;) {
    const uint8_t b = uint8_t(packed[i]);
    if (b < 0x80) {
      out[length++] = char(b), i += 1;
    } else if (b <= 0xFB) {
      out[length++] = ' ', i += 1;
      if (length < kExpansionArea) out[length++] = char(b & 0x7F);
    } else if (b == 0xFC) {
      if (i + 1 >= n) break;  // an escape cut off at the end: stop there
      out[length++] = packed[i + 1], i += 2;
    } else if (b == 0xFF) {
      if (i + 1 >= n) break;
      put(' ', uint8_t(packed[i + 1])), i += 2;  // a count of 0 gives nothing
    } else {
      if (i + 2 >= n) break;
      put(uint8_t(packed[i + 2]), uint8_t(packed[i + 1])), i += 3;  // a count of 0 gives nothing
    }
  }
  return length;
}

std::string TextUnpacker(std::string_view packed) {
  char area[kExpansionArea];
  return std::string(area, TextUnpacker(packed, area));
}

}  // namespace docview
