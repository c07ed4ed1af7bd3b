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

// Makes the lines of the pages now in the line buffer ready for ScanLine.
void HoldPairText();
// Room for one line the scan had to unpack or read.
struct ScanScratch {
  char area[kExpansionArea];
  std::string read;
};
// Line buffer index k with its colour codes, as FetchLine gives it. The
// text lives in `scratch` or in the line buffer, until the next call.
std::string_view ScanLine(int k, ScanScratch& scratch);

// Looks for a text of up to kSearchTextWidth bytes in lines. With foldCase
// the letters a to z count as A to Z on both sides; no other byte is folded.
class TextFinder {
 public:
  TextFinder(std::string_view text, bool foldCase);
  // The 0-based position of the first occurrence in `line`, or npos.
  size_t Find(std::string_view line) const;
  static constexpr size_t npos = std::string_view::npos;

 private:
  template <bool kFold>
  size_t FindIn(const uint8_t* p, size_t n) const;
  template <bool kFold>
  bool MatchesAt(const uint8_t* p) const;

  uint8_t needle_[kSearchTextWidth] = {};
  size_t length_ = 0;
  bool foldCase_ = false;
};

}  // namespace docview
