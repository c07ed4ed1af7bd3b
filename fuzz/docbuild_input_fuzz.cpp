// Fuzzes docbuild's input reader. The first four bytes choose the options
// (code page 437 input, strict, page length, tab width, folding, line
// limit); the rest is the text. A text is either refused with a message
// naming its place, or every page holds at most the page length, every
// line at most the line limit, every colour code its two bytes, and every
// line that fits a line table packs into what the viewer's unpacker gives
// back as the line. Read in small pieces, the text gives the same pages or
// the same error.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace docview;
  if (size < 4) return 0;
  TextOptions o;
  o.name = "fuzz";
  o.cp437Input = (data[0] & 1) != 0;
  o.strict = (data[0] & 2) != 0;
  o.maxLineBytes = (data[0] & 4) != 0 ? kMaxBlockLine : kMaxTableLine;
  o.linesPerPage = 1 + data[1] % kMaxLinesPerPage;
  o.tabWidth = 1 + data[2] % 80;
  o.wrap = (data[0] & 8) != 0 ? 1 + data[3] % o.maxLineBytes : 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 4), size - 4);

  const ConvertedText t = ConvertText(input, o);
  size_t given = 0;
  const ReadText read = [&](char* buffer, size_t size, std::string&) {
    const size_t n = std::min({size, size_t(1 + data[3] % 7), input.size() - given});
    std::copy_n(input.data() + given, n, buffer);
    given += n;
    return n;
  };
  std::vector<std::vector<std::string>> pages;
  std::map<int, PlaceOfLine> places;
  const ConvertedText pieces = ConvertTextPieces(
      read, o, [&pages](std::vector<std::string>& lines) { pages.push_back(lines); }, places);
  if (pieces.error != t.error || (t.ok() && pages != t.pages)) std::abort();
  if (!t.ok()) {
    if (t.error.rfind("fuzz:", 0) != 0) std::abort();
    return 0;
  }
  for (const auto& page : t.pages) {
    if (int(page.size()) > o.linesPerPage) std::abort();
    for (const std::string& line : page) {
      if (int(line.size()) > o.maxLineBytes) std::abort();
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\0') continue;
        if (i + 2 >= line.size()) std::abort();  // a colour code cut short
        i += 2;
      }
      if (int(line.size()) <= kMaxTableLine && TextUnpacker(PackLine(line)) != line) std::abort();
    }
  }
  return 0;
}
