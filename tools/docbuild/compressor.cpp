// Block compression: the encoder of the viewer's block expander.
//
// The expander's dictionary has 8,192 entries; every code it reads creates
// the entry `next` (its prefix is that code, its last byte the first byte
// of the following code's string) and `next` wraps from 8,191 to 256 with
// no reset, so old entries are overwritten in order and those not yet
// overwritten keep their strings. The encoder keeps exactly the expander's
// table: entry e is the pair (prefix code, last byte), found through a hash
// of the pair. A string is reached by walking pairs from its first byte, so
// an entry whose prefix was overwritten now stands for the new prefix's
// string plus its byte, exactly as the expander resolves it.
//
// Four rules keep the codes decodable. The entry about to be created
// (`next`) is dropped from the table before the next string is matched: the
// expander sets its prefix before it resolves the code, so neither that
// entry nor anything built on it may be named. Entry 8,191 is never
// entered: the code after it finds `next` = 256 and never gives it its last
// byte. Codes are written in batches of 256 whose width is fixed by `next`
// at the batch's start, least significant bit first; and so after a wrap,
// when the batches are 9 bits wide again, a string whose entry lies above
// the width is cut back to its longest prefix that can be written.
#include <algorithm>
#include <vector>

#include "container/block_codes.h"
#include "docbuild/docbuild.h"

namespace docview {
namespace {

constexpr int kEntries = 8192;
constexpr int kFirstEntry = 256;
constexpr int kMostLive = kEntries - kFirstEntry - 1;  // 7,935 pairs at most
constexpr uint32_t kEmpty = 0xFFFFFFFF;

// Open-addressed hash from (prefix code, byte) to entry, with deletion,
// sized for the pairs a block can make (one a code, a code a byte at
// least) at a load below 1/4: a page of a few lines does not fill 192 KB
// of table, which was most of a build of many short pages.
class PairTable {
 public:
  explicit PairTable(size_t mostPairs) {
    while ((size_t(1) << bits_) < 4 * mostPairs) ++bits_;
    keys_.assign(size_t(1) << bits_, kEmpty);
    codes_.assign(keys_.size(), 0);
    mask_ = uint32_t(keys_.size() - 1);
  }

  static uint32_t Key(int prefix, uint8_t byte) { return uint32_t(prefix) << 8 | byte; }

  int Find(uint32_t key) const {
    for (uint32_t i = Slot(key);; i = (i + 1) & mask_) {
      if (keys_[i] == kEmpty) return -1;
      if (keys_[i] == key) return codes_[i];
    }
  }
  void Insert(uint32_t key, int code) {
    uint32_t i = Slot(key);
    while (keys_[i] != kEmpty) i = (i + 1) & mask_;
    keys_[i] = key;
    codes_[i] = uint16_t(code);
  }
  // Removes key, moving later members of its cluster back (no tombstones).
  void Erase(uint32_t key) {
    uint32_t i = Slot(key);
    while (keys_[i] != key) {
      if (keys_[i] == kEmpty) return;
      i = (i + 1) & mask_;
    }
    keys_[i] = kEmpty;
    for (uint32_t j = (i + 1) & mask_; keys_[j] != kEmpty; j = (j + 1) & mask_) {
      uint32_t home = Slot(keys_[j]);
      // Move j into the hole at i when its home is not in (i, j].
      bool between = i < j ? (home > i && home <= j) : (home > i || home <= j);
      if (!between) {
        keys_[i] = keys_[j];
        codes_[i] = codes_[j];
        keys_[j] = kEmpty;
        i = j;
      }
    }
  }

 private:
  uint32_t Slot(uint32_t key) const { return (key * 2654435761u) >> (32 - bits_); }
  int bits_ = 6;
  uint32_t mask_ = 0;
  std::vector<uint32_t> keys_;
  std::vector<uint16_t> codes_;
};

// Packs codes into batches of 256, each as wide as `next` at its start
// demands; the last batch ends after the last code's final byte.
void PackCodes(const std::vector<uint16_t>& codes, std::string& out) {
  int next = kFirstEntry;
  for (size_t start = 0; start < codes.size(); start += 256) {
    int width = BlockCodeWidth(next);
    size_t count = std::min<size_t>(256, codes.size() - start);
    uint64_t acc = 0;
    int bits = 0;
    for (size_t j = 0; j < count; ++j) {
      acc |= uint64_t(codes[start + j]) << bits;
      for (bits += width; bits >= 8; bits -= 8, acc >>= 8) out += char(acc & 0xFF);
    }
    if (bits > 0) out += char(acc & 0xFF);
    next += 256;
    if (next >= kEntries) next -= kEntries - kFirstEntry;
  }
}

}  // namespace

std::string CompressPageBlock(std::string_view data) {
  std::string out;
  out += char(data.size() & 0xFF);
  out += char((data.size() >> 8) & 0xFF);
  if (data.empty()) return out;

  // Each code makes at most one entry, and `next` climbs one a code until
  // it wraps: a short block needs only the entries below 257 + its size.
  const size_t entriesUsed = std::min<size_t>(kEntries, kFirstEntry + data.size() + 1);
  PairTable table(std::min<size_t>(kMostLive, data.size()));
  std::vector<uint32_t> keyOf(entriesUsed, kEmpty);  // the pair each live entry is filed under
  std::vector<uint16_t> codes;
  codes.reserve(data.size() / 2 + 16);
  int next = kFirstEntry;
  int limit = 1 << BlockCodeWidth(next);  // codes the current batch can hold
  const size_t n = data.size();
  for (size_t start = 0; start < n;) {
    if (codes.size() % 256 == 0) limit = 1 << BlockCodeWidth(next);
    // The longest string from `start` whose code fits the batch's width.
    // After a wrap the batches are narrow again while old entries above
    // the width still stand for strings: those cannot be written.
    int w = uint8_t(data[start]);
    int fit = w;
    size_t end = start + 1, fitEnd = end;
    for (; end < n; ++end) {
      int found = table.Find(PairTable::Key(w, uint8_t(data[end])));
      if (found < 0) break;
      w = found;
      if (w < limit) fit = w, fitEnd = end + 1;
    }
    codes.push_back(uint16_t(fit));
    // The entry this code creates: its string plus the first byte of the
    // next string. When the string was cut back to fit, that pair is on
    // the path already and the entry only repeats it; 8,191 is never
    // completed by the expander.
    if (fitEnd < n && next != kEntries - 1) {
      uint32_t key = PairTable::Key(fit, uint8_t(data[fitEnd]));
      if (table.Find(key) < 0) {
        table.Insert(key, next);
        keyOf[next] = key;
      }
    }
    next = next + 1 == kEntries ? kFirstEntry : next + 1;
    // The expander overwrites `next` before it resolves the following code.
    if (keyOf[next] != kEmpty) {
      table.Erase(keyOf[next]);
      keyOf[next] = kEmpty;
    }
    start = fitEnd;
  }
  PackCodes(codes, out);
  return out;
}

}  // namespace docview
