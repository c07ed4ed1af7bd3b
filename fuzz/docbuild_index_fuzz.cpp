// Fuzzes the readers of docbuild's --index and --messages files. The first
// byte chooses the file (index, messages or both, split at the first NUL)
// and whether it is code page 437; the rest is the file, for a text of
// three pages. A file is either refused with a message naming it and its
// line, or the document is built, its index entries lead to lines of the
// document with texts of at most the index width, and its message table
// holds the file's 63 messages as given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"

namespace {

using namespace docview;

void CheckIndex(const BuildOptions& o, std::string_view doc, const DocTrailer& t) {
  size_t entries = 0;
  for (std::string_view line : SplitLines(*o.indexText, o.text.cp437Input)) entries += line.empty() ? 0 : 1;
  if (size_t(t.indexCount) != entries) std::abort();
  if (t.indexWidth < 0 || t.indexWidth > kMaxIndexWidth) std::abort();
  const int64_t lastLine = int64_t(t.pageCount) * (t.linesPerPage + (t.pageSeparator != 0));
  for (int i = 0; i < t.indexCount; ++i) {
    const int64_t at = int64_t(t.indexTablePos) - 1 + int64_t(kIndexEntrySize) * i;
    if (at < 0 || at + int64_t(kIndexEntrySize) > int64_t(doc.size())) std::abort();
    const IndexEntry e = DecodeIndexEntry(reinterpret_cast<const uint8_t*>(doc.data() + at));
    if (e.line < 1 || e.line > lastLine || e.textLength < 0 || e.textLength > t.indexWidth) std::abort();
    if (e.textPosition < 1 || int64_t(e.textPosition) - 1 + e.textLength > int64_t(doc.size())) std::abort();
  }
}

void CheckMessages(const BuildOptions& o, std::string_view doc) {
  // Lines starting with "#" are comments, except in a file of exactly the
  // message count (where a message may start with one).
  std::vector<std::string_view> given = SplitLines(*o.messagesText, o.text.cp437Input);
  if (given.size() != size_t(kMessageCount))
    std::erase_if(given, [](std::string_view line) { return line.starts_with('#'); });
  const PageLines stored = ReadDocumentPage(doc, 0);
  if (!stored.ok() || stored.lines.size() != given.size()) std::abort();
  for (size_t i = 0; i < given.size(); ++i) {
    const FieldConversion f = ConvertField(given[i], o.text.cp437Input, o.text.strict);
    if (!f.ok() || stored.lines[i] != f.bytes) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  BuildOptions o;
  o.text.cp437Input = (data[0] & 4) != 0;
  o.text.strict = (data[0] & 8) != 0;
  o.text.linesPerPage = 1 + data[0] / 16 % 8;
  o.separators = (data[0] & 16) != 0;
  switch (data[0] & 3) {
    case 0:
      o.indexText = std::string(file);
      break;
    case 1:
      o.messagesText = std::string(file);
      break;
    default: {
      const size_t nul = file.find('\0');
      o.indexText = std::string(file.substr(0, nul));
      o.messagesText = std::string(nul == std::string_view::npos ? "" : file.substr(nul + 1));
    }
  }
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
  const BuildResult r = BuildDocument(o,
                                      std::string("\x7F"
                                                  "ELF") +
                                          std::string(60, '\0'),
                                      text);
  if (!r.ok()) {
    const bool named = (o.indexText && r.error.rfind(o.indexName + ":", 0) == 0) ||
                       (o.messagesText && r.error.rfind(o.messagesName + ":", 0) == 0);
    if (!named) std::abort();
    return 0;
  }
  const DocTrailer t =
      DecodeTrailer(reinterpret_cast<const uint8_t*>(r.document.data() + r.document.size() - kTrailerSize));
  if (o.indexText) CheckIndex(o, r.document, t);
  if (o.messagesText) CheckMessages(o, r.document);
  return 0;
}
