// The block expander: LZW codes of 9 to 13 bits in batches of 256, the width
// of a batch fixed by the dictionary counter when the batch starts, packed
// least significant bit first; the dictionary wraps to 256 after 8191
// without a reset code.
//
// A damaged stream cannot take the expander outside its tables: a code that
// names an entry not yet made, or whose chain does not end, fails the
// expansion, as does a stream that ends before the stated size is reached.
#include <cstring>

#include "container/block_codes.h"
#include "container/doc_trailer.h"
#include "container/le_bytes.h"
#include "platform/memory_map.h"

namespace docview {

namespace {

constexpr int kFirstEntry = 256;
constexpr int kEntries = 8192;
constexpr int kLastEntry = kEntries - 1;  // receives a prefix, never its last byte

// The result is built here, apart, and copied at the end: a failure leaves
// `out` as it was, and `out` may be the block itself.
struct ExpansionArea {
  uint8_t bytes[65536];
};
static_assert(sizeof(ExpansionArea) <= kExpansionDataSize);

}  // namespace

int BlockCodeWidth(int next) {
  if (next < 512) return 9;
  if (next < 1024) return 10;
  if (next < 2048) return 11;
  if (next < 4096) return 12;
  return 13;
}

bool BlockExpander(const uint8_t* block, size_t blockLength, uint8_t* out, size_t outCapacity,
                   size_t& outLength) {
  if (block == nullptr || blockLength < 2) return false;
  const size_t total = GetU16(block);
  // A stated size the result cannot hold is refused rather than cut.
  if (total > outCapacity) return false;
  if (total == 0) {  // an empty block: nothing to expand
    outLength = 0;
    return true;
  }
  ContainerData& c = Container();
  uint16_t* prefix = c.expanderPrefix;
  uint8_t* suffix = c.expanderSuffix;
  uint16_t* stack = c.expanderStack;
  // Only entries made in this block are ever named or reached (a chain
  // that reaches the entry being made loops and fails), so what earlier
  // blocks left in the tables never shows in a result.
  for (int k = 0; k < kFirstEntry; ++k) suffix[k] = uint8_t(k);

  const uint8_t* stream = block + 2;
  const size_t streamBytes = blockLength - 2;
  size_t batchStart = 0;
  size_t produced = 0;
  int next = kFirstEntry;
  bool wrapped = false;
  uint8_t* result = ProgramRecord<ExpansionArea>(kExpansionDataOffset).bytes;
  while (true) {
    const int width = BlockCodeWidth(next);
    const size_t batchBytes = size_t(32 * width);
    const uint32_t mask = (1u << width) - 1;
    for (int j = 0; j < 256; ++j) {
      const size_t bit = size_t(j) * size_t(width);
      const size_t at = batchStart + bit / 8;
      // A code needs ceil((bit % 8 + width) / 8) bytes; the stream may end first.
      const size_t needed = (bit % 8 + size_t(width) + 7) / 8;
      if (at + needed > streamBytes) return false;
      uint32_t bits = stream[at] | (uint32_t(stream[at + 1]) << 8);
      if (needed > 2) bits |= uint32_t(stream[at + 2]) << 16;
      const int k = int((bits >> (bit % 8)) & mask);

      // Only entries already made may be named: before the first wrap that
      // is below next; never next itself, nor entry 8191 after a wrap.
      if (k >= kFirstEntry && (k == next || (!wrapped && k > next) || k == kLastEntry)) return false;
      prefix[next] = uint16_t(k);
      int depth = 0;
      int code = k;
      while (code >= kFirstEntry) {
        if (depth == kEntries) return false;  // a chain that never ends
        stack[depth++] = uint16_t(code);
        code = prefix[code];
      }
      const uint8_t first = uint8_t(code);
      if (next > kFirstEntry) suffix[next - 1] = first;
      result[produced++] = first;
      if (produced == total) break;
      while (depth > 0) {
        result[produced++] = suffix[stack[--depth]];
        if (produced == total) break;
      }
      if (produced == total) break;
      if (++next == kEntries) {
        next = kFirstEntry;
        wrapped = true;
      }
    }
    if (produced == total) break;
    batchStart += batchBytes;
  }
  std::memcpy(out, result, produced);
  outLength = produced;
  return true;
}

}  // namespace docview
