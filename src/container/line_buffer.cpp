// Line and page access: the LineBuffer keeps where each line of two
// consecutive pages lies, and FetchLine reads a line's text on demand.
//
// Every count and length from the file is kept inside the buffer's tables:
// a page's line count is cut to the page's slot, lengths that point past a
// block give short lines, and a read that fails gives a blank line.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "container/container_private.h"
#include "container/doc_trailer.h"
#include "container/le_bytes.h"

namespace docview {

namespace {

bool BlockForm() { return Trailer().pageBlocks != 0; }

// ---- reading a pair ahead ----------------------------------------------------
// A walk through the document loads pair after pair. Its page records come
// many at a time (RecordsAhead), and as pages lie back to back in the file,
// the stored bytes of the pages a pair needs come in with one read, up to
// where the page after starts; the page loads take their bytes from there.
// Held only during one LoadPagePairAhead: scratch, not state of the run.
struct HeldPages {
  RecordsAhead* records = nullptr;
  int64_t start = 0;  // the file bytes held: position and length
  int32_t length = 0;
  uint8_t bytes[2 * (2 + kBlockCapacity)];
};
HeldPages held;

// ReadDocumentAt, from the bytes held where they hold the whole range.
int32_t ReadAt(int64_t position, void* buf, int32_t count) {
  if (held.length > 0 && count > 0 && position >= held.start &&
      position + count <= held.start + held.length) {
    std::memcpy(buf, held.bytes + (position - held.start), size_t(count));
    return count;
  }
  return ReadDocumentAt(position, buf, count);
}

const uint8_t* RecordBytes(const RecordsAhead& r, int page) {
  const int i = page - r.first;
  return i >= 0 && i < r.count ? r.bytes + size_t(i) * kPageRecordSize : nullptr;
}

// ReadPageRecord, from the records held where they hold the page's.
void TakePageRecord(int page) {
  const uint8_t* bytes = held.records != nullptr ? RecordBytes(*held.records, page) : nullptr;
  if (bytes == nullptr) return ReadPageRecord(page);
  Buffer().current = DecodePageRecord(bytes);
}

// Makes `r` hold the records of pages first to last, reading as many as it
// takes with one read where it does not: onward from `first`, or, when the
// walk goes back, up to `last`.
void HoldRecords(RecordsAhead& r, int first, int last) {
  if (RecordBytes(r, first) != nullptr && RecordBytes(r, last) != nullptr) return;
  const int room = int(sizeof r.bytes / kPageRecordSize);
  const int from = first < r.first ? std::max(0, last - room + 1) : first;
  const int upTo = std::min(from + room - 1, int(Trailer().pageCount));
  r.first = from;
  r.count = ReadDocumentAt(int64_t(Trailer().pageTablePos) + int64_t(kPageRecordSize) * from, r.bytes,
                           int32_t(kPageRecordSize) * (upTo - from + 1)) /
            int32_t(kPageRecordSize);
}

// Holds the stored bytes of pages first to last: up to where the page after
// starts, or as much as fits when no page follows or the records make no
// sense.
void HoldPages(int first, int last, RecordsAhead& records) {
  const int after = std::min(last + 1, int(Trailer().pageCount));
  HoldRecords(records, first, after);
  held.records = &records;
  const uint8_t* record = RecordBytes(records, first);
  if (record == nullptr) return;
  const int64_t start = DecodePageRecord(record).position;
  int64_t length = int64_t(sizeof held.bytes);
  const uint8_t* next = after > last ? RecordBytes(records, after) : nullptr;
  if (next != nullptr && DecodePageRecord(next).position > start)
    length = std::min(length, DecodePageRecord(next).position - start);
  if (start < 1) return;
  held.start = start;
  held.length = ReadDocumentAt(start, held.bytes, int32_t(length));
}

void DropHeldPages() { held.records = nullptr, held.length = 0; }

// Where a page load takes its bytes and its expander tables from: the
// document through DOS (with the bytes a walk holds) and the run's tables,
// or, for a page decoded apart, bytes read before and tables of its own.
struct PageSource {
  bool blockForm;
  const StoredBytes* stored = nullptr;  // nullptr: the document
  ExpanderWork* work = nullptr;         // nullptr: the run's tables
  bool* missed = nullptr;               // set when a read reaches past `stored`

