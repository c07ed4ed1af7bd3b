// The document layout: the program, page 0 (the messages), pages 1 to n,
// the index texts and table, the page table and the trailer, each directly
// after the one before. Positions count from 1.
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "navigation/navigation.h"

namespace docview {
namespace {

void PutWord(std::string& out, int v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

bool UsesBlocks(StorageForm s) { return s == StorageForm::Blocks || s == StorageForm::Compressed; }

// A page stored as a line table: length words, then the texts.
std::string LineTable(const std::vector<std::string>& lines, bool pack) {
  std::string words, texts;
  for (const std::string& line : lines) {
    if (pack && !line.empty()) {
      std::string packed = PackLine(line);
      if (packed.size() < line.size()) {
        PutWord(words, -int(packed.size()));
        texts += packed;
        continue;
      }
    }
    PutWord(words, int(line.size()));
    texts += line;
  }
  return words + texts;
}

struct StoredPage {
  std::string bytes;
  int16_t count = 0;
  std::string error;
};

// A page stored as a page block: its length, then the block, compressed
// when that is asked for and makes it shorter (a page that does not shrink
// is stored as it is, which the negative count tells the viewer).
StoredPage PageBlock(const std::vector<std::string>& lines, bool compress) {
  StoredPage page;
  int count = int(lines.size());
  page.count = int16_t(-count);
  if (count == 0) {
    PutWord(page.bytes, 0);
    return page;
  }
  std::string block;
  for (const std::string& line : lines) block += char(uint8_t(line.size()));
  for (const std::string& line : lines) block += line;
  if (block.size() > size_t(kBlockCapacity)) {
    page.error = "page block of " + std::to_string(block.size()) + " bytes; a block holds at most " +
                 std::to_string(kBlockCapacity);
    return page;
  }
  if (compress) {
    std::string packed = CompressPageBlock(block);
    if (packed.size() < block.size()) {
      block = std::move(packed);
      page.count = int16_t(count);
    }
  }
  PutWord(page.bytes, int(block.size()));
  page.bytes += block;
  return page;
}

StoredPage StorePage(const std::vector<std::string>& lines, StorageForm storage) {
  if (UsesBlocks(storage)) return PageBlock(lines, storage == StorageForm::Compressed);
  StoredPage page;
  page.count = int16_t(lines.size());
  page.bytes = LineTable(lines, storage == StorageForm::Packed);
  return page;
}

std::string Located(const std::string& name, size_t line, const std::string& message) {
  return name + ":" + std::to_string(line) + ": " + message;
}

struct Messages {
  std::vector<std::string> lines;
  std::string error;
  std::vector<std::string> notes;  // messages the viewer's screen will cut
};

Messages LoadMessages(const BuildOptions& o, int maxBytes) {
  Messages m;
  if (!o.messagesText) {
    for (int k = 1; k <= kMessageCount; ++k) m.lines.emplace_back(BuiltInMessages()[k]);
    return m;
  }
  std::vector<std::string_view> lines = SplitLines(*o.messagesText, o.text.cp437Input);
  // The file line of each message: all of them in a file of exactly 63
  // lines (a message may start with "#"), else all but the comments, as
  // --messages-template writes them.
  std::vector<size_t> lineOf;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines.size() == size_t(kMessageCount) || !lines[i].starts_with('#')) lineOf.push_back(i);
  }
  if (lineOf.size() != size_t(kMessageCount)) {
    m.error = o.messagesName + ": " + std::to_string(lineOf.size()) +
              (lineOf.size() == lines.size() ? " lines" : " messages") + "; a messages file has exactly " +
              std::to_string(kMessageCount) + ", one message per line (lines starting with # are comments)";
    return m;
  }
  for (size_t n = 1; n <= lineOf.size(); ++n) {
    const size_t at = lineOf[n - 1] + 1;  // the line in the file
    FieldConversion f = ConvertField(lines[at - 1], o.text.cp437Input, o.text.strict);
    if (!f.ok()) {
      m.error = Located(o.messagesName, at, f.error);
      return m;
    }
    if (int(f.bytes.size()) > maxBytes) {
      m.error =
          Located(o.messagesName, at, "message longer than " + std::to_string(maxBytes) + " characters");
      return m;
    }
    const int room = MessageRoom(int(n));
    if (room >= 0 && int(f.bytes.size()) > room) {
      m.notes.push_back(Located(o.messagesName, at,
                                "message " + std::to_string(n) + " has " + std::to_string(f.bytes.size()) +
                                    " characters; the viewer shows " + std::to_string(room) +
                                    " of them and cuts the rest"));
    }
    // The viewer writes a page number or a key name over the message's
    // "&&"; a translation without one shows the message without it.
    const std::string_view builtIn = BuiltInMessages()[n];
    if (builtIn.find("&&") != std::string_view::npos && f.bytes.find("&&") == std::string::npos) {
      m.notes.push_back(Located(o.messagesName, at,
                                "message " + std::to_string(n) +
                                    " has no \"&&\" for what the viewer fills in (\"" + std::string(builtIn) +
                                    "\")"));
    }
    m.lines.push_back(std::move(f.bytes));
  }
  return m;
}

struct IndexItem {
  int32_t line;
  std::string text;
};

struct Index {
  std::vector<IndexItem> items;
  int width = 0;
  std::string error;
};

// The LINE of an index line, when it is a number of at most nine digits.
std::optional<int> IndexLineNumber(std::string_view number) {
  bool digits = !number.empty() && number.size() <= 9;
  for (char c : number) digits = digits && c >= '0' && c <= '9';
  if (!digits) return std::nullopt;
  return std::stoi(std::string(number));
}

// The input lines the index file names, as keys whose places the reading
// of the text fills in.
std::map<int, PlaceOfLine> IndexedLines(const BuildOptions& o) {
  std::map<int, PlaceOfLine> places;
  if (!o.indexText) return places;
  for (std::string_view l : SplitLines(*o.indexText, o.text.cp437Input)) {
    const size_t tab = l.find('\t');
    if (tab == std::string_view::npos) continue;
    if (std::optional<int> line = IndexLineNumber(l.substr(0, tab)); line && *line >= 1)
      places[*line] = {0, 0};
  }
  return places;
}

// "LINE<TAB>TEXT" lines; LINE is a line number of the input text, which
// the entry leads to wherever paging and folding put that line.
Index LoadIndex(const BuildOptions& o, int inputLines, const std::map<int, PlaceOfLine>& places, int stride) {
  Index index;
  if (!o.indexText) return index;
  std::vector<std::string_view> lines = SplitLines(*o.indexText, o.text.cp437Input);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    if (l.empty()) continue;
    size_t tab = l.find('\t');
    if (tab == std::string_view::npos) {
      index.error = Located(o.indexName, i + 1, "expected LINE<TAB>TEXT");
      return index;
    }
    std::string_view number = l.substr(0, tab);
    const std::optional<int> value = IndexLineNumber(number);
    if (!value || *value < 1 || *value > inputLines) {
      index.error = Located(o.indexName, i + 1,
                            "\"" + std::string(number) + "\" is not a line of the input (1 to " +
                                std::to_string(inputLines) + ")");
      return index;
    }
    FieldConversion f = ConvertField(l.substr(tab + 1), o.text.cp437Input, o.text.strict);
    if (!f.ok()) {
      index.error = Located(o.indexName, i + 1, f.error);
      return index;
    }
    if (int(f.bytes.size()) > kMaxIndexWidth) {
      index.error = Located(o.indexName, i + 1,
                            "entry text longer than " + std::to_string(kMaxIndexWidth) + " characters");
      return index;
    }
    auto [page, line] = places.at(*value);
    index.width = std::max(index.width, int(f.bytes.size()));
    index.items.push_back({int32_t(page) * stride + line + 1, std::move(f.bytes)});
  }
  if (index.items.size() > size_t(std::numeric_limits<int16_t>::max())) {
    index.error = o.indexName + ": too many entries";
  }
  return index;
}

