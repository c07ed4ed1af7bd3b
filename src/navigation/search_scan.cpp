// The search's view of the document: the lines of the two buffered pages,
// and the substring finder that looks through them.
#include "navigation/search_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "container/doc_trailer.h"

namespace docview {

// Each page's text comes in with one read (page blocks are in memory from
// the start), so the scan looks at lines where they lie.
void HoldPairText() {
  for (int slot : {1, 2})
    if (Buffer().heldTextPos[slot] == 0) LoadPageText(slot);
}

PairLines::PairLines() : last_(std::min(PageStride() + int(Trailer().linesPerPage), kLineIndices - 1)) {
  LinesInMemory(0, last_, lines_);
  // Separator rows are no text: the scan sees them as empty lines.
  if (Trailer().pageSeparator != 0)
    for (int k = 0; k <= last_; k += PageStride()) lines_[k] = LineBytes{{}, false, true};
}

std::string_view PairLines::Line(int k) {
  if (k < 0 || k > last_) return {};
  const LineBytes& line = lines_[k];
  if (!line.inMemory) {
    read_ = FetchLine(k);  // a page text too long for its block: damage
    return read_;
  }
  if (!line.packed) return line.bytes;
  return {area_, TextUnpacker(line.bytes, area_)};
}

int PairLines::NextCandidate(int k, int to, const TextFinder& finder) const {
  to = std::min(to, last_);
  // Lines k to r, their bytes from `begin` to `end` (empty lines have none).
  const char *begin = nullptr, *end = nullptr;
  int r = k - 1;
  for (; r < to; ++r) {
    const LineBytes& line = lines_[r + 1];
    if (!line.inMemory || line.packed) break;
    if (line.bytes.empty()) continue;
    if (begin == nullptr) {
      begin = end = line.bytes.data();
    } else if (line.bytes.data() != end) {
      break;
    }
    end += line.bytes.size();
  }
  if (r < k) return k;
  const size_t at = begin == nullptr ? TextFinder::npos : finder.Find({begin, size_t(end - begin)});
  if (at == TextFinder::npos) return r + 1;
  // The first place found lies in the first line that ends after it; a
  // place that runs on into the next line is no place in either.
  const char* place = begin + at;
  for (int i = k; i <= r; ++i) {
    const std::string_view bytes = lines_[i].bytes;
    if (bytes.empty() || place >= bytes.data() + bytes.size()) continue;
    return place + finder.Length() <= bytes.data() + bytes.size() ? i : i + 1;
  }
  return r + 1;
}

namespace {

// Sixteen bytes at a time, in the compiler's portable vector types.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

Bytes16 Load(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Bytes16 Splat(uint8_t b) { return Bytes16{} + b; }

// Code page 437's lower-case letters with an upper-case letter beside it.
struct CasePair {
  uint8_t lower, upper;
};
constexpr CasePair kAccentedPairs[] = {{0x82, 0x90}, {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A},
                                       {0xA4, 0xA5}, {0x86, 0x8F}, {0x91, 0x92}, {0x87, 0x80}};

constexpr std::array<uint8_t, 256> kFolded = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (const CasePair& p : kAccentedPairs) t[p.lower] = p.upper;
  return t;
}();

uint8_t FoldByte(uint8_t c) { return kFolded[c]; }

bool AnyHighByte(Bytes16 v) {
  uint64_t halves[2];
  std::memcpy(halves, &v, sizeof halves);
  return ((halves[0] | halves[1]) & 0x8080808080808080) != 0;
}

template <bool kFold>
Bytes16 FoldBytes(Bytes16 v) {
  if (!kFold) return v;
  const Bytes16 lower = Bytes16(v >= Splat('a')) & Bytes16(v <= Splat('z'));
  v -= lower & Splat(32);
  // Most text has no byte of 80h or above: the accented letters only then.
  if (!AnyHighByte(v)) return v;
  for (const CasePair& p : kAccentedPairs) {
    const Bytes16 is = Bytes16(v == Splat(p.lower));
    v = (v & ~is) | (Splat(p.upper) & is);
  }
  return v;
}

// Bit 8j is set for each lane j of the first (or last) eight of `v` that
// is all ones.
constexpr uint64_t kLaneBits = 0x0101010101010101;

uint64_t LowLanes(Bytes16 v) {
  uint64_t lanes;
  std::memcpy(&lanes, &v, sizeof lanes);
  return lanes & kLaneBits;
}

uint64_t HighLanes(Bytes16 v) {
  uint64_t lanes;
  std::memcpy(&lanes, reinterpret_cast<const uint8_t*>(&v) + 8, sizeof lanes);
  return lanes & kLaneBits;
}

}  // namespace

uint8_t FoldCase(uint8_t c) { return FoldByte(c); }

bool PlainlyPacked(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  // A count of FFh blanks is taken as a code too: FFh FFh 00h is refused
  // with the rest, which costs a look line by line and nothing else.
  size_t i = 0;
  for (; i + 17 <= n; i += 16) {
    const Bytes16 v = Load(p + i);
    const Bytes16 blanks = Bytes16(v == Splat(0xFF));
    const Bytes16 codes = Bytes16(v >= Splat(0xFC)) & ~blanks;
    const Bytes16 noBlanks = blanks & Bytes16(Load(p + i + 1) == Splat(0));
    if (AnyHighByte((codes | noBlanks) & Splat(0x80))) return false;
  }
  for (; i < n; ++i) {
    if (p[i] < 0xFC) continue;
    if (p[i] != 0xFF || (i + 1 < n && p[i + 1] == 0)) return false;
  }
  return true;
}

TextFinder TextFinder::PackedPiece() const {
  size_t best = 0, bestLength = 0;
  for (size_t i = 1; i < length_;) {
    const auto kept = [&](size_t j) {
      return needle_[j] != ' ' && needle_[j] < 0x80 && needle_[j - 1] != ' ';
    };
    if (!kept(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < length_ && kept(j)) ++j;
    if (j - i > bestLength) best = i, bestLength = j - i;
    i = j;
  }
  if (bestLength < 2) bestLength = 0;
  return TextFinder(std::string_view(reinterpret_cast<const char*>(needle_) + best, bestLength), foldCase_);
}

TextFinder::TextFinder(std::string_view text, bool foldCase) : foldCase_(foldCase) {
  length_ = text.size() < sizeof needle_ ? text.size() : sizeof needle_;
  for (size_t i = 0; i < length_; ++i) needle_[i] = foldCase ? FoldByte(uint8_t(text[i])) : uint8_t(text[i]);
}

template <bool kFold>
bool TextFinder::MatchesAt(const uint8_t* p) const {
  for (size_t j = 1; j + 1 < length_; ++j)
    if ((kFold ? FoldByte(p[j]) : p[j]) != needle_[j]) return false;
  return true;
}

// Sixteen places at once: the places whose byte matches the text's first
// byte and whose byte length - 1 further on matches its last are compared
// in full. The last sixteen places overlap the ones before; they have no
// match there, so the first one found is still the first.
template <bool kFold>
size_t TextFinder::FindIn(const uint8_t* p, size_t n) const {
  const size_t m = length_, places = n - m + 1;
  const Bytes16 first = Splat(needle_[0]), last = Splat(needle_[m - 1]);
  if (places >= 16) {
    for (size_t i = 0;; i += 16) {
      if (i + 16 > places) i = places - 16;
      const Bytes16 both = Bytes16(FoldBytes<kFold>(Load(p + i)) == first) &
                           Bytes16(FoldBytes<kFold>(Load(p + i + m - 1)) == last);
      for (uint64_t lanes = LowLanes(both); lanes != 0; lanes &= lanes - 1) {
        const size_t at = i + size_t(__builtin_ctzll(lanes)) / 8;
        if (MatchesAt<kFold>(p + at)) return at;
      }
      for (uint64_t lanes = HighLanes(both); lanes != 0; lanes &= lanes - 1) {
        const size_t at = i + 8 + size_t(__builtin_ctzll(lanes)) / 8;
        if (MatchesAt<kFold>(p + at)) return at;
      }
      if (i + 16 == places) return npos;
    }
  }
  for (size_t i = 0; i < places; ++i) {
    const uint8_t a = kFold ? FoldByte(p[i]) : p[i], z = kFold ? FoldByte(p[i + m - 1]) : p[i + m - 1];
    if (a == needle_[0] && z == needle_[m - 1] && MatchesAt<kFold>(p + i)) return i;
  }
  return npos;
}

size_t TextFinder::Find(std::string_view line) const {
  if (length_ == 0) return 0;
  if (line.size() < length_) return npos;
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  return foldCase_ ? FindIn<true>(p, line.size()) : FindIn<false>(p, line.size());
}

}  // namespace docview
