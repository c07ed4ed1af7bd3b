// The test document writer: lays out a viewer file the way the document
// builder does, in each storage form, so container and viewer tests can make
// the exact document they need.
#include "support/doc_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "container/block_codes.h"
#include "container/le_bytes.h"

namespace docview {

const std::vector<std::string>& DefaultMessages() {
  // Entry 0 of the built-in list is skipped, so element 0 here is message number 1. The vector is
  // built on the first call and kept, so the returned reference stays valid.
  static const std::vector<std::string> messages(BuiltInMessages().begin() + 1, BuiltInMessages().end());
  return messages;
}

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
void AppendI16(Bytes& out, int16_t v) {
  uint8_t b[2];
  PutI16(b, v);
  out.insert(out.end(), b, b + 2);
}

// Removes the test directory when the test program ends.
struct DirectoryKeeper {
  std::string path;
  // An empty path means no directory was ever made. The error_code form of remove_all keeps a
  // failed removal from throwing out of the destructor.
  ~DirectoryKeeper() {
    if (!path.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

int fileCounter = 0;

// One page as stored at its PageRecord position; returns the record count.
int16_t AppendPage(Bytes& out, const std::vector<std::string>& lines, StorageForm storage) {
  const int16_t count = int16_t(lines.size());
  if (storage == StorageForm::Plain || storage == StorageForm::Packed) {
    std::vector<std::string> stored;
    for (const std::string& line : lines) {
      std::string packed = storage == StorageForm::Packed ? PackLine(line) : line;
      bool usePacked = storage == StorageForm::Packed && packed.size() < line.size();
      // The sign of the length tells the two kinds apart: a 10-byte line packed into 6 bytes gets
      // -6, while a line that packs no shorter keeps +10 and its own text. An empty line is stored
      // as 0.
      AppendI16(out, usePacked ? int16_t(-int(packed.size())) : int16_t(line.size()));
      stored.push_back(usePacked ? packed : line);
    }
    // The texts follow the complete length table, so "ab" and "c" become the lengths 2 and 1, then
    // "abc".
    for (const std::string& s : stored) Append(out, s);
    return count;
  }
  std::string block;
  // A block starts with one length byte per line, so a line here may have at most 255 bytes.
  for (const std::string& line : lines) block.push_back(char(uint8_t(line.size())));
  for (const std::string& line : lines) block += line;
  // A page without lines cannot say "compressed" with a count of 0.
  const bool compress = storage == StorageForm::Compressed && count > 0;
  if (compress) block = CompressPageBlock(block);
  // This is the size as stored, after any compression, and it stands outside the block.
  AppendI16(out, int16_t(block.size()));
  Append(out, block);
  // The sign of the count says how the block is stored: three lines give 3 when compressed and -3
  // when not.
  return compress ? count : int16_t(-count);
}

}  // namespace

const std::string& TestDirectory() {
  static DirectoryKeeper keeper;
  if (keeper.path.empty()) {
    std::string templ = (std::filesystem::temp_directory_path() / "docview-test-XXXXXX").string();
    // mkdtemp fills in the X's within templ itself. If it fails, the path stays empty and the next
    // call tries again.
    if (::mkdtemp(templ.data()) != nullptr) keeper.path = templ;
  }
  return keeper.path;
}

std::string WriteTestFile(const std::vector<uint8_t>& bytes, std::string_view name) {
  std::string path = TestDirectory() + "/" +
                     (name.empty() ? "doc" + std::to_string(++fileCounter) + ".exe" : std::string(name));
  // A new file rather than a truncated one: rewriting a truncated file makes
  // some file systems flush it to disk on close.
  std::remove(path.c_str());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// Lays the file out as prefix, messages, pages, index texts, index table, page table and trailer.
// Each table comes after the data it points to, because a position is known only once everything
// before it has been appended.
std::vector<uint8_t> BuildDocument(const DocSpec& doc) {
  Bytes out;
  Append(out, doc.programPrefix);
  std::vector<PageRecord> records;

  const std::vector<std::string>& messages = doc.messages.empty() ? DefaultMessages() : doc.messages;
  // Messages are never packed in the plain form and always packed where
  // shorter in the packed form, like document lines.
  int32_t at = int32_t(out.size()) + 1;
  // Positions count from 1: with the default 64-byte prefix the messages start at 65. They take
  // record 0, which leaves record n for page n.
  records.push_back({at, AppendPage(out, messages, doc.storage)});
  for (const auto& page : doc.pages) {
    at = int32_t(out.size()) + 1;
    records.push_back({at, AppendPage(out, page, doc.storage)});
  }

  std::vector<IndexEntry> entries;
  size_t widest = 0;
  for (const DocIndexEntry& e : doc.index) {
    // The position is taken before the text is appended, so it names the text's first byte.
    entries.push_back({e.line, int32_t(out.size()) + 1, int16_t(e.text.size())});
    Append(out, e.text);
    widest = std::max(widest, e.text.size());
  }
  const int32_t indexTablePos = int32_t(out.size()) + 1;
  for (const IndexEntry& e : entries) {
    uint8_t b[kIndexEntrySize];
    EncodeIndexEntry(e, b);
    out.insert(out.end(), b, b + kIndexEntrySize);
  }

  const int32_t pageTablePos = int32_t(out.size()) + 1;
  for (const PageRecord& r : records) {
    uint8_t b[kPageRecordSize];
    EncodePageRecord(r, b);
    out.insert(out.end(), b, b + kPageRecordSize);
  }

  DocTrailer t = BlankTrailer();
  SetFieldText(t.storedFileName, doc.storedFileName);
  SetFieldText(t.title, doc.title);
  SetFieldText(t.menuBannerText, doc.banner);
  std::string scrambled = doc.password;
  // XOR with the same constant undoes itself, so one operation both scrambles and restores.
  for (char& c : scrambled) c = char(uint8_t(c) ^ kPasswordScramble);
  SetFieldText(t.password, scrambled);
  SetFieldText(t.printDevice, doc.printDevice);
  t.pageTablePos = pageTablePos;
  // The message record is not counted, so the page table holds one record more than this.
  t.pageCount = int16_t(doc.pages.size());
  t.linesPerPage = int16_t(doc.linesPerPage);
  t.indexTablePos = doc.index.empty() ? 0 : indexTablePos;
  t.indexCount = int16_t(doc.index.size());
  t.indexWidth = doc.indexWidth != 0 ? doc.indexWidth : int16_t(widest);
  t.indexAttr = doc.indexAttr;
  t.indexSelectAttr = doc.indexSelectAttr;
  t.barAttr = doc.barAttr;
  t.monoTextAttr = doc.monoTextAttr;
  t.colourTextAttr = doc.colourTextAttr;
  t.menuBannerAttr = doc.menuBannerAttr;
  auto flag = [](bool b) { return int16_t(b ? -1 : 0); };
  t.formFeedAfterPage = flag(doc.formFeedAfterPage);
  t.useBookmarkFile = flag(doc.useBookmarkFile);
  t.searchIgnoresCase = flag(doc.searchIgnoresCase);
  t.showPageIndicator = flag(doc.showPageIndicator);
  t.offerMenu = flag(doc.offerMenu);
  t.startInViewer = flag(doc.startInViewer);
  t.printEnabled = flag(doc.printEnabled);
  t.popupEnabled = flag(doc.popupEnabled);
  t.pageSeparator = flag(doc.separators);
  // Set for both block forms; whether a block is compressed is told page by page, by the sign of
  // its record count.
  t.pageBlocks = flag(doc.storage == StorageForm::Blocks || doc.storage == StorageForm::Compressed);
  // Running last lets a test override even the computed positions and counts before they are
  // encoded.
  if (doc.tweak) doc.tweak(t);

  uint8_t trailer[kTrailerSize];
  EncodeTrailer(t, trailer);
  out.insert(out.end(), trailer, trailer + kTrailerSize);
  return out;
}

std::string WriteDocument(const DocSpec& doc) {
  Bytes bytes = BuildDocument(doc);
  if (doc.path.empty()) return WriteTestFile(bytes);
  std::remove(doc.path.c_str());
  std::FILE* f = std::fopen(doc.path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return doc.path;
}

bool OpenTestDocument(const std::string& path) {
  // OpenDocument takes no path, so the program path has to be set first.
  FindProgramPath(path);
  return OpenDocument();
}

std::string PackCodes(uint16_t expandedSize, const std::vector<uint16_t>& codes) {
  std::string out;
  out += char(expandedSize & 0xFF);
  out += char(expandedSize >> 8);
  for (size_t start = 0; start < codes.size(); start += 256) {
    // The counter starts at 256 and grows by 256 a batch up to 7936; after 31 batches (7936 codes)
    // it starts over at 256.
    const int next = 256 + int(start % 7936);
    // One width holds for the whole batch, chosen from the counter at its start.
    const int width = BlockCodeWidth(next);
    const size_t n = std::min<size_t>(256, codes.size() - start);
    // Rounded up to whole bytes: three 9-bit codes need 27 bits, so 4 bytes. A full batch of 256
    // codes always fills its bytes exactly, so only the last one can end in padding bits.
    std::string batch((n * size_t(width) + 7) / 8, '\0');
    for (size_t j = 0; j < n; ++j) {
      const uint32_t code = codes[start + j];
      for (int bit = 0; bit < width; ++bit) {
        if ((code >> bit) & 1) {
          // Codes follow each other without gaps: at width 9, bit 0 of the second code is bit 9 of
          // the batch, which is bit 1 of byte 1. Code bits at or above the width are dropped.
          const size_t b = j * size_t(width) + size_t(bit);
          batch[b / 8] = char(uint8_t(batch[b / 8]) | (1u << (b % 8)));
        }
      }
    }
    out += batch;
  }
  return out;
}

}  // namespace docview