// The index of the headings found.
Index ContentsIndex(std::vector<ContentsEntry> entries) {
  Index index;
  if (entries.size() > size_t(std::numeric_limits<int16_t>::max()))
    entries.resize(size_t(std::numeric_limits<int16_t>::max()));
  for (ContentsEntry& e : entries) {
    index.width = std::max(index.width, int(e.text.size()));
    index.items.push_back({e.line, std::move(e.text)});
  }
  return index;
}

// `read` passing the text on, with the input lines that hold form feeds
// noted (1-based, as the reader counts them) and made keys of `places`, so
// that the reading tells where they went.
ReadText FormFeedsNoted(const ReadText& read, std::map<int, PlaceOfLine>& places, std::vector<int>& lines) {
  return [&read, &places, &lines, line = 1](char* buffer, size_t size, std::string& error) mutable {
    const size_t n = read(buffer, size, error);
    const char* at = buffer;
    const char* const end = buffer + n;
    // Most texts have no form feed: the lines are counted only up to one.
    while (const char* feed = static_cast<const char*>(std::memchr(at, '\f', size_t(end - at)))) {
      line += int(std::count(at, feed, '\n'));
      if (lines.empty() || lines.back() != line) {
        lines.push_back(line);
        places.emplace(line, PlaceOfLine{-1, -1});
      }
      at = feed + 1;
    }
    line += int(std::count(at, end, '\n'));
    return n;
  };
}