  int32_t Read(int64_t position, void* buf, int32_t count) const {
    if (stored == nullptr) return ReadAt(position, buf, count);
    if (count <= 0 || position < 1) return 0;  // as the document reads nothing there
    if (position >= stored->start && position + count <= stored->start + stored->length) {
      std::memcpy(buf, stored->bytes + (position - stored->start), size_t(count));
      return count;
    }
    *missed = true;
    return 0;
  }
  bool Expand(uint8_t* block, size_t length, size_t& n) const {
    return work != nullptr ? BlockExpander(block, length, block, kBlockCapacity, n, *work)
                           : BlockExpander(block, length, block, kBlockCapacity, n);
  }
};

PageSource FromDocument() { return PageSource{BlockForm()}; }

// Where one page's lines go: its lengths and positions (index 1 on) and the
// block that holds its page block or, once read, its text.
struct PageSlot {
  int32_t* linePos;
  int16_t* lineLen;
  uint8_t* block;
  uint16_t& blockLength;
};

PageSlot BufferSlot(int indexOffset, int blockSlot) {
  LineBuffer& b = Buffer();
  return {b.linePos + indexOffset, b.lineLen + indexOffset, b.block[blockSlot], b.blockLength[blockSlot]};
}

// Line table form: the first `count` of the length words at position A.
void ReadLineTable(int32_t position, int count, const PageSlot& s, const PageSource& from) {
  uint8_t words[2 * kLineIndices];
  int got = from.Read(position, words, int32_t(2 * count)) / 2;
  // A short read leaves the missing lines empty.
  for (int i = 1; i <= count; ++i) s.lineLen[i] = i <= got ? GetI16(words + 2 * (i - 1)) : 0;
}

// Page block form: the block, expanded when compressed. Returns the number
// of length bytes at the block's start; `count` becomes the number of lines
// taken.
int ReadBlock(int32_t position, int& count, const PageSlot& s, int limit, const PageSource& from) {
  uint8_t lengthBytes[2] = {};
  int length = from.Read(position, lengthBytes, 2) == 2 ? GetI16(lengthBytes) : 0;
  // A negative block length is damage: the block is taken as empty.
  if (length < 0) length = 0;
  s.blockLength = uint16_t(from.Read(int64_t(position) + 2, s.block, length));
  if (count > 0) {
    size_t n = 0;
    // A block that does not expand stays as read.
    if (from.Expand(s.block, s.blockLength, n)) s.blockLength = uint16_t(n);
  } else {
    count = -count;
  }
  const int stored = count;
  count = std::min(count, limit);
  for (int i = 1; i <= count; ++i) s.lineLen[i] = i <= s.blockLength ? s.block[i - 1] : 0;
  return stored;
}

// The page of `record` into `s`, at most `limit` lines; the number of
// lines taken.
int ReadPage(const PageRecord& record, const PageSlot& s, int limit, const PageSource& from) {
  for (int i = 1; i <= limit; ++i) s.linePos[i] = 0, s.lineLen[i] = 0;
  int count = record.count;
  // The texts follow all the stored lengths, also those of lines cut off.
  int64_t next;
  if (!from.blockForm) {
    // A negative line count has no meaning in line tables: no lines.
    const int stored = std::max(count, 0);
    count = std::min(stored, limit);
    ReadLineTable(record.position, count, s, from);
    next = int64_t(record.position) + 2 * int64_t(stored);
  } else {
    next = ReadBlock(record.position, count, s, limit, from) + 1;
  }
  for (int i = 1; i <= count; ++i) {
    const int len = s.lineLen[i];
    if (len == 0) continue;
    s.linePos[i] = next <= INT32_MAX ? int32_t(next) : 0;
    next += std::abs(len);
  }
  return count;
}

// Line table form: the texts of the `count` lines of `s`, which lie back to
// back in the file, into its block with one read. Returns the file position
// of the block's first byte, 0 when the page has no text.
int32_t ReadPageText(const PageSlot& s, int count, const PageSource& from) {
  int64_t first = 0, end = 0;
  for (int i = 1; i <= count; ++i) {
    if (s.linePos[i] <= 0) continue;
    if (first == 0) first = s.linePos[i];
    end = std::max(end, int64_t(s.linePos[i]) + std::abs(s.lineLen[i]));
  }
  s.blockLength = 0;
  if (first == 0) return 0;
  // Lengths that reach past a block's room are damage: those lines are
  // left to the per-line read.
  const int64_t length = std::min<int64_t>(end - first, kBlockCapacity);
  s.blockLength = uint16_t(from.Read(first, s.block, int32_t(length)));
  return int32_t(first);
}

// A line's stored bytes taken from a block: `pos` is 1-based in the block.
std::string_view BlockBytes(const uint8_t* block, int32_t avail, int32_t pos, int len) {
  if (pos < 1 || pos > avail) return {};
  return std::string_view(reinterpret_cast<const char*>(block) + pos - 1,
                          size_t(std::min(std::min(std::abs(len), kLongestLine), avail - pos + 1)));
}

// The text of a page separator line.
constexpr std::array<char, 136> kSeparatorChars = [] {
  std::array<char, 136> line{};
  line.fill('=');
  return line;
}();
constexpr std::string_view kSeparator(kSeparatorChars.data(), kSeparatorChars.size());

std::string SeparatorLine() { return std::string(kSeparator); }

void ClearIndices(int from, int to) {
  LineBuffer& b = Buffer();
  for (int k = from; k <= to; ++k) b.linePos[k] = 0, b.lineLen[k] = 0;
}

}  // namespace

void LoadPage(int page, int indexOffset, int blockSlot) {
  LineBuffer& b = Buffer();
  if (indexOffset < 0 || indexOffset >= kLineIndices - 1 || blockSlot < 0 || blockSlot > 2) return;
  TakePageRecord(page);
  // Counts beyond the slot (linesPerPage; 63 for the messages) are cut to it.
  const int limit =
      std::min(page == 0 ? kMessageCount : int(Trailer().linesPerPage), kLineIndices - 1 - indexOffset);
  b.heldTextPos[blockSlot] = 0;
  b.current.count = int16_t(ReadPage(b.current, BufferSlot(indexOffset, blockSlot), limit, FromDocument()));
}

void LoadPagePair(int page) {
  LineBuffer& b = Buffer();
  const int lines = Trailer().linesPerPage;
  const int stride = PageStride();
  bool needSlot1 = page != b.slot1Page;
  bool needSlot2 = page + 1 != b.slot2Page;
  if (page == b.slot2Page) {
    std::memmove(&b.linePos[1], &b.linePos[stride + 1], sizeof(int32_t) * size_t(lines));
    std::memmove(&b.lineLen[1], &b.lineLen[stride + 1], sizeof(int16_t) * size_t(lines));
    b.blockLength[1] = b.blockLength[2];
    b.heldTextPos[1] = b.heldTextPos[2];
    std::memcpy(b.block[1], b.block[2], b.blockLength[2]);
    needSlot1 = false;
  } else if (page + 1 == b.slot1Page) {
    std::memmove(&b.linePos[stride + 1], &b.linePos[1], sizeof(int32_t) * size_t(lines));
    std::memmove(&b.lineLen[stride + 1], &b.lineLen[1], sizeof(int16_t) * size_t(lines));
    b.blockLength[2] = b.blockLength[1];
    b.heldTextPos[2] = b.heldTextPos[1];
    std::memcpy(b.block[2], b.block[1], b.blockLength[1]);
    needSlot2 = false;
  }
  if (needSlot1) LoadPage(page, 0, 1);
  if (needSlot2) {
    if (page + 1 <= Trailer().pageCount) {
      LoadPage(page + 1, stride, 2);
    } else {
      // No page follows: its slot shows empty lines, not an earlier page.
      ClearIndices(stride + 1, stride + lines);
      b.blockLength[2] = 0;
      b.heldTextPos[2] = 0;
    }
  }
  b.bufferFirstLine = int32_t((int64_t(page) - 1) * stride + 1);
  b.bufferPage = int16_t(page);
  b.slot1Page = int16_t(page);
  b.slot2Page = int16_t(page + 1);
  if (Trailer().pageSeparator != 0) {
    for (int k : {0, stride, 2 * stride}) b.linePos[k] = -1, b.lineLen[k] = 0;
  }
}

void LoadPagePairAhead(int page, RecordsAhead& records) {
  const LineBuffer& b = Buffer();
  // The pages LoadPagePair will read.
  const bool slot1New = page != b.slot1Page && page != b.slot2Page;
  const bool slot2New = page + 1 != b.slot2Page && page + 1 != b.slot1Page && page + 1 <= Trailer().pageCount;
  const int first = slot1New ? page : page + 1, last = slot2New ? page + 1 : page;
  if (first <= last) HoldPages(first, last, records);
  LoadPagePair(page);
  for (int slot : {1, 2})
    if (b.heldTextPos[slot] == 0) LoadPageText(slot);
  DropHeldPages();
}

void LoadPageText(int blockSlot) {
  if (BlockForm() || (blockSlot != 1 && blockSlot != 2)) return;
  const PageSlot s = BufferSlot(blockSlot == 1 ? 0 : PageStride(), blockSlot);
  Buffer().heldTextPos[blockSlot] = ReadPageText(s, Trailer().linesPerPage, FromDocument());
}

namespace {

// A line of a page slot at `pos` with stored length `len`: in block form
// from the page block, in line tables from the page text held from file
// position `held` (0 = none), where it lies wholly inside.
LineBytes SlotLine(int32_t pos, int len, const uint8_t* block, uint16_t blockLength, int64_t held,
                   bool blockForm) {
  LineBytes line;
  line.inMemory = true;
  if (len == 0 || pos <= 0) return line;
  if (blockForm) {
    line.bytes = BlockBytes(block, blockLength, pos, len);
    return line;
  }
  const int n = std::min(std::abs(len), kLongestLine);
  if (held <= 0 || pos < held || pos - held + n > blockLength) {
    line.inMemory = false;
    return line;
  }
  line.bytes = BlockBytes(block, blockLength, int32_t(pos - held + 1), n);
  line.packed = len < 0;
  return line;
}

LineBytes BytesOf(const ContainerData& c, int index) {
  const LineBuffer& b = c.lineBuffer;
  if (index < 0 || index >= kLineIndices) return LineBytes{{}, false, true};
  if (b.linePos[index] == -1) return LineBytes{kSeparator, false, true};
  const int slot = index > c.trailer.linesPerPage ? 2 : 1;
  return SlotLine(b.linePos[index], b.lineLen[index], b.block[slot], b.blockLength[slot], b.heldTextPos[slot],
                  c.trailer.pageBlocks != 0);
}

}  // namespace

bool LineInMemory(int index, std::string_view& bytes, bool& packed) {
  const LineBytes line = BytesOf(Container(), index);
  bytes = line.bytes;
  packed = line.packed;
  return line.inMemory;
}

void LinesInMemory(int from, int to, LineBytes* lines) {
  // Taken once: a scan asks for every line of the document.
  const ContainerData& c = Container();
  for (int k = from; k <= to; ++k) lines[k - from] = BytesOf(c, k);
}

bool DecodeApartPage(const PageRecord& record, bool blockForm, int linesPerPage, const StoredBytes& stored,
                     ApartPage& page) {
  bool missed = false;
  const PageSource from{blockForm, &stored, &page.expander, &missed};
  const PageSlot s{page.linePos, page.lineLen, page.block, page.blockLength};
  // As LoadPage cuts a page to its slot.
  const int limit = std::clamp(linesPerPage, 0, kSlotLines);
  page.count = int16_t(ReadPage(record, s, limit, from));
  page.textPos = blockForm ? 0 : ReadPageText(s, limit, from);
  return !missed;
}

LineBytes ApartLine(const ApartPage& page, int line, bool blockForm) {
  if (line < 1 || line > page.count) return LineBytes{{}, false, true};
  return SlotLine(page.linePos[line], page.lineLen[line], page.block, page.blockLength, page.textPos,
                  blockForm);
}

std::string_view ApartPageText(const ApartPage& page) {
  int32_t first = 0;
  for (int i = 1; i <= page.count && first == 0; ++i)
    if (page.lineLen[i] != 0 && page.linePos[i] > 0) first = page.linePos[i];
  if (first < 1 || first > page.blockLength) return {};
  return std::string_view(reinterpret_cast<const char*>(page.block) + first - 1,
                          size_t(page.blockLength - first + 1));
}

std::string FetchLine(int index) {
  std::string_view bytes;
  bool packed;
  if (LineInMemory(index, bytes, packed)) return packed ? TextUnpacker(bytes) : std::string(bytes);
  // A line of a line table whose page text is not held: read on its own.
  const LineBuffer& b = Buffer();
  const int len = b.lineLen[index];
  std::string text(size_t(std::min(std::abs(len), kLongestLine)), ' ');
  text.resize(size_t(ReadDocumentAt(b.linePos[index], text.data(), int32_t(text.size()))));
  return len < 0 ? TextUnpacker(text) : text;
}

std::string FetchPlainLine(int index) { return StripColourCodes(FetchLine(index)); }

std::string StripColourCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      i += 2;  // the code byte and its two colour bytes (fewer at the end)
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

void NoteLastPage() {
  LineBuffer& b = Buffer();
  ReadPageRecord(Trailer().pageCount);
  int count = b.current.count;
  if (BlockForm()) {
    count = std::abs(count);
  } else if (count < 0) {
    count = 0;  // as LoadPage takes it
  }
  b.lastPageLines = int16_t(std::min(count, int(Trailer().linesPerPage)));
  b.slot1Page = 0;
  b.slot2Page = 0;
  b.further.page = 0;
}

std::string FetchFurtherLine(int page, int line) {
  LineBuffer& b = Buffer();
  const DocTrailer& t = Trailer();
  if (page < 1 || page > t.pageCount || line < 1 || line > PageStride()) return {};
  if (line > t.linesPerPage) return SeparatorLine();
  FurtherPage& f = b.further;
  if (f.page != page) {
    const PageRecord kept = b.current;
    ReadPageRecord(page);
    const PageSlot s{f.linePos, f.lineLen, f.block, f.blockLength};
    f.count = int16_t(ReadPage(b.current, s, t.linesPerPage, FromDocument()));
    if (!BlockForm()) {
      // File positions become offsets in the block, as in block form.
      const int32_t first = ReadPageText(s, f.count, FromDocument());
      for (int i = 1; i <= f.count; ++i)
        if (f.linePos[i] > 0) f.linePos[i] = f.linePos[i] - first + 1;
    }
    f.page = int16_t(page);
    b.current = kept;
  }
  if (line > f.count || f.lineLen[line] == 0) return {};
  const std::string_view text = BlockBytes(f.block, f.blockLength, f.linePos[line], f.lineLen[line]);
  return f.lineLen[line] < 0 && !BlockForm() ? TextUnpacker(text) : std::string(text);
}

}  // namespace docview
