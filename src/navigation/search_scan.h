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

// A letter as the search compares it when case is ignored: a to z as A to
// Z, and code page 437's lower-case letters that have an upper-case one as
// that one (é É, ä Ä, ö Ö, ü Ü, ñ Ñ, å Å, æ Æ, ç Ç); other bytes as they are.
// Bytes below 80h stay below it, the others above it.
uint8_t FoldCase(uint8_t c);

// Looks for a text of up to kSearchTextWidth bytes in lines. With foldCase
// both sides are compared as FoldCase gives them.
class TextFinder {
 public:
  TextFinder(std::string_view text, bool foldCase);
  // The 0-based position of the first occurrence in `line`, or npos.
  size_t Find(std::string_view line) const;
  static constexpr size_t npos = std::string_view::npos;
  size_t Length() const { return length_; }
  // A finder for the longest piece of the text that the packing of lines
  // leaves as it is wherever the text occurs in a packed line: bytes below
  // 80h, neither blank nor after a blank (the packing may join a blank
  // with the byte after it), so never the text's first byte. In packed
  // bytes that PlainlyPacked, any line holding the text holds that piece.
  // Length 0 when the text has none of two bytes or more.
  TextFinder PackedPiece() const;

 private:
  template <bool kFold>
  size_t FindIn(const uint8_t* p, size_t n) const;
  template <bool kFold>
  bool MatchesAt(const uint8_t* p) const;

  uint8_t needle_[kSearchTextWidth] = {};
  size_t length_ = 0;
  bool foldCase_ = false;
};

// Whether packed bytes expand byte for byte: no escape (FCh), no run of
// a byte (FDh, FEh) and no run of no blanks (FFh 00h), so that every
// expanded byte that is neither blank nor after a blank is a byte of their
// own, next to the bytes around it.
bool PlainlyPacked(std::string_view bytes);

// The lines of the pair in the line buffer as the scan sees them, taken
// from the buffer once (after HoldPairText); valid until the buffer is
// loaded again.
class PairLines {
 public:
  PairLines();
  // Line buffer index k with its colour codes, as FetchLine gives it (a
  // separator row as empty). The text lives here or in the line buffer,
  // until the next call.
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
