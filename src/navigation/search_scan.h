// What the search's scan reads, apart from its keys and screen: the lines
// of the two pages in the line buffer, and a substring finder for them.
// Only the navigation's own files include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"

namespace docview {

// Makes the lines of the pages now in the line buffer ready for PairLines.
void HoldPairText();

// Looks for a text of up to kSearchTextWidth bytes in lines. With foldCase
// the letters a to z count as A to Z on both sides; no other byte is folded.
class TextFinder {
 public:
  TextFinder(std::string_view text, bool foldCase);
  // The 0-based position of the first occurrence in `line`, or npos.
  size_t Find(std::string_view line) const;
  static constexpr size_t npos = std::string_view::npos;
  size_t Length() const { return length_; }

 private:
  template <bool kFold>
  size_t FindIn(const uint8_t* p, size_t n) const;
  template <bool kFold>
  bool MatchesAt(const uint8_t* p) const;

  uint8_t needle_[kSearchTextWidth] = {};
  size_t length_ = 0;
  bool foldCase_ = false;
};

// The lines of the pair in the line buffer as the scan sees them, taken
// from the buffer once (after HoldPairText); valid until the buffer is
// loaded again.
class PairLines {
 public:
  PairLines();
  // Line buffer index k with its colour codes, as FetchLine gives it. The
  // text lives here or in the line buffer, until the next call.
  std::string_view Line(int k);
  // The first index from k to `to` whose line may hold the finder's text,
  // found by looking through the lines from k on whose texts follow each
  // other unpacked in memory all at once: k when line k may hold it or is
  // not such a line, one past the lines looked through when none holds it.
  int NextCandidate(int k, int to, const TextFinder& finder) const;

 private:
  int last_;
  LineBytes lines_[kLineIndices];
  char area_[kExpansionArea];
  std::string read_;
};

}  // namespace docview
