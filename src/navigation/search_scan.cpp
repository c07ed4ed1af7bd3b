// The search's view of the document: the lines of the two buffered pages,
// and the substring finder that looks through them.
#include "navigation/search_scan.h"

#include "container/doc_trailer.h"

namespace docview {

// Each page's text comes in with one read (page blocks are in memory from
// the start), so the scan looks at lines where they lie.
void HoldPairText() {
  for (int slot : {1, 2})
    if (Buffer().heldTextPos[slot] == 0) LoadPageText(slot);
}

std::string_view ScanLine(int k, std::string& scratch) {
  std::string_view bytes;
  bool packed;
  if (!LineInMemory(k, bytes, packed)) {
    scratch = FetchLine(k);  // a page text too long for its block: damage
    return scratch;
  }
  if (!packed) return bytes;
  scratch = TextUnpacker(bytes);
  return scratch;
}

TextFinder::TextFinder(std::string_view text, bool foldCase) {
  for (int c = 0; c < 256; ++c) fold_[c] = uint8_t(foldCase && c >= 'a' && c <= 'z' ? c - 32 : c);
  length_ = text.size() < sizeof needle_ ? text.size() : sizeof needle_;
  for (size_t i = 0; i < length_; ++i) needle_[i] = fold_[uint8_t(text[i])];
  // How far the window may move when its last byte is c: to the last place
  // in the text (its final byte aside) that c matches, else past c.
  for (int c = 0; c < 256; ++c) {
    size_t shift = length_;
    for (size_t j = 0; j + 1 < length_; ++j)
      if (needle_[j] == fold_[c]) shift = length_ - 1 - j;
    shift_[c] = uint8_t(shift);
  }
}

bool TextFinder::MatchesAt(const uint8_t* p) const {
  for (size_t j = 0; j + 1 < length_; ++j)
    if (fold_[p[j]] != needle_[j]) return false;
  return true;
}

size_t TextFinder::Find(std::string_view line) const {
  const size_t n = line.size();
  if (length_ == 0) return 0;
  if (n < length_) return npos;
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  const uint8_t last = needle_[length_ - 1];
  for (size_t i = 0; i <= n - length_;) {
    const uint8_t c = p[i + length_ - 1];
    if (fold_[c] == last && MatchesAt(p + i)) return i;
    i += shift_[c];
  }
  return npos;
}

}  // namespace docview
