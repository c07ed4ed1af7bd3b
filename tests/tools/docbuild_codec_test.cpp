// The builder's line packer and block compressor, checked against the
// viewer's TextUnpacker and BlockExpander and against a plain decoder
// written here from the block format.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"

namespace docview {
namespace {

// ---- line packing ------------------------------------------------------------

TEST(PackLine, KnownPackings) {
  struct Case {
    std::string line, packed;
  };
  const Case cases[] = {
      {"View Document", "View\xC4ocument"},
      {"", ""},
      {"plain", "plain"},
      {"\xFF", "\xFC\xFF"},
      {"\xFC\xFD\xFE", "\xFC\xFC\xFC\xFD\xFC\xFE"},
      {"\x82\x82", "\xFD\x02\x82"},
      {" |", " |"},  // '|' is 7C, above the last blank pair 7B
      {" {", "\xFB"},
      {std::string("\0\x0E ", 3) + "x", std::string("\0\x0E\xF8", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackLine(c.line), c.packed) << c.line;
  }
  EXPECT_EQ(PackLine(std::string(154, ' ')), "\xFF\x9A");
  // As short as the packing "Searching" FD 03 "." FF 03 "Page:" A6 "&".
  std::string packed = PackLine("Searching...   Page: &&");
  EXPECT_LE(packed.size(), 21u);
  EXPECT_EQ(TextUnpacker(packed), "Searching...   Page: &&");
}

TEST(PackLine, UnpacksToTheLineForAnyBytes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    int n = int(rng() % 155);
    while (int(line.size()) < n) {
      int kind = int(rng() % 6);
      uint8_t b = uint8_t(rng());
      if (kind == 0)
        line.append(1 + rng() % 12, ' ');
      else if (kind == 1)
        line.append(1 + rng() % 9, char(b));
      else if (kind == 2)
        line += char(b | 0x80);
      else if (kind == 3)
        line += std::string{' ', char(0x70 + rng() % 16)};
      else
        line += char(0x20 + rng() % 0x60);
    }
    line.resize(size_t(n));
    std::string packed = PackLine(line);
    ASSERT_EQ(TextUnpacker(packed), line) << "round " << round;
    // The escape form is never worse than two bytes a byte.
    ASSERT_LE(packed.size(), 2 * line.size());
  }
}

// ---- block compression ----------------------------------------------------------

// A decoder written from the block format, which also checks the encoder's
// rules: every code names a single byte or an entry already made, never
// `next` itself nor 8191; after a wrap an entry not yet overwritten keeps
// its old string and may be named.
struct Decoded {
  std::string bytes;
  int codes = 0;
  bool wrapped = false;
  int maxCode = 0;
  bool usedOldEntry = false;  // after a wrap, an entry not yet overwritten
  std::vector<int> widths;    // per batch
  std::string fault;
};

Decoded ReferenceExpand(std::string_view block) {
  Decoded d;
  if (block.size() < 2) {
    d.fault = "short block";
    return d;
  }
  size_t n = uint8_t(block[0]) | uint8_t(block[1]) << 8;
  std::vector<int> prefix(8192, -1), suffix(8192, -1);
  std::vector<bool> made(8192, false);
  for (int k = 0; k < 256; ++k) suffix[k] = k, made[k] = true;
  int next = 256;
  size_t at = 2;  // byte offset of the batch
  while (d.bytes.size() < n) {
    int w = next < 512 ? 9 : next < 1024 ? 10 : next < 2048 ? 11 : next < 4096 ? 12 : 13;
    d.widths.push_back(w);
    for (int j = 0; j < 256 && d.bytes.size() < n; ++j) {
      int code = 0;
      for (int b = 0; b < w; ++b) {
        size_t bit = size_t(j) * w + b;
        size_t byte = at + bit / 8;
        if (byte >= block.size()) {
          d.fault = "stream ends early";
          return d;
        }
        code |= ((uint8_t(block[byte]) >> (bit % 8)) & 1) << b;
      }
      ++d.codes;
      d.maxCode = std::max(d.maxCode, code);
      // The entry the previous code made may be named: it is completed now.
      auto usable = [&](int e) { return made[e] || (next > 256 && e == next - 1); };
      if (code == next) d.fault = "code names next";
      if (code == 8191) d.fault = "code names 8191";
      if (!usable(code)) d.fault = "code names an entry never made";
      if (!d.fault.empty()) {
        d.fault += " at code " + std::to_string(d.codes) + " (next " + std::to_string(next) + ")";
        return d;
      }
      if (d.wrapped && code > next) d.usedOldEntry = true;
      prefix[next] = code;
      std::vector<int> chain;
      int c = code;
      while (c >= 256) {
        if (chain.size() > 8192) {
          d.fault = "endless chain";
          return d;
        }
        if (!usable(c)) {
          d.fault = "chain through an entry never made";
          return d;
        }
        chain.push_back(c);
        c = prefix[c];
      }
      if (next > 256) {
        suffix[next - 1] = c;
        made[next - 1] = true;
      }
      std::string s(1, char(c));
      for (size_t i = chain.size(); i-- > 0;) s += char(suffix[chain[i]]);
      for (char ch : s) {
        if (d.bytes.size() < n) d.bytes += ch;
      }
      if (++next == 8192) next = 256, d.wrapped = true;
    }
    at += size_t(4) * 8 * w;
  }
  return d;
}

std::string ViewerExpand(std::string_view block) {
  std::vector<uint8_t> out(65536);
  size_t n = 0;
  if (!BlockExpander(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out.data(), out.size(),
                     n)) {
    return "<expander failed>";
  }
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// Words of a small vocabulary in random order: text that compresses, yet
// keeps making new strings long after the dictionary is full.
std::string VariedText(size_t size, unsigned variant) {
  static const char* words[] = {"the",   "viewer", "page",  "block", "line",   "code",   "table",  "index",
                                "entry", "of",     "and",   "to",    "a",      "colour", "bright", "text",
                                "DOS",   "file",   "print", "menu",  "search", "mark",   "jump",   "screen"};
  std::mt19937 rng(variant);
  std::string s;
  while (s.size() < size) {
    s += words[rng() % 24];
    if (rng() % 7 == 0) s += char(0x80 + rng() % 128);
    s += rng() % 11 == 0 ? '\n' : ' ';
    if (rng() % 5 == 0) s += std::to_string(rng() % 1000);
  }
  s.resize(size);
  return s;
}

TEST(CompressPageBlock, RoundTripsThroughBothDecoders) {
  struct Case {
    std::string name, data;
  };
  std::string allBytes;
  for (int i = 0; i < 600; ++i) allBytes += char((i * 7) & 0xFF);
  const Case cases[] = {
      {"one byte", "x"},
      {"no repeats", "abcdefgh"},
      {"repeated string", std::string(1000, 'a')},  // each code the entry just made
      {"abab", "abababababababababab"},
      {"all bytes", allBytes},
      {"text", VariedText(5000, 1)},
  };
  for (const Case& c : cases) {
    std::string block = CompressPageBlock(c.data);
    Decoded d = ReferenceExpand(block);
    EXPECT_EQ(d.fault, "") << c.name;
    EXPECT_EQ(d.bytes, c.data) << c.name;
    EXPECT_EQ(ViewerExpand(block), c.data) << c.name;
  }
}

TEST(CompressPageBlock, BatchesWidenAndTheLastIsCut) {
  // Bytes that never repeat a pair give one code per byte: 300 codes are a
  // full 9-bit batch (288 bytes) and 44 codes of 10 bits (55 bytes).
  std::string data;
  for (int i = 0; i < 300; ++i) data += char(i < 256 ? i : (i - 256) * 2);
  std::string block = CompressPageBlock(data);
  Decoded d = ReferenceExpand(block);
  ASSERT_EQ(d.fault, "");
  ASSERT_EQ(d.bytes, data);
  EXPECT_EQ(d.codes, 300);
  EXPECT_EQ(d.widths, (std::vector<int>{9, 10}));
  EXPECT_EQ(block.size(), 2u + 288u + 55u);
  EXPECT_EQ(uint8_t(block[0]) | uint8_t(block[1]) << 8, 300);
  EXPECT_EQ(CompressPageBlock(""), std::string("\0\0", 2));
}

TEST(CompressPageBlock, PassesTheWrapWithOldEntriesStillInUse) {
  for (unsigned variant : {2u, 3u}) {
    std::string data = VariedText(32767, variant);
    std::string block = CompressPageBlock(data);
    Decoded d = ReferenceExpand(block);
    ASSERT_EQ(d.fault, "") << variant;
    EXPECT_TRUE(d.wrapped) << "only " << d.codes << " codes";
    EXPECT_GT(d.codes, 7936 + 50);
    EXPECT_TRUE(d.usedOldEntry);
    EXPECT_EQ(d.bytes, data);
    EXPECT_EQ(ViewerExpand(block), data);
    EXPECT_LT(block.size(), data.size());
  }
  // Bytes without any repeated pair make a code per byte: four cycles.
  std::mt19937 rng(5);
  std::string noise;
  for (int i = 0; i < 32767; ++i) noise += char(rng());
  std::string block = CompressPageBlock(noise);
  EXPECT_EQ(ReferenceExpand(block).bytes, noise);
  EXPECT_EQ(ViewerExpand(block), noise);
}

}  // namespace
}  // namespace docview
