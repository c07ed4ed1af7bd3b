// The trailer and its sub-records: every field at its offset and size, and
// the codecs' round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "container/doc_trailer.h"

namespace docview {
namespace {

// Pins the byte layout of the trailer and its sub-records by encoding known values and comparing
// the raw bytes, then decoding them again. A table drives the trailer check: each row sets one
// field in a zeroed trailer, and the encoded block must be zero outside that field's offset and
// size. The round trips alone could not catch an encoder and decoder that agree on a wrong offset,
// so the expected offsets and bytes are written out as literals. The last test covers the
// blank-padded text that the trailer's character fields hold.
struct FieldCase {
  const char* name;
  size_t offset;
  size_t size;
  std::function<void(DocTrailer&)> set;  // writes the bytes 11 22 33 44 (or 'T' text)
  bool text = false;
};

// Low byte first this is 11 22, so a swapped byte order shows up in the comparison.
void I16(int16_t& f) { f = 0x2211; }
void I32(int32_t& f) { f = 0x44332211; }
// N comes from the array itself, so a field declared longer or shorter than its table row gives
// the wrong number of T bytes. No terminating NUL is left.
template <size_t N>
void Txt(char (&f)[N]) {
  std::memset(f, 'T', N);
}

TEST(DocTrailer, EveryFieldHasItsOffsetAndSize) {
  // Arrays are sampled, not listed in full: a bookmark takes 26 + 4 = 30 bytes, so the third
  // starts at 140 + 2 * 30 = 200, and the tenth jump entry is at 294 + 9 * 4 = 330.
  const std::vector<FieldCase> cases = {
      {"signature", 0, 2, [](DocTrailer& t) { I16(t.signature); }},
      {"storedFileName", 2, 12, [](DocTrailer& t) { Txt(t.storedFileName); }, true},
      {"title", 14, 39, [](DocTrailer& t) { Txt(t.title); }, true},
      {"menuBannerText", 53, 35, [](DocTrailer& t) { Txt(t.menuBannerText); }, true},
      {"password", 88, 12, [](DocTrailer& t) { Txt(t.password); }, true},
      {"printDevice", 100, 18, [](DocTrailer& t) { Txt(t.printDevice); }, true},
      {"pageTablePos", 118, 4, [](DocTrailer& t) { I32(t.pageTablePos); }},
      {"pageCount", 122, 2, [](DocTrailer& t) { I16(t.pageCount); }},
      {"linesPerPage", 124, 2, [](DocTrailer& t) { I16(t.linesPerPage); }},
      {"indexTablePos", 126, 4, [](DocTrailer& t) { I32(t.indexTablePos); }},
      {"indexCount", 130, 2, [](DocTrailer& t) { I16(t.indexCount); }},
      {"indexWidth", 132, 2, [](DocTrailer& t) { I16(t.indexWidth); }},
      {"indexAttr", 134, 2, [](DocTrailer& t) { I16(t.indexAttr); }},
      {"indexSelectAttr", 136, 2, [](DocTrailer& t) { I16(t.indexSelectAttr); }},
      {"bookmarkCount", 138, 2, [](DocTrailer& t) { I16(t.bookmarkCount); }},
      {"bookmark 1 name", 140, 26, [](DocTrailer& t) { Txt(t.bookmarks[0].name); }, true},
      {"bookmark 1 line", 166, 4, [](DocTrailer& t) { I32(t.bookmarks[0].line); }},
      {"bookmark 3 name", 200, 26, [](DocTrailer& t) { Txt(t.bookmarks[2].name); }, true},
      {"bookmark 5 name", 260, 26, [](DocTrailer& t) { Txt(t.bookmarks[4].name); }, true},
      {"bookmark 5 line", 286, 4, [](DocTrailer& t) { I32(t.bookmarks[4].line); }},
      {"jumpDepth", 290, 4, [](DocTrailer& t) { I32(t.jumpDepth); }},
      {"jumpStack 1", 294, 4, [](DocTrailer& t) { I32(t.jumpStack[0]); }},
      {"jumpStack 10", 330, 4, [](DocTrailer& t) { I32(t.jumpStack[9]); }},
      {"savedTopLine", 334, 4, [](DocTrailer& t) { I32(t.savedTopLine); }},
      {"barAttr", 338, 2, [](DocTrailer& t) { I16(t.barAttr); }},
      {"monoTextAttr", 340, 2, [](DocTrailer& t) { I16(t.monoTextAttr); }},
      {"colourTextAttr", 342, 2, [](DocTrailer& t) { I16(t.colourTextAttr); }},
      {"terminalColours", 344, 2, [](DocTrailer& t) { I16(t.terminalColours); }},
      {"menuBannerAttr", 346, 2, [](DocTrailer& t) { I16(t.menuBannerAttr); }},
      {"formFeedAfterPage", 348, 2, [](DocTrailer& t) { I16(t.formFeedAfterPage); }},
      {"useBookmarkFile", 350, 2, [](DocTrailer& t) { I16(t.useBookmarkFile); }},
      {"reserved 352", 352, 2, [](DocTrailer& t) { I16(t.reserved352); }},
      {"searchIgnoresCase", 354, 2, [](DocTrailer& t) { I16(t.searchIgnoresCase); }},
      {"showPageIndicator", 356, 2, [](DocTrailer& t) { I16(t.showPageIndicator); }},
      {"offerMenu", 358, 2, [](DocTrailer& t) { I16(t.offerMenu); }},
      {"startInViewer", 360, 2, [](DocTrailer& t) { I16(t.startInViewer); }},
      {"printEnabled", 362, 2, [](DocTrailer& t) { I16(t.printEnabled); }},
      {"popupEnabled", 364, 2, [](DocTrailer& t) { I16(t.popupEnabled); }},
      {"pageSeparator", 366, 2, [](DocTrailer& t) { I16(t.pageSeparator); }},
      {"pageBlocks", 368, 2, [](DocTrailer& t) { I16(t.pageBlocks); }},
  };
  for (const FieldCase& c : cases) {
    DocTrailer t{};
    c.set(t);
    // Not initialised, so the encoder has to write every byte, zeros included, for the comparison
    // to hold.
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    std::vector<uint8_t> expected(kTrailerSize, 0);
    // For pageCount (offset 122, size 2) this puts 0x11 at 122 and 0x22 at 123; a 4-byte field
    // goes on to 0x33 and 0x44.
    for (size_t i = 0; i < c.size; ++i) expected[c.offset + i] = c.text ? 'T' : uint8_t(0x11 * (i + 1));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kTrailerSize), expected) << c.name;
    // And back: decoding gives the same field value.
    DocTrailer back = DecodeTrailer(bytes);
    // Comparing re-encoded bytes checks the decoder without needing a getter for each row.
    uint8_t again[kTrailerSize];
    EncodeTrailer(back, again);
    EXPECT_EQ(0, std::memcmp(bytes, again, kTrailerSize)) << c.name;
  }
}

