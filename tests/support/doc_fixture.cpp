// The test document writer: lays out a viewer file the way the document
// builder does, in each storage form, so container and viewer tests can make
// the exact document they need.
#include "support/doc_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "container/le_bytes.h"

namespace docview {

const std::vector<std::string>& DefaultMessages() {
  static const std::vector<std::string> messages = {
      "View Document",
      "Print Document",
      "Install as Popup (TSR)",
      "Remove Popup (TSR)",
      "Exit Document",
      "Enter Selection:",
      "Enter Page Number:",
      "Text to Search For:",
      "Searching...   Page: &&",
      "Search found no match.  Press Return.",
      "SPACE BAR to Continue Search.   Any other key to quit.",
      "Enter a name for bookmark:",
      "Select Bookmark to Use",
      "Select Bookmark to Replace",
      "Print Document",
      "Device or File Name:",
      "IBM Char Set or ASCII? (I/A)",
      "IA",
      "Left Margin:",
      "First Page:",
      "Last Page:",
      "Print A)ll, O)dd or E)ven Pages? (A/O/E)",
      "AOE",
      "Printing page &&.  Press ESC to Cancel.",
      "Press a key to start printing, ESC to Cancel.",
      "Error writing to output device.  Press RETURN to Retry.  ESC to Cancel.",
      "Unable to open document.  File may have been modified.",
      "F1-Help  F2-Print  F3-Search  F4-Page#  F5/6-Bookmarks  F10-Exit TSR  ESC-Exit",
      "F1-Help  F2-Print  F3-Search  F4-Page#  F5/6-Bookmarks                ESC-Exit",
      "F1-Help            F3-Search  F4-Page#  F5/6-Bookmarks  F10-Exit TSR  ESC-Exit",
      "F1-Help            F3-Search  F4-Page#  F5/6-Bookmarks                ESC-Exit",
      "TSR Hot Keys",
      "Unable to remove TSR.  Reboot Now.",
      "TSR Removed.  Press Return to Exit.",
      "Invalid hot key",
      "TSR viewer uninstalled",
      "Unable to de-install TSR viewer",
      "TSR viewer not installed",
      "TSR Installed. Swapping disabled.",
      "TSR Installed. EMS swapping enabled.",
      "TSR Installed. Disk swapping enabled.",
      "Press <&&> to view document.",
      "        <Up> - Up one line              <F1> - This screen",
      "      <Down> - Down one line            <F2> - Print (if enabled)",
      "      <PgUp> - Up one page              <F3> - Search forward",
      "      <PgDn> - Down one page      <Shift+F3> - Search backward",
      "      <Home> - Start of document        <F4> - Jump to Page #",
      "       <End> - End of Document          <F5> - Set a bookmark",
      "     <Right> - Scroll right             <F6> - Use a bookmark",
      "      <Left> - Scroll left              <F7> - Index (if defined)",
      "       <Tab> - Fast scroll right        <F9> - Toggle 25, 43/50 lines",
      " <Shift+Tab> - Fast scroll left   <Shift+F9> - Toggle half screen mode",
      " <Ctrl+Left> - Max left                  <F> - Foreground color",
      "<Ctrl+Right> - Max right                 <B> - Background color",
      " <Backspace> - Return from jump          <+> - Auto scroll forward",
      "       <F10> - Exit TSR                  <-> - Auto scroll backward",
      "       <Esc> - Exit document           <1-9> - Set Auto scroll speed",
      "Press a key to continue....",
      "Up Dn PgUp PgDn Home End   F2-Print  F3-Search  F4-Page#  F/B-Colors   ESC-Exit",
      "Enter Password:",
      "Invalid password.  Press RETURN to try again or ESC to Quit.",
      "Enter Number of Lines to Paste:",
      "Page && of",
  };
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
  ~DirectoryKeeper() {
    if (!path.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

int fileCounter = 0;

// One page as stored at its PageRecord position; returns the record count.
int16_t AppendPage(Bytes& out, const std::vector<std::string>& lines, Storage storage) {
  const int16_t count = int16_t(lines.size());
  if (storage == Storage::Plain || storage == Storage::Packed) {
    std::vector<std::string> stored;
    for (const std::string& line : lines) {
      std::string packed = storage == Storage::Packed ? PackText(line) : line;
      bool usePacked = storage == Storage::Packed && packed.size() < line.size();
      AppendI16(out, usePacked ? int16_t(-int(packed.size())) : int16_t(line.size()));
      stored.push_back(usePacked ? packed : line);
    }
    for (const std::string& s : stored) Append(out, s);
    return count;
  }
  std::string block;
  for (const std::string& line : lines) block.push_back(char(uint8_t(line.size())));
  for (const std::string& line : lines) block += line;
  // A page without lines cannot say "compressed" with a count of 0.
  const bool compress = storage == Storage::Compressed && count > 0;
  if (compress) block = CompressBlock(block);
  AppendI16(out, int16_t(block.size()));
  Append(out, block);
  return compress ? count : int16_t(-count);
}

}  // namespace

const std::string& TestDirectory() {
  static DirectoryKeeper keeper;
  if (keeper.path.empty()) {
    std::string templ = (std::filesystem::temp_directory_path() / "docview-test-XXXXXX").string();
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

std::vector<uint8_t> BuildDocument(const DocSpec& spec) {
  Bytes out;
  Append(out, spec.programPrefix);
  std::vector<PageRecord> records;

  const std::vector<std::string>& messages = spec.messages.empty() ? DefaultMessages() : spec.messages;
  // Messages are never packed in the plain form and always packed where
  // shorter in the packed form, like document lines.
  int32_t at = int32_t(out.size()) + 1;
  records.push_back({at, AppendPage(out, messages, spec.storage)});
  for (const auto& page : spec.pages) {
    at = int32_t(out.size()) + 1;
    records.push_back({at, AppendPage(out, page, spec.storage)});
  }

  std::vector<IndexEntry> entries;
  size_t widest = 0;
  for (const DocIndexEntry& e : spec.index) {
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
  SetFieldText(t.storedFileName, spec.storedFileName);
  SetFieldText(t.title, spec.title);
  SetFieldText(t.menuBannerText, spec.banner);
  std::string scrambled = spec.password;
  for (char& c : scrambled) c = char(uint8_t(c) ^ kPasswordScramble);
  SetFieldText(t.password, scrambled);
  SetFieldText(t.printDevice, spec.printDevice);
  t.pageTablePos = pageTablePos;
  t.pageCount = int16_t(spec.pages.size());
  t.linesPerPage = int16_t(spec.linesPerPage);
  t.indexTablePos = spec.index.empty() ? 0 : indexTablePos;
  t.indexCount = int16_t(spec.index.size());
  t.indexWidth = spec.indexWidth != 0 ? spec.indexWidth : int16_t(widest);
  t.indexAttr = spec.indexAttr;
  t.indexSelectAttr = spec.indexSelectAttr;
  t.barAttr = spec.barAttr;
  t.monoTextAttr = spec.monoTextAttr;
  t.colourTextAttr = spec.colourTextAttr;
  t.menuBannerAttr = spec.menuBannerAttr;
  auto flag = [](bool b) { return int16_t(b ? -1 : 0); };
  t.formFeedAfterPage = flag(spec.formFeedAfterPage);
  t.useBookmarkFile = flag(spec.useBookmarkFile);
  t.searchIgnoresCase = flag(spec.searchIgnoresCase);
  t.showPageIndicator = flag(spec.showPageIndicator);
  t.offerMenu = flag(spec.offerMenu);
  t.startInViewer = flag(spec.startInViewer);
  t.printEnabled = flag(spec.printEnabled);
  t.popupEnabled = flag(spec.popupEnabled);
  t.pageSeparator = flag(spec.separators);
  t.pageBlocks = flag(spec.storage == Storage::Blocks || spec.storage == Storage::Compressed);
  if (spec.tweak) spec.tweak(t);

  uint8_t trailer[kTrailerSize];
  EncodeTrailer(t, trailer);
  out.insert(out.end(), trailer, trailer + kTrailerSize);
  return out;
}

std::string WriteDocument(const DocSpec& spec) {
  Bytes bytes = BuildDocument(spec);
  if (spec.path.empty()) return WriteTestFile(bytes);
  std::remove(spec.path.c_str());
  std::FILE* f = std::fopen(spec.path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return spec.path;
}

bool OpenTestDocument(const std::string& path) {
  FindProgramPath(path);
  return OpenDocument();
}

std::string PackText(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = uint8_t(text[i]);
    size_t run = 1;
    while (i + run < text.size() && run < 255 && uint8_t(text[i + run]) == b) ++run;
    if (b == ' ' && run >= 3) {
      out += '\xFF';
      out += char(run);
      i += run;
    } else if (run >= 4) {
      out += '\xFD';
      out += char(run);
      out += char(b);
      i += run;
    } else if (b == ' ' && i + 1 < text.size() && uint8_t(text[i + 1]) <= 0x7B) {
      out += char(uint8_t(text[i + 1]) | 0x80);
      i += 2;
    } else if (b >= 0x80) {
      out += '\xFC';
      out += char(b);
      ++i;
    } else {
      out += char(b);
      ++i;
    }
  }
  return out;
}

namespace {

int CodeWidth(int next) {
  if (next < 512) return 9;
  if (next < 1024) return 10;
  if (next < 2048) return 11;
  if (next < 4096) return 12;
  return 13;
}

}  // namespace

std::string PackCodes(uint16_t expandedSize, const std::vector<uint16_t>& codes) {
  std::string out;
  out += char(expandedSize & 0xFF);
  out += char(expandedSize >> 8);
  for (size_t start = 0; start < codes.size(); start += 256) {
    const int next = 256 + int(start % 7936);
    const int width = CodeWidth(next);
    const size_t n = std::min<size_t>(256, codes.size() - start);
    std::string batch((n * size_t(width) + 7) / 8, '\0');
    for (size_t j = 0; j < n; ++j) {
      const uint32_t code = codes[start + j];
      for (int bit = 0; bit < width; ++bit) {
        if ((code >> bit) & 1) {
          const size_t b = j * size_t(width) + size_t(bit);
          batch[b / 8] = char(uint8_t(batch[b / 8]) | (1u << (b % 8)));
        }
      }
    }
    out += batch;
  }
  return out;
}

// LZW over (prefix code, byte) pairs, mirroring the expander's table so that
// entries kept from the previous cycle after the wrap are used too. The
// entry the next code will create is dropped before the code is matched (the
// expander sets its prefix before expanding the code), an entry is usable
// only while its number fits the batch's width, and entry 8191 is never
// completed after the wrap, so it is never offered.
std::string CompressBlock(std::string_view data) {
  std::vector<uint16_t> codes;
  std::map<uint32_t, uint16_t> children;  // (prefix << 8 | byte) -> code
  std::vector<uint32_t> keyOf(8192, UINT32_MAX);
  auto drop = [&](int code) {
    if (keyOf[code] != UINT32_MAX) {
      auto it = children.find(keyOf[code]);
      if (it != children.end() && it->second == code) children.erase(it);
      keyOf[code] = UINT32_MAX;
    }
  };
  int next = 256;
  size_t i = 0;
  while (i < data.size()) {
    drop(next);
    const int limit = 1 << CodeWidth(256 + int((codes.size() / 256 * 256) % 7936));
    uint32_t w = uint8_t(data[i++]);
    while (i < data.size()) {
      auto it = children.find((w << 8) | uint8_t(data[i]));
      if (it == children.end() || it->second >= limit) break;
      w = it->second;
      ++i;
    }
    codes.push_back(uint16_t(w));
    if (i < data.size() && next != 8191) {
      const uint32_t key = (w << 8) | uint8_t(data[i]);
      children[key] = uint16_t(next);
      keyOf[next] = key;
    }
    next = next + 1 == 8192 ? 256 : next + 1;
  }
  return PackCodes(uint16_t(data.size()), codes);
}

}  // namespace docview