// "12 character(s) missing from code page 437 shown by look-alikes".
std::string LookAlikeSummary(int n) {
  return std::to_string(n) + " character(s) missing from code page 437 shown by look-alikes";
}

// A trailer text field from an option (always UTF-8: it comes from the
// command line), checked against the field's size.
bool SetOptionField(char* field, size_t size, const std::string& value, const char* option,
                    const BuildOptions& o, std::string& error, std::vector<std::string>& notes) {
  FieldConversion f = ConvertField(value, false, o.text.strict);
  if (!f.ok()) {
    error = std::string(option) + ": " + f.error;
    return false;
  }
  if (f.bytes.size() > size) {
    error = std::string(option) + ": " + std::to_string(f.bytes.size()) + " characters; the field holds " +
            std::to_string(size);
    return false;
  }
  if (f.unknown > 0) notes.push_back(std::string(option) + ": " + ReplacementSummary(f.unknown, f.unknown));
  if (o.verbose && f.replaced > f.unknown) {
    notes.push_back(std::string(option) + ": " + LookAlikeSummary(f.replaced - f.unknown));
  }
  SetFieldText(field, size, f.bytes);
  return true;
}

// The password is stored scrambled. The viewer upper-cases what is typed
// and trims trailing blanks from the stored field, so a password must hold
// no lower-case letter, must not end in a blank, and no character of it
// may scramble to a blank.
bool SetPassword(DocTrailer& t, const BuildOptions& o, std::string& error) {
  if (o.password.empty()) return true;
  FieldConversion f = ConvertField(o.password, false, true);
  if (!f.ok()) {
    error = "--password: " + f.error;
    return false;
  }
  const std::string& p = f.bytes;
  if (p.size() > sizeof t.password) {
    error = "--password: at most 12 characters";
    return false;
  }
  for (unsigned char c : p) {
    if (c >= 'a' && c <= 'z') {
      std::string upper = p;
      for (char& u : upper) u = u >= 'a' && u <= 'z' ? char(u - 'a' + 'A') : u;
      error = "--password: lower-case letters cannot be typed (the viewer upper-cases what is typed); use " +
              Cp437ToUtf8(upper);
      return false;
    }
    if ((c ^ kPasswordScramble) == ' ') {
      error = "--password: the character " + Cp437ToUtf8(std::string(1, char(c))) + " cannot be stored";
      return false;
    }
  }
  if (p.back() == ' ') {
    error = "--password: must not end in a blank (the viewer trims trailing blanks)";
    return false;
  }
  std::string scrambled;
  for (unsigned char c : p) scrambled += char(c ^ kPasswordScramble);
  SetFieldText(t.password, scrambled);
  return true;
}

bool CheckAttribute(int v, const char* option, std::string& error) {
  if (v >= 0 && v <= 255) return true;
  error = std::string(option) + ": an attribute is 0 to 255 (background * 16 + foreground)";
  return false;
}

