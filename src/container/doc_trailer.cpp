// The trailer record and its sub-records, read and written field by field.
//
// Every multi-byte integer is little-endian at the offset the record layout
// fixes; the in-memory structs are never cast over the bytes.
#include "container/doc_trailer.h"

#include <cstring>

#include "container/le_bytes.h"
#include "machine/memory_map.h"

namespace docview {

static_assert(sizeof(ContainerData) <= kContainerDataSize, "container records must fit their area");

ContainerData& Container() { return ProgramRecord<ContainerData>(kContainerDataOffset); }

int PageStride() { return Trailer().linesPerPage + (Trailer().pageSeparator != 0 ? 1 : 0); }

namespace {

// Field cursors over a byte record: each call advances by the field's
// size, so the order of the calls is the layout.
class Writer {
 public:
  explicit Writer(uint8_t* out) : out_(out) {}
  void I16(int16_t v) { PutI16(out_ + at_, v), at_ += 2; }
  void I32(int32_t v) { PutI32(out_ + at_, v), at_ += 4; }
  template <size_t N>
  void Text(const char (&field)[N]) {
    std::memcpy(out_ + at_, field, N), at_ += N;
  }

 private:
  uint8_t* out_;
  size_t at_ = 0;
};

class Reader {
 public:
  explicit Reader(const uint8_t* in) : in_(in) {}
  void I16(int16_t& v) { v = GetI16(in_ + at_), at_ += 2; }
  void I32(int32_t& v) { v = GetI32(in_ + at_), at_ += 4; }
  template <size_t N>
  void Text(char (&field)[N]) {
    std::memcpy(field, in_ + at_, N), at_ += N;
  }

 private:
  const uint8_t* in_;
  size_t at_ = 0;
};

// Counts the bytes without touching any.
struct Measure {
  size_t at = 0;
  constexpr void I16(int16_t) { at += 2; }
  constexpr void I32(int32_t) { at += 4; }
  template <size_t N>
  constexpr void Text(const char (&)[N]) {
    at += N;
  }
};

// The trailer's fields in the order of the record: the one list that both
// the encoding and the decoding follow. `T` is DocTrailer, const or not.
template <class Cursor, class T>
constexpr void TrailerFields(Cursor& c, T& t) {
  c.I16(t.signature);
  c.Text(t.storedFileName);
  c.Text(t.title);
  c.Text(t.menuBannerText);
  c.Text(t.password);
  c.Text(t.printDevice);
  c.I32(t.pageTablePos);
  c.I16(t.pageCount);
  c.I16(t.linesPerPage);
  c.I32(t.indexTablePos);
  c.I16(t.indexCount);
  c.I16(t.indexWidth);
  c.I16(t.indexAttr);
  c.I16(t.indexSelectAttr);
  c.I16(t.bookmarkCount);
  for (auto& b : t.bookmarks) {
    c.Text(b.name);
    c.I32(b.line);
  }
  c.I32(t.jumpDepth);
  for (auto& line : t.jumpStack) c.I32(line);
  c.I32(t.savedTopLine);
  c.I16(t.barAttr);
  c.I16(t.monoTextAttr);
  c.I16(t.colourTextAttr);
  c.I16(t.terminalColours);
  c.I16(t.menuBannerAttr);
  c.I16(t.formFeedAfterPage);
  c.I16(t.useBookmarkFile);
  c.I16(t.reserved352);
  c.I16(t.searchIgnoresCase);
  c.I16(t.showPageIndicator);
  c.I16(t.offerMenu);
  c.I16(t.startInViewer);
  c.I16(t.printEnabled);
  c.I16(t.popupEnabled);
  c.I16(t.pageSeparator);
  c.I16(t.pageBlocks);
}

constexpr size_t TrailerLength() {
  Measure m;
  const DocTrailer t{};
  TrailerFields(m, t);
  return m.at;
}
static_assert(TrailerLength() == kTrailerSize, "the trailer's fields end at its last byte");

}  // namespace

void EncodeTrailer(const DocTrailer& t, uint8_t out[kTrailerSize]) {
  Writer w(out);
  TrailerFields(w, t);
}

DocTrailer DecodeTrailer(const uint8_t in[kTrailerSize]) {
  DocTrailer t{};
  Reader r(in);
  TrailerFields(r, t);
  return t;
}

void EncodePageRecord(const PageRecord& r, uint8_t out[kPageRecordSize]) {
  PutI32(out, r.position);
  PutI16(out + 4, r.count);
}

PageRecord DecodePageRecord(const uint8_t in[kPageRecordSize]) {
  return PageRecord{GetI32(in), GetI16(in + 4)};
}

void EncodeIndexEntry(const IndexEntry& e, uint8_t out[kIndexEntrySize]) {
  PutI32(out, e.line);
  PutI32(out + 4, e.textPosition);
  PutI16(out + 8, e.textLength);
}

IndexEntry DecodeIndexEntry(const uint8_t in[kIndexEntrySize]) {
  return IndexEntry{GetI32(in), GetI32(in + 4), GetI16(in + 8)};
}

DocTrailer BlankTrailer() {
  DocTrailer t{};
  t.signature = kTrailerSignature;
  SetFieldText(t.storedFileName, "");
  SetFieldText(t.title, "");
  SetFieldText(t.menuBannerText, "");
  SetFieldText(t.password, "");
  SetFieldText(t.printDevice, "");
  for (BookmarkSlot& b : t.bookmarks) SetFieldText(b.name, "");
  return t;
}

std::string FieldText(const char* field, size_t size) {
  size_t n = size;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

void SetFieldText(char* field, size_t size, std::string_view text) {
  size_t n = text.size() < size ? text.size() : size;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', size - n);
}

}  // namespace docview
