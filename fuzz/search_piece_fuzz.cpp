// Fuzzes the search's look at packed bytes: the first byte gives the length
// of the text (1 to 25) and whether case is ignored, the text follows and
// the rest is a packed line. Wherever the expanded line holds the text, the
// packed bytes either expand otherwise than byte for byte or hold the
// piece of the text that packing leaves as it is; and the finder agrees
// with the plain definition of a substring.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "container/doc_trailer.h"
#include "navigation/search_scan.h"

namespace {

size_t PlainFind(std::string_view line, std::string_view text, bool fold) {
  const auto f = [fold](char c) { return fold ? docview::FoldCase(uint8_t(c)) : uint8_t(c); };
  for (size_t i = 0; i + text.size() <= line.size(); ++i) {
    size_t j = 0;
    while (j < text.size() && f(line[i + j]) == f(text[j])) ++j;
    if (j == text.size()) return i;
  }
  return docview::TextFinder::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t length = 1 + data[0] % 25;
  const bool fold = (data[0] & 0x80) != 0;
  if (size < 1 + length) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), length);
  const std::string_view packed(reinterpret_cast<const char*>(data + 1 + length), size - 1 - length);
  const std::string line = docview::TextUnpacker(packed);
  const docview::TextFinder finder(text, fold);
  const size_t at = finder.Find(line);
  if (at != PlainFind(line, text, fold)) std::abort();
  const docview::TextFinder piece = finder.PackedPiece();
  if (at != docview::TextFinder::npos && piece.Length() > 0 && docview::PlainlyPacked(packed) &&
      piece.Find(packed) == docview::TextFinder::npos)
    std::abort();
  return 0;
}
