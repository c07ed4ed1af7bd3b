// Inspecting documents: the trailer, page table and index of a viewer file,
// and its text written back out.
//
// The file is read as bytes through the shared record codecs, and lines are
// expanded by the viewer's own TextUnpacker and BlockExpander, so what is
// shown is what the viewer would show. Every position is checked against
// the file first: a damaged document gives an error, never a read outside
// the bytes.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"

namespace docview {
namespace {

struct Document {
  std::string_view bytes;
  DocTrailer trailer{};
  std::string error;
};

// The bytes [position, position + length) of the file (position 1-based),
// or false when they are not all inside it.
bool Span(std::string_view file, int64_t position, int64_t length, std::string_view& out) {
  if (position < 1 || length < 0 || position - 1 + length > int64_t(file.size())) return false;
  out = file.substr(size_t(position - 1), size_t(length));
  return true;
}

Document Open(std::string_view file) {
  Document d;
  d.bytes = file;
  if (file.size() < kTrailerSize) {
    d.error = "not a viewer file (shorter than a trailer)";
    return d;
  }
  d.trailer = DecodeTrailer(reinterpret_cast<const uint8_t*>(file.data() + file.size() - kTrailerSize));
  if (d.trailer.signature != kTrailerSignature) d.error = "not a viewer file (no trailer signature)";
  return d;
}

bool ReadRecord(const Document& d, int page, PageRecord& rec) {
  std::string_view s;
  if (!Span(d.bytes, int64_t(d.trailer.pageTablePos) + int64_t(kPageRecordSize) * page, kPageRecordSize, s)) {
    return false;
  }
  rec = DecodePageRecord(reinterpret_cast<const uint8_t*>(s.data()));
  return true;
}

int16_t Word(std::string_view s, size_t at) { return int16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

PageLines Lines(const Document& d, int page) {
  PageLines r;
  PageRecord rec;
  if (page < 0 || page > d.trailer.pageCount || !ReadRecord(d, page, rec)) {
    r.error = "page " + std::to_string(page) + ": no page record";
    return r;
  }
  auto fail = [&r, page](const std::string& what) {
    r.error = "page " + std::to_string(page) + ": " + what;
    r.lines.clear();
    return r;
  };
  if (d.trailer.pageBlocks == 0) {
    if (rec.count < 0) return fail("negative line count");
    std::string_view words;
    if (!Span(d.bytes, rec.position, 2 * int64_t(rec.count), words))
      return fail("line table outside the file");
    int64_t at = int64_t(rec.position) + 2 * rec.count;
    for (int i = 0; i < rec.count; ++i) {
      int16_t w = Word(words, size_t(2 * i));
      std::string_view text;
      if (!Span(d.bytes, at, w < 0 ? -int64_t(w) : w, text)) return fail("line text outside the file");
      at += w < 0 ? -int64_t(w) : w;
      r.lines.push_back(w < 0 ? TextUnpacker(text) : std::string(text));
    }
    return r;
  }
  std::string_view length, block;
  if (!Span(d.bytes, rec.position, 2, length)) return fail("page block outside the file");
  int16_t b = Word(length, 0);
  if (b < 0 || !Span(d.bytes, int64_t(rec.position) + 2, b, block))
    return fail("page block outside the file");
  std::string expanded(block);
  int count = rec.count;
  if (count > 0) {
    std::vector<uint8_t> out(kBlockCapacity);
    size_t n = 0;
    if (!BlockExpander(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out.data(), out.size(),
                       n)) {
      return fail("compressed block does not expand");
    }
    expanded.assign(reinterpret_cast<const char*>(out.data()), n);
  } else {
    count = -count;
  }
  if (size_t(count) > expanded.size()) return fail("block shorter than its line lengths");
  size_t at = size_t(count);
  for (int i = 0; i < count; ++i) {
    size_t len = uint8_t(expanded[size_t(i)]);
    if (at + len > expanded.size()) return fail("block shorter than its lines");
    r.lines.push_back(expanded.substr(at, len));
    at += len;
  }
  return r;
}

std::string Quoted(const char* field, size_t size) {
  std::string out = "\"";
  out += Cp437ToUtf8(FieldText(field, size));
  out += '"';
  return out;
}

std::string Hex(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", unsigned(v) & 0xFFFF);
  return buf;
}

// A colour code's colour byte as an SGR parameter: blank = default.
std::string SgrFor(uint8_t colour, bool background) {
  static constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (colour == ' ') return background ? "49" : "39";
  // Codes outside 0-15 are not colours; the viewer uses their low bits.
  int c = colour & 15;
  int base = c < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
  return std::to_string(base + kPcToAnsi[c & 7]);
}

// A document line with its colour codes as SGR escapes; a line that ends
// in a colour is reset, since colours never carry over to the next line.
std::string LineWithEscapes(std::string_view line, bool utf8) {
  std::string out;
  bool coloured = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\0') {
      size_t end = std::min(line.find('\0', i), line.size());
      std::string_view run = line.substr(i, end - i);
      out += utf8 ? Cp437ToUtf8(run) : std::string(run);
      i = end - 1;
      continue;
    }
    // The viewer reads a code cut short at the line's end with blanks.
    uint8_t fg = i + 1 < line.size() ? uint8_t(line[i + 1]) : ' ';
    uint8_t bg = i + 2 < line.size() ? uint8_t(line[i + 2]) : ' ';
    out += "\x1B[";
    out += SgrFor(fg, false);
    out += ';';
    out += SgrFor(bg, true);
    out += 'm';
    coloured = fg != ' ' || bg != ' ';
    i += 2;
  }
  if (coloured) out += "\x1B[0m";
  return out;
}

}  // namespace