TEST(DocTrailer, RoundTripKeepsEveryByte) {
  uint8_t bytes[kTrailerSize];
  // Neighbouring bytes differ by 7 modulo 256, so a byte dropped, swapped or shifted by one
  // changes the result. Unlike the table, this also fills any bytes no row names.
  for (size_t i = 0; i < kTrailerSize; ++i) bytes[i] = uint8_t(i * 7 + 3);
  uint8_t again[kTrailerSize];
  EncodeTrailer(DecodeTrailer(bytes), again);
  EXPECT_EQ(0, std::memcmp(bytes, again, kTrailerSize));
}

// Read as a little-endian signed 16-bit value, EE FF is 0xFFEE, which is -18.
TEST(DocTrailer, SignatureIsEeFfAndNegative18) {
  DocTrailer t = BlankTrailer();
  uint8_t bytes[kTrailerSize];
  EncodeTrailer(t, bytes);
  EXPECT_EQ(bytes[0], 0xEE);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(FieldText(t.title), "");
  EXPECT_EQ(bytes[14], ' ');  // text fields blank-padded
}

TEST(PageRecordCodec, RoundTripAndLayout) {
  // Four different bytes in the position expose any reordering; the count -7 is 0xFFF9, stored as
  // F9 FF.
  const PageRecord r{0x01020304, -7};
  uint8_t b[kPageRecordSize];
  EncodePageRecord(r, b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{4, 3, 2, 1, 0xF9, 0xFF}));
  const PageRecord back = DecodePageRecord(b);
  EXPECT_EQ(back.position, r.position);
  EXPECT_EQ(back.count, r.count);
}

TEST(IndexEntryCodec, RoundTripAndLayout) {
  // The negative line must keep its sign through 4 bytes, and 300 is 0x012C, stored as 2C 01.
  const IndexEntry e{-2, 0x0A0B0C0D, 300};
  uint8_t b[kIndexEntrySize];
  EncodeIndexEntry(e, b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 10),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x0D, 0x0C, 0x0B, 0x0A, 0x2C, 0x01}));
  const IndexEntry back = DecodeIndexEntry(b);
  EXPECT_EQ(back.line, e.line);
  EXPECT_EQ(back.textPosition, e.textPosition);
  EXPECT_EQ(back.textLength, e.textLength);
}

TEST(FieldTextTest, PadsCutsAndTrims) {
  char f[8];
  SetFieldText(f, "ab");
  // The length is given because a field carries no terminator; f began uninitialised, so the six
  // blanks come from SetFieldText.
  EXPECT_EQ(std::string(f, 8), "ab      ");
  EXPECT_EQ(FieldText(f), "ab");
  SetFieldText(f, "0123456789");
  EXPECT_EQ(std::string(f, 8), "01234567");
  EXPECT_EQ(FieldText(f), "01234567");  // a full field is shown whole
  // The field still holds 01234567 here, so the shorter text must also blank out the old tail, or
  // 4567 would remain after it.
  SetFieldText(f, " x  ");
  EXPECT_EQ(FieldText(f), " x");  // only trailing blanks go
}

}  // namespace
}  // namespace docview
