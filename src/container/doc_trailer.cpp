// The trailer record and its sub-records, read and written field by field.
//
// Every multi-byte integer is little-endian at the offset the record layout
// fixes; the in-memory structs are never cast over the bytes.
#include "container/doc_trailer.h"

#include <cstring>

#include "container/le_bytes.h"
#include "platform/memory_map.h"

namespace docview {

static_assert(sizeof(ContainerData) <= kContainerDataSize, "container records must fit their area");

ContainerData& Container() { return ProgramRecord<ContainerData>(kContainerDataOffset); }

int PageStride() { return Trailer().linesPerPage + (Trailer().pageSeparator != 0 ? 1 : 0); }

namespace {

// Field cursor over a byte record: each Put/Get advances by the field's size,
// so the order of the calls is the layout.
class Writer {
 public:
  explicit Writer(uint8_t* out) : out_(out) {}
  void I16(int16_t v) { PutI16(out_ + at_, v), at_ += 2; }
  void I32(int32_t v) { PutI32(out_ + at_, v), at_ += 4; }
  void Text(const char* field, size_t size) { std::memcpy(out_ + at_, field, size), at_ += size; }
  size_t At() const { return at_; }

 private:
  uint8_t* out_;
  size_t at_ = 0;
};

class Reader {
 public:
  explicit Reader(const uint8_t* in) : in_(in) {}
  int16_t I16() { return at_ += 2, GetI16(in_ + at_ - 2); }
  int32_t I32() { return at_ += 4, GetI32(in_ + at_ - 4); }
  void Text(char* field, size_t size) { std::memcpy(field, in_ + at_, size), at_ += size; }
  size_t At() const { return at_; }

 private:
  const uint8_t* in_;
  size_t at_ = 0;
};

}  // namespace

void EncodeTrailer(const DocTrailer& t, uint8_t out[kTrailerSize]) {
  Writer w(out);
  w.I16(t.signature);
  w.Text(t.storedFileName, sizeof t.storedFileName);
  w.Text(t.title, sizeof t.title);
  w.Text(t.menuBannerText, sizeof t.menuBannerText);
  w.Text(t.password, sizeof t.password);
  w.Text(t.printDevice, sizeof t.printDevice);
  w.I32(t.pageTablePos);
  w.I16(t.pageCount);
  w.I16(t.linesPerPage);
  w.I32(t.indexTablePos);
  w.I16(t.indexCount);
  w.I16(t.indexWidth);
  w.I16(t.indexAttr);
  w.I16(t.indexSelectAttr);
  w.I16(t.bookmarkCount);
  for (const BookmarkSlot& b : t.bookmarks) {
    w.Text(b.name, sizeof b.name);
    w.I32(b.line);
  }
  w.I32(t.jumpDepth);
  for (int32_t line : t.jumpStack) w.I32(line);
  w.I32(t.savedTopLine);
  w.I16(t.barAttr);
  w.I16(t.monoTextAttr);
  w.I16(t.colourTextAttr);
  w.I16(t.reserved344);
  w.I16(t.menuBannerAttr);
  w.I16(t.formFeedAfterPage);
  w.I16(t.useBookmarkFile);
  w.I16(t.reserved352);
  w.I16(t.searchIgnoresCase);
  w.I16(t.showPageIndicator);
  w.I16(t.offerMenu);
  w.I16(t.startInViewer);
  w.I16(t.printEnabled);
  w.I16(t.popupEnabled);
  w.I16(t.pageSeparator);
  w.I16(t.pageBlocks);
}

DocTrailer DecodeTrailer(const uint8_t in[kTrailerSize]) {
  DocTrailer t{};
  Reader r(in);
  t.signature = r.I16();
  r.Text(t.storedFileName, sizeof t.storedFileName);
  r.Text(t.title, sizeof t.title);
  r.Text(t.menuBannerText, sizeof t.menuBannerText);
  r.Text(t.password, sizeof t.password);
  r.Text(t.printDevice, sizeof t.printDevice);
  t.pageTablePos = r.I32();
  t.pageCount = r.I16();
  t.linesPerPage = r.I16();
  t.indexTablePos = r.I32();
  t.indexCount = r.I16();
  t.indexWidth = r.I16();
  t.indexAttr = r.I16();
  t.indexSelectAttr = r.I16();
  t.bookmarkCount = r.I16();
  for (BookmarkSlot& b : t.bookmarks) {
    r.Text(b.name, sizeof b.name);
    b.line = r.I32();
  }
  t.jumpDepth = r.I32();
  for (int32_t& line : t.jumpStack) line = r.I32();
  t.savedTopLine = r.I32();
  t.barAttr = r.I16();
  t.monoTextAttr = r.I16();
  t.colourTextAttr = r.I16();
  t.reserved344 = r.I16();
  t.menuBannerAttr = r.I16();
  t.formFeedAfterPage = r.I16();
  t.useBookmarkFile = r.I16();
  t.reserved352 = r.I16();
  t.searchIgnoresCase = r.I16();
  t.showPageIndicator = r.I16();
  t.offerMenu = r.I16();
  t.startInViewer = r.I16();
  t.printEnabled = r.I16();
  t.popupEnabled = r.I16();
  t.pageSeparator = r.I16();
  t.pageBlocks = r.I16();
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