PageLines ReadDocumentPage(std::string_view file, int page) {
  Document d = Open(file);
  if (!d.error.empty()) return {{}, d.error};
  return Lines(d, page);
}

TextReport DumpDocument(std::string_view file) {
  TextReport r;
  Document d = Open(file);
  if (!d.error.empty()) {
    r.error = d.error;
    return r;
  }
  const DocTrailer& t = d.trailer;
  std::string& o = r.text;
  auto field = [&o](const char* name, const std::string& value) {
    std::string n = name;
    n.resize(20, ' ');
    o += n + value + "\n";
  };
  auto flag = [](int16_t v) { return std::string(v ? "set" : "clear"); };
  field("signature", std::to_string(t.signature));
  field("storedFileName", Quoted(t.storedFileName, sizeof t.storedFileName));
  field("title", Quoted(t.title, sizeof t.title));
  field("menuBannerText", Quoted(t.menuBannerText, sizeof t.menuBannerText));
  std::string password = FieldText(t.password);
  field("password", password.empty() ? "none" : "set (" + std::to_string(password.size()) + " characters)");
  field("printDevice", Quoted(t.printDevice, sizeof t.printDevice));
  field("pageTablePos", std::to_string(t.pageTablePos));
  field("pageCount", std::to_string(t.pageCount));
  field("linesPerPage", std::to_string(t.linesPerPage));
  field("indexTablePos", std::to_string(t.indexTablePos));
  field("indexCount", std::to_string(t.indexCount));
  field("indexWidth", std::to_string(t.indexWidth));
  field("indexAttr", Hex(t.indexAttr));
  field("indexSelectAttr", Hex(t.indexSelectAttr));
  field("bookmarkCount", std::to_string(t.bookmarkCount));
  for (int k = 0; k < 5; ++k) {
    const BookmarkSlot& s = t.bookmarks[k];
    if (s.line == 0 && FieldText(s.name).empty()) continue;
    field(("bookmark " + std::to_string(k + 1)).c_str(),
          "line " + std::to_string(s.line) + " " + Quoted(s.name, sizeof s.name));
  }
  field("jumpDepth", std::to_string(t.jumpDepth));
  field("savedTopLine", std::to_string(t.savedTopLine));
  field("barAttr", Hex(t.barAttr));
  field("monoTextAttr", Hex(t.monoTextAttr));
  field("colourTextAttr", Hex(t.colourTextAttr));
  field("menuBannerAttr", Hex(t.menuBannerAttr));
  field("formFeedAfterPage", flag(t.formFeedAfterPage));
  field("useBookmarkFile", flag(t.useBookmarkFile));
  field("searchIgnoresCase", flag(t.searchIgnoresCase));
  field("showPageIndicator", flag(t.showPageIndicator));
  field("offerMenu", flag(t.offerMenu));
  field("startInViewer", flag(t.startInViewer));
  field("printEnabled", flag(t.printEnabled));
  field("popupEnabled", flag(t.popupEnabled));
  field("pageSeparator", flag(t.pageSeparator));
  field("pageBlocks", flag(t.pageBlocks));

  o += "\nPage table\n  page    position  count  stored\n";
  for (int p = 0; p <= t.pageCount; ++p) {
    PageRecord rec;
    if (!ReadRecord(d, p, rec)) {
      o += "  (page table outside the file)\n";
      break;
    }
    std::string form;
    if (t.pageBlocks == 0) {
      form = "line table";
    } else {
      std::string_view len;
      int size = Span(d.bytes, rec.position, 2, len) ? Word(len, 0) : -1;
      form = std::string(rec.count > 0 ? "compressed" : "stored") + " block of " + std::to_string(size) +
             " bytes";
    }
    char row[96];
    std::snprintf(row, sizeof row, "  %4d  %10d  %5d  ", p, int(rec.position), int(rec.count));
    o += row + form + "\n";
  }
  if (t.indexCount > 0) {
    o += "\nIndex\n  entry      line  text\n";
    for (int i = 1; i <= t.indexCount; ++i) {
      std::string_view s, text;
      if (!Span(d.bytes, int64_t(t.indexTablePos) + int64_t(kIndexEntrySize) * (i - 1), kIndexEntrySize, s)) {
        o += "  (index table outside the file)\n";
        break;
      }
      IndexEntry e = DecodeIndexEntry(reinterpret_cast<const uint8_t*>(s.data()));
      bool inside = Span(d.bytes, e.textPosition, e.textLength, text);
      char row[48];
      std::snprintf(row, sizeof row, "  %5d  %8d  ", i, int(e.line));
      o += row + (inside ? "\"" + Cp437ToUtf8(text) + "\"" : std::string("(text outside the file)")) + "\n";
    }
  }
  return r;
}

std::string ExtractDocument(std::string_view file, bool cp437Output, std::ostream& out) {
  Document d = Open(file);
  if (!d.error.empty()) return d.error;
  // Pages that share their data (one block for many pages) are expanded once.
  PageRecord last{-1, 0};
  PageLines lines;
  std::string text;
  for (int p = 1; p <= d.trailer.pageCount; ++p) {
    PageRecord rec{};
    if (!ReadRecord(d, p, rec) || rec.position != last.position || rec.count != last.count) {
      lines = Lines(d, p);
      if (!lines.ok()) return lines.error;
      last = rec;
    }
    text.clear();
    for (const std::string& line : lines.lines) {
      text += LineWithEscapes(line, !cp437Output);
      text += '\n';
    }
    // The form feed stands on a line of its own: the reader takes such a
    // line as a page break only, so a page that starts with an empty line
    // keeps it.
    text += "\f\n";
    if (!out.write(text.data(), std::streamsize(text.size()))) return "cannot write the text";
  }
  return "";
}

}  // namespace docview
