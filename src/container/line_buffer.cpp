// Line and page access: the LineBuffer keeps where each line of two
// consecutive pages lies, and FetchLine reads a line's text on demand.
//
// Every count and length from the file is kept inside the buffer's tables:
// a page's line count is cut to the page's slot, lengths that point past a
// block give short lines, and a read that fails gives a blank line.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "container/container_private.h"
#include "container/doc_trailer.h"
#include "container/le_bytes.h"

namespace docview {

namespace {

bool BlockForm() { return Trailer().pageBlocks != 0; }

// Line table form: the first `count` of the length words at position A.
void ReadLineTable(int32_t position, int count, int offset) {
  LineBuffer& b = Buffer();
  uint8_t words[2 * kLineIndices];
  int got = ReadDocumentAt(position, words, int32_t(2 * count)) / 2;
  // A short read leaves the missing lines empty.
  for (int i = 1; i <= count; ++i) b.lineLen[offset + i] = i <= got ? GetI16(words + 2 * (i - 1)) : 0;
}

// Page block form: the block into slot s, expanded when compressed. Returns
// the number of length bytes at the block's start; `count` becomes the
// number of lines taken.
int ReadBlock(int32_t position, int& count, int offset, int slot, int limit) {
  LineBuffer& b = Buffer();
  uint8_t lengthBytes[2] = {};
  int length = ReadDocumentAt(position, lengthBytes, 2) == 2 ? GetI16(lengthBytes) : 0;
  // A negative block length is damage: the block is taken as empty.
  if (length < 0) length = 0;
  b.blockLength[slot] = uint16_t(ReadDocumentAt(int64_t(position) + 2, b.block[slot], length));
  if (count > 0) {
    size_t n = 0;
    // A block that does not expand stays as read.
    if (BlockExpander(b.block[slot], b.blockLength[slot], b.block[slot], kBlockCapacity, n)) {
      b.blockLength[slot] = uint16_t(n);
    }
  } else {
    count = -count;
  }
  const int stored = count;
  count = std::min(count, limit);
  for (int i = 1; i <= count; ++i)
    b.lineLen[offset + i] = i <= b.blockLength[slot] ? b.block[slot][i - 1] : 0;
  return stored;
}

void ClearIndices(int from, int to) {
  LineBuffer& b = Buffer();
  for (int k = from; k <= to; ++k) b.linePos[k] = 0, b.lineLen[k] = 0;
}

}  // namespace

void LoadPage(int page, int indexOffset, int blockSlot) {
  LineBuffer& b = Buffer();
  if (indexOffset < 0 || indexOffset >= kLineIndices - 1 || blockSlot < 0 || blockSlot > 2) return;
  ReadPageRecord(page);
  const int32_t position = b.current.position;
  // Counts beyond the slot (linesPerPage; 63 for the messages) are cut to it.
  const int limit =
      std::min(page == 0 ? kMessageCount : int(Trailer().linesPerPage), kLineIndices - 1 - indexOffset);
  ClearIndices(indexOffset + 1, indexOffset + limit);
  int count = b.current.count;
  // The texts follow all the stored lengths, also those of lines cut off.
  int64_t next;
  if (!BlockForm()) {
    // A negative line count has no meaning in line tables: no lines.
    const int stored = std::max(count, 0);
    count = std::min(stored, limit);
    ReadLineTable(position, count, indexOffset);
    next = int64_t(position) + 2 * int64_t(stored);
  } else {
    next = ReadBlock(position, count, indexOffset, blockSlot, limit) + 1;
  }
  b.current.count = int16_t(count);
  for (int i = 1; i <= count; ++i) {
    const int len = b.lineLen[indexOffset + i];
    if (len == 0) continue;
    b.linePos[indexOffset + i] = next <= INT32_MAX ? int32_t(next) : 0;
    next += std::abs(len);
  }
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
    std::memcpy(b.block[1], b.block[2], b.blockLength[2]);
    needSlot1 = false;
  } else if (page + 1 == b.slot1Page) {
    std::memmove(&b.linePos[stride + 1], &b.linePos[1], sizeof(int32_t) * size_t(lines));
    std::memmove(&b.lineLen[stride + 1], &b.lineLen[1], sizeof(int16_t) * size_t(lines));
    b.blockLength[2] = b.blockLength[1];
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

std::string FetchLine(int index) {
  const LineBuffer& b = Buffer();
  if (index < 0 || index >= kLineIndices) return {};
  const int32_t pos = b.linePos[index];
  const int len = b.lineLen[index];
  if (pos == -1) return std::string(136, '=');
  if (len == 0 || pos <= 0) return {};
  if (BlockForm()) {
    const int slot = index > Trailer().linesPerPage ? 2 : 1;
    const int32_t avail = b.blockLength[slot];
    if (pos > avail) return {};
    return std::string(reinterpret_cast<const char*>(b.block[slot]) + pos - 1,
                       size_t(std::min(std::abs(len), avail - pos + 1)));
  }
  std::string text(size_t(std::min(std::abs(len), kLongestLine)), ' ');
  text.resize(size_t(ReadDocumentAt(pos, text.data(), int32_t(text.size()))));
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
}

}  // namespace docview
