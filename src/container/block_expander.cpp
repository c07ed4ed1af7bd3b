// The block expander: LZW codes of 9 to 13 bits in batches of 256, the width
// of a batch fixed by the dictionary counter when the batch starts, packed
// least significant bit first; the dictionary wraps to 256 after 8191
// without a reset code.
//
// Strings are copied, not walked: the entry a code makes stands for that
// code's text plus the first byte of the next code's text, which is a piece
// of the text expanded already, from where the code's text starts to one
// byte past its end (the start of the next entry's text). The format defines
// an entry's string by its chain of prefixes, though, and every entry is
// made anew exactly 7,936 codes after it was made; that changes the string
// of each entry built on it. So each entry keeps how many codes its copy
// stays good for, and an entry named later than that is resolved by walking
// its chain, as the format defines it.
//
// A damaged stream cannot take the expander outside its tables: a code that
// names an entry not yet made, or whose chain does not end, fails the
// expansion, as does a stream that ends before the stated size is reached.
#include <algorithm>
#include <cstring>

#include "container/block_codes.h"
#include "container/doc_trailer.h"
#include "container/le_bytes.h"
#include "machine/memory_map.h"

namespace docview {

namespace {

constexpr int kFirstEntry = 256;
constexpr int kEntries = 8192;
constexpr int kLastEntry = kEntries - 1;        // receives a prefix, never its last byte
constexpr int kCycle = kEntries - kFirstEntry;  // codes from an entry's making to its remaking
constexpr int kCodesPerBatch = 256;
constexpr size_t kMaxBatchBytes = 32 * 13;
// The 32-bit read of a batch's last code reaches two bytes past the batch.
constexpr size_t kBatchSlack = 2;
// Copies of up to this many bytes are done as one fixed-size move.
constexpr size_t kShortCopy = 16;

// Codes since entry `code` was last made, counted when `next` is about to
// be made; 0 for `next` itself.
int Age(int next, int code) {
  const int age = next - code;
  return age < 0 ? age + kCycle : age;
}

// The 256 codes of a batch W bits wide, from a batch followed by kBatchSlack
// readable bytes.
template <int W>
void UnpackBatch(const uint8_t* batch, uint16_t* codes) {
  constexpr uint32_t mask = (1u << W) - 1;
  for (int group = 0; group < kCodesPerBatch / 8; ++group, batch += W, codes += 8)
    for (int j = 0; j < 8; ++j)
      codes[j] = uint16_t((uint32_t(GetI32(batch + j * W / 8)) >> (j * W % 8)) & mask);
}

void UnpackBatch(int width, const uint8_t* batch, uint16_t* codes) {
  // clang-format off
  switch (width) {
    case 9: return UnpackBatch<9>(batch, codes);
    case 10: return UnpackBatch<10>(batch, codes);
    case 11: return UnpackBatch<11>(batch, codes);
    case 12: return UnpackBatch<12>(batch, codes);
    default: return UnpackBatch<13>(batch, codes);
  }
  // clang-format on
}

// Unpacks the batch at `batchStart` of the stream; the number of its codes
// the stream holds whole (256 unless the stream ends inside the batch).
int ReadBatch(const uint8_t* stream, size_t streamBytes, size_t batchStart, int width, uint16_t* codes) {
  const size_t batchBytes = size_t(32 * width);
  const size_t have = batchStart < streamBytes ? streamBytes - batchStart : 0;
  if (have >= batchBytes + kBatchSlack) {
    UnpackBatch(width, stream + batchStart, codes);
    return kCodesPerBatch;
  }
  // The stream's last batch, cut short or not: from a padded copy.
  uint8_t padded[kMaxBatchBytes + kBatchSlack] = {};
  std::memcpy(padded, stream + batchStart, std::min(have, batchBytes));
  UnpackBatch(width, padded, codes);
  return have >= batchBytes ? kCodesPerBatch : int(have * 8 / size_t(width));
}

// The expansion's run: the tables, the text so far, the entry being made.
struct Expansion {
  uint16_t* prefix;
  uint16_t* start;  // where the text of the code that made the entry starts
  uint16_t* life;   // codes after its making for which that copy is its string
  uint8_t* text;
  size_t total;
  size_t produced = 0;
  int next = kFirstEntry;
};

// The last byte of entry e's string: the first byte of the text after the
// code that made it.
uint8_t LastByte(const Expansion& x, int e) { return x.text[x.start[e + 1]]; }

// Appends entry k's string by copying it from the text written already.
// Returns how long the new entry's copy stays good.
int CopyEntry(Expansion& x, int k, int age) {
  const size_t from = x.start[k];
  const size_t length = size_t(x.start[k + 1]) - from + 1;
  uint8_t* to = x.text + x.produced;
  const size_t room = x.total - x.produced;
  // All but the last byte lie before `to`; the last one is at `to` itself
  // when k is the entry being completed by this very code.
  const size_t body = length - 1;
  if (body <= kShortCopy) {
    uint8_t moved[kShortCopy];
    std::memcpy(moved, x.text + from, kShortCopy);
    std::memcpy(to, moved, kShortCopy);  // past `room` only into the text's slack
  } else {
    std::memcpy(to, x.text + from, std::min(body, room));
  }
  if (length <= room) to[body] = x.text[from + body];
  x.produced += std::min(length, room);
  return x.life[k] - age;
}

// Appends entry k's string by walking its chain of prefixes; false when the
// chain never ends. `life`: how long the new entry's copy stays good.
bool WalkEntry(Expansion& x, int k, int& life) {
  int depth = 0;
  int code = k;
  life = kCycle;
  while (code >= kFirstEntry) {
    if (depth == kEntries) return false;  // a chain that never ends
    life = std::min(life, kCycle - Age(x.next, code));
    ++depth;
    code = x.prefix[code];
  }
  // The first byte first: it is the last byte of the entry being completed.
  x.text[x.produced] = uint8_t(code);
  size_t at = x.produced + size_t(depth);
  for (code = k; code >= kFirstEntry; code = x.prefix[code], --at)
    if (at < x.total) x.text[at] = LastByte(x, code);
  x.produced = std::min(x.produced + size_t(depth) + 1, x.total);
  return true;
}

// The result is built here, apart, and copied at the end: a failure leaves
// `out` as it was, and `out` may be the block itself. The slack takes the
// tail of a short fixed-size copy.
struct ExpansionArea {
  uint8_t bytes[65536 + kShortCopy];
};
static_assert(sizeof(ExpansionArea) <= kExpansionDataSize);
static_assert(sizeof(ExpansionArea) <= sizeof(ExpanderWork::area));
static_assert(sizeof(ExpanderWork::prefix) == sizeof(ContainerData::expanderPrefix));

}  // namespace

int BlockCodeWidth(int next) {
  if (next < 512) return 9;
  if (next < 1024) return 10;
  if (next < 2048) return 11;
  if (next < 4096) return 12;
  return 13;
}

namespace {

// The expansion with the work tables and result area given; one copy of
// it for both callers (it is the viewer's largest function).
[[gnu::noinline]] bool Expand(const uint8_t* block, size_t blockLength, uint8_t* out, size_t outCapacity,
                              size_t& outLength, uint16_t* prefix, uint16_t* start, uint16_t* life,
                              uint8_t* result) {
  if (block == nullptr || blockLength < 2) return false;
  const size_t total = GetU16(block);
  // A stated size the result cannot hold is refused rather than cut.
  if (total > outCapacity) return false;
  if (total == 0) {  // an empty block: nothing to expand
    outLength = 0;
    return true;
  }
  // Only entries made in this block are ever named or reached (a chain
  // that reaches the entry being made loops and fails), so what earlier
  // blocks left in the tables never shows in a result.
  Expansion x{prefix, start, life, result, total};

  const uint8_t* stream = block + 2;
  const size_t streamBytes = blockLength - 2;
  size_t batchStart = 0;
  bool wrapped = false;
  uint16_t codes[kCodesPerBatch];
  while (true) {
    const int width = BlockCodeWidth(x.next);
    const int whole = ReadBatch(stream, streamBytes, batchStart, width, codes);
    for (int j = 0; j < kCodesPerBatch; ++j) {
      if (j == whole) return false;  // the stream ends before the text does
      const int k = codes[j];
      const int next = x.next;
      // Only entries already made may be named: before the first wrap that
      // is below next; never next itself, nor entry 8191 after a wrap.
      if (k >= kFirstEntry && (k == next || (!wrapped && k > next) || k == kLastEntry)) return false;
      x.prefix[next] = uint16_t(k);
      x.start[next] = uint16_t(x.produced);
      int life = kCycle;
      if (k < kFirstEntry) {
        result[x.produced++] = uint8_t(k);
      } else if (const int age = Age(next, k); age < x.life[k]) {
        life = CopyEntry(x, k, age);
      } else if (!WalkEntry(x, k, life)) {
        return false;
      }
      x.life[next] = uint16_t(life);
      if (x.produced == total) {
        std::memcpy(out, result, total);
        outLength = total;
        return true;
      }
      if (++x.next == kEntries) {
        x.next = kFirstEntry;
        wrapped = true;
      }
    }
    batchStart += size_t(32 * width);
  }
}

}  // namespace

bool BlockExpander(const uint8_t* block, size_t blockLength, uint8_t* out, size_t outCapacity,
                   size_t& outLength) {
  ContainerData& c = Container();
  return Expand(block, blockLength, out, outCapacity, outLength, c.expanderPrefix, c.expanderStart,
                c.expanderLife, ProgramRecord<ExpansionArea>(kExpansionDataOffset).bytes);
}

bool BlockExpander(const uint8_t* block, size_t blockLength, uint8_t* out, size_t outCapacity,
                   size_t& outLength, ExpanderWork& work) {
  return Expand(block, blockLength, out, outCapacity, outLength, work.prefix, work.start, work.life,
                work.area);
}

}  // namespace docview
