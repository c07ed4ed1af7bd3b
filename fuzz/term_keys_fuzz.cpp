// Fuzzes the terminal key decoder. The first byte chooses UTF-8 or
// eight-bit input; the rest is what the terminal sent, fed once whole and
// once in pieces whose sizes come from the input. Every key is a key code
// the BIOS could report (1 to 255 a character, -1 to -255 a scan code) with
// only the shift bits a terminal can report; after Flush nothing waits. Cut
// into pieces, input whose sequences are of sane length gives the same keys,
// unless it has an Esc with text after it (Esc and the text in one read,
// Alt and a letter when the read ends between them).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "term/term_keys.h"

namespace {

constexpr size_t kLongRun = 24;  // parameter bytes; longer runs are junk, and dropped by length

void Check(const std::vector<docview::TermKey>& keys) {
  for (const docview::TermKey& k : keys) {
    if (k.code == 0 || k.code < -255 || k.code > 255) std::abort();
    if ((k.shifts & ~0x0F) != 0) std::abort();
  }
}

// Where a sequence's parameter bytes (0x20-0x3F) run longer than any real key.
bool HasLongParameterRun(std::string_view s) {
  size_t run = 0;
  for (char c : s) {
    run = uint8_t(c) >= 0x20 && uint8_t(c) <= 0x3F ? run + 1 : 0;
    if (run >= kLongRun) return true;
  }
  return false;
}

// An Esc, a printable character other than those that begin a sequence,
// and another printable character.
bool HasEscBeforeText(std::string_view s) {
  auto printable = [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F; };
  for (size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == '\x1b' && printable(s[i + 1]) && s[i + 1] != '[' && s[i + 1] != 'O' && printable(s[i + 2]))
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  docview::KeyDecoder whole(utf8);
  std::vector<docview::TermKey> a;
  whole.Feed(input, a);
  whole.Flush(a);
  if (whole.Pending()) std::abort();
  Check(a);

  docview::KeyDecoder pieces(utf8);
  std::vector<docview::TermKey> b;
  size_t at = 0;
  for (unsigned step = data[0] >> 1; at < input.size(); step = step * 5 + 3) {
    const size_t n = 1 + step % 7;
    pieces.Feed(input.substr(at, n), b);
    at += n;
  }
  pieces.Flush(b);
  Check(b);
  if (!HasLongParameterRun(input) && !HasEscBeforeText(input) && a != b) std::abort();
  return 0;
}