std::string CheckOptions(const BuildOptions& o) {
  int maxLines = o.separators ? kMaxLinesPerPage - 1 : kMaxLinesPerPage;
  if (o.text.linesPerPage < 1 || o.text.linesPerPage > maxLines) {
    return "--lines-per-page: 1 to " + std::to_string(maxLines) + (o.separators ? " with --separators" : "");
  }
  if (o.text.tabWidth < 1 || o.text.tabWidth > 80) return "--tab-width: 1 to 80";
  if (o.text.wrap < 0 || o.text.wrap > o.text.maxLineBytes) {  // 0: not given
    return "--wrap: 1 to " + std::to_string(o.text.maxLineBytes) + " for this storage form";
  }
  if (o.indexWidth < 0 || o.indexWidth > kMaxIndexWidth) {
    return "--index-width: 1 to " + std::to_string(kMaxIndexWidth);
  }
  std::string error;
  CheckAttribute(o.barAttr, "--bar-attr", error) &&
      CheckAttribute(o.colourTextAttr.value_or(0), "--text-attr", error) &&
      CheckAttribute(o.monoTextAttr, "--mono-attr", error) &&
      CheckAttribute(o.bannerAttr, "--banner-attr", error) &&
      CheckAttribute(o.indexAttr, "--index-attr", error) &&
      CheckAttribute(o.indexSelectAttr, "--index-select-attr", error);
  return error;
}

std::string BaseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int16_t Flag(bool on) { return on ? -1 : 0; }

std::string Position(TextPosition at) { return std::to_string(at.line) + ":" + std::to_string(at.column); }

// The one line that tells what the text lost or had changed: characters
// that became "?", lines folded for want of bytes, and escapes that change
// no text; its place is that of the first thing told. Empty when it lost
// nothing. Look-alikes lose nothing worth a word; --verbose counts them.
std::string ConversionSummary(const std::string& name, const ConvertedText& t, int maxLineBytes,
                              bool verbose) {
  // What a part says after `what` when it comes first (its place then
  // starts the line) and when it follows another.
  struct Part {
    std::string what, at, first, later, after;
  };
  std::vector<Part> parts;
  if (t.unknownReplaced > 0) {
    const std::string which = " (the first: " + CodePointName(t.firstUnknownChar);
    parts.push_back({ReplacementSummary(t.unknownReplaced, t.unknownReplaced), Position(t.firstUnknown),
                     which + ")", which + " at " + Position(t.firstUnknown) + ")",
                     "; --strict refuses them"});
  }
  if (t.foldedLines > 0) {
    parts.push_back(
        {"folded " + std::to_string(t.foldedLines) + " line(s) longer than the " +
             std::to_string(maxLineBytes) + " bytes a line holds in " +
             (maxLineBytes < kMaxBlockLine ? "line tables" : "page blocks"),
         std::to_string(t.firstFoldedLine), "",
         " (the first on line " + std::to_string(t.firstFoldedLine) + ")",
         "; --wrap " + std::to_string(kLastVisibleColumn) + " keeps everything the viewer can show"});
  }
  if (t.ignoredEscapes > 0) {
    parts.push_back(
        {"ignored " + std::to_string(t.ignoredEscapes) + " escape sequence(s) that change no text",
         Position(t.firstIgnoredEscape), "", " (the first at " + Position(t.firstIgnoredEscape) + ")", ""});
  }
  const int lookAlikes = t.replacements - t.unknownReplaced;
  if (verbose && lookAlikes > 0) {
    const std::string which = " (the first: " + CodePointName(t.firstLookAlikeChar);
    parts.push_back({LookAlikeSummary(lookAlikes), Position(t.firstLookAlike), which + ")",
                     which + " at " + Position(t.firstLookAlike) + ")", ""});
  }
  if (parts.empty()) return "";
  std::string out = name + ":" + parts[0].at + ": " + parts[0].what + parts[0].first + parts[0].after;
  for (size_t i = 1; i < parts.size(); ++i) out += "; " + parts[i].what + parts[i].later + parts[i].after;
  return out;
}

// Pop-up documents need line tables; any other gets compressed page
// blocks, which are smaller, quicker to read and hold longer lines.
StorageForm ChosenStorage(const BuildOptions& o) {
  if (o.storage) return *o.storage;
  return o.popupEnabled ? StorageForm::Packed : StorageForm::Compressed;
}

// The document as it is written: its size so far, the first failure to
// write, and a buffer so that the writes are large.
class DocumentOutput {
 public:
  explicit DocumentOutput(const WriteBytes& write) : write_(write) {}
  int64_t position() const { return size_ + 1; }
  void Add(std::string_view bytes) {
    size_ += int64_t(bytes.size());
    if (!error_.empty()) return;
    // The viewer program goes out as it is, not copied first.
    if (pending_.empty() && bytes.size() >= kFlushSize) {
      error_ = write_(bytes);
      return;
    }
    pending_ += bytes;
    if (pending_.size() >= kFlushSize) Flush();
  }
  std::string Finish() {
    Flush();
    return error_;
  }

 private:
  static constexpr size_t kFlushSize = 1 << 16;
  void Flush() {
    if (error_.empty() && !pending_.empty()) error_ = write_(pending_);
    pending_.clear();
  }
  const WriteBytes& write_;
  int64_t size_ = 0;
  std::string pending_;
  std::string error_;
};

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text, bool cp437) {
  if (!cp437 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The pages are stored and written as the text is read, so a failure found
// later is told in the order the checks come in: the text (and the last
// page a document holds, where the text goes on past it), the messages,
// the index, the author fields, a page that cannot be stored, the size,
// and last the writing.
BuildResult BuildDocumentPieces(const BuildOptions& given, std::string_view program, const ReadText& read,
                                const WriteBytes& write) {
  BuildResult r;
  BuildOptions o = given;
  o.storage = ChosenStorage(o);
  bool blocks = UsesBlocks(*o.storage);
  o.text.maxLineBytes = blocks ? kMaxBlockLine : kMaxTableLine;
  o.text.blocksAllowed = !o.popupEnabled;
  o.text.mostLinesPerPage = o.separators ? kMaxLinesPerPage - 1 : kMaxLinesPerPage;
  o.text.textAttr = o.colourTextAttr.value_or(kColourInputTextAttr);
  r.error = CheckOptions(o);
  if (!r.ok()) return r;

  Messages messages = LoadMessages(o, kMaxTableLine);
  DocumentOutput doc(write);
  doc.Add(program);
  std::vector<PageRecord> table;
  std::string storeError;
  const int stride = o.text.linesPerPage + (o.separators ? 1 : 0);
  const bool findContents = !o.indexText && o.contents != BuildOptions::Contents::Off;
  ContentsFinder contents;
  auto store = [&](const std::vector<std::string>& lines, int page) {
    if (findContents && page > 0) contents.TakePage(lines, int32_t(page - 1) * stride + 1);
    if (!storeError.empty() || !messages.error.empty()) return;
    StoredPage s = StorePage(lines, *o.storage);
    if (!s.error.empty()) {
      storeError = o.text.name + ": page " + std::to_string(page) + ": " + s.error;
      return;
    }
    table.push_back({int32_t(doc.position()), s.count});
    doc.Add(s.bytes);
  };
  store(messages.lines, 0);
  std::map<int, PlaceOfLine> places = IndexedLines(o);
  std::vector<int> formFeedLines;
  const ReadText readText = findContents ? FormFeedsNoted(read, places, formFeedLines) : read;
  ConvertedText text = ConvertTextPieces(
      readText, o.text, [&](std::vector<std::string>& lines) { store(lines, int(table.size())); }, places);
  if (!text.ok()) {
    r.error = text.error;
    return r;
  }
  if (std::string summary = ConversionSummary(o.text.name, text, o.text.maxLineBytes, o.verbose);
      !summary.empty()) {
    r.notes.push_back(summary);
  }
  if (text.wideLines > 0) {
    r.notes.push_back(o.text.name + ":" + std::to_string(text.firstWideLine) + ": " +
                      std::to_string(text.wideLines) + " line(s) reach past column " +
                      std::to_string(kLastVisibleColumn) +
                      ", which the viewer cannot show (the first here); --wrap " +
                      std::to_string(kLastVisibleColumn) + " folds them");
  }
  if (!messages.error.empty()) {
    r.error = messages.error;
    return r;
  }
  r.notes.insert(r.notes.end(), messages.notes.begin(), messages.notes.end());
  Index index = LoadIndex(o, text.inputLines, places, stride);
  if (!index.error.empty()) {
    r.error = index.error;
    return r;
  }
  if (findContents) {
    for (int line : formFeedLines) {
      // The page the form feed began holds the line's first document line,
      // or begins after it when text stood before the form feed.
      const auto [page, at] = places.at(line);
      if (page >= 0) contents.FormFeedPage(at == 0 ? page : page + 1);
    }
    r.manPage = contents.ManPage();
    if (o.contents == BuildOptions::Contents::On || !r.manPage.empty())
      index = ContentsIndex(contents.Entries());
    if (o.titleFromManPage && !r.manPage.empty()) o.title = r.manPage;
  }

  DocTrailer t = BlankTrailer();
  SetFieldText(t.storedFileName, BaseName(o.outputName).substr(0, sizeof t.storedFileName));
  if (!SetOptionField(t.title, sizeof t.title, o.title, "--title", o, r.error, r.notes) ||
      !SetOptionField(t.menuBannerText, sizeof t.menuBannerText, o.banner, "--banner", o, r.error, r.notes) ||
      !SetOptionField(t.printDevice, sizeof t.printDevice, o.printDevice, "--print-device", o, r.error,
                      r.notes) ||
      !SetPassword(t, o, r.error)) {
    return r;
  }
  if (!storeError.empty()) {
    r.error = storeError;
    return r;
  }

  std::vector<IndexEntry> entries;
  for (const IndexItem& item : index.items) {
    entries.push_back({item.line, int32_t(doc.position()), int16_t(item.text.size())});
    doc.Add(item.text);
  }
  t.indexTablePos = entries.empty() ? 0 : int32_t(doc.position());
  for (const IndexEntry& e : entries) {
    uint8_t bytes[kIndexEntrySize];
    EncodeIndexEntry(e, bytes);
    doc.Add(std::string_view(reinterpret_cast<const char*>(bytes), kIndexEntrySize));
  }
  t.pageTablePos = int32_t(doc.position());
  for (const PageRecord& rec : table) {
    uint8_t bytes[kPageRecordSize];
    EncodePageRecord(rec, bytes);
    doc.Add(std::string_view(reinterpret_cast<const char*>(bytes), kPageRecordSize));
  }
  if (doc.position() - 1 + kTrailerSize > std::numeric_limits<int32_t>::max()) {
    r.error = o.text.name + ": the document would exceed 2 GiB";
    return r;
  }

  t.pageCount = int16_t(text.pageCount);
  t.linesPerPage = int16_t(o.text.linesPerPage);
  t.indexCount = int16_t(entries.size());
  t.indexWidth = int16_t(entries.empty() ? 0 : (o.indexWidth > 0 ? o.indexWidth : index.width));
  t.indexAttr = int16_t(o.indexAttr);
  t.indexSelectAttr = int16_t(o.indexSelectAttr);
  t.savedTopLine = 1;
  t.barAttr = int16_t(o.barAttr);
  t.monoTextAttr = int16_t(o.monoTextAttr);
  t.colourTextAttr =
      int16_t(o.colourTextAttr.value_or(text.coloured ? kColourInputTextAttr : kDefaultColourTextAttr));
  t.menuBannerAttr = int16_t(o.bannerAttr);
  t.terminalColours = Flag(o.terminalColours);
  t.formFeedAfterPage = Flag(o.formFeedAfterPage);
  t.useBookmarkFile = Flag(o.useBookmarkFile);
  t.searchIgnoresCase = Flag(o.searchIgnoresCase);
  t.showPageIndicator = Flag(o.showPageIndicator);
  t.offerMenu = Flag(o.offerMenu);
  t.startInViewer = Flag(o.startInViewer);
  t.printEnabled = Flag(o.printEnabled);
  t.popupEnabled = Flag(o.popupEnabled);
  t.pageSeparator = Flag(o.separators);
  t.pageBlocks = Flag(blocks);
  uint8_t bytes[kTrailerSize];
  EncodeTrailer(t, bytes);
  doc.Add(std::string_view(reinterpret_cast<const char*>(bytes), kTrailerSize));
  r.error = doc.Finish();
  return r;
}

BuildResult BuildDocument(const BuildOptions& options, std::string_view program, std::string_view input) {
  size_t done = 0;
  const ReadText read = [&input, &done](char* buffer, size_t size, std::string&) {
    const size_t n = std::min(size, input.size() - done);
    std::copy_n(input.data() + done, n, buffer);
    done += n;
    return n;
  };
  std::string document;
  const WriteBytes write = [&document](std::string_view bytes) {
    document += bytes;
    return std::string();
  };
  BuildResult r = BuildDocumentPieces(options, program, read, write);
  if (r.ok()) r.document = std::move(document);
  return r;
}

}  // namespace docview
