// The block expander on hand-made code streams (batch widths, the wrap of
// the dictionary, the repeated-string case, the exact stop) and after a block
// from the builder's compressor (round trips are in builder_compat_test).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "container/block_codes.h"
#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

struct Expansion {
  bool ok;
  std::string text;
};

Expansion Expand(const std::string& block, size_t capacity = 65535) {
  std::vector<uint8_t> out(capacity + 1, 0xAA);
  size_t n = 999999;
  const bool ok =
      BlockExpander(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out.data(), capacity, n);
  if (!ok) {
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i] != 0xAA) return {false, "output touched"};
    return {false, ""};
  }
  return {true, std::string(reinterpret_cast<const char*>(out.data()), n)};
}

// An explicit LSB-first packer with the width of each code given, so the
// batch widths are stated by the test rather than computed.
std::string PackWidths(uint16_t n, const std::vector<std::pair<uint16_t, int>>& codes) {
  std::string out = {char(n & 0xFF), char(n >> 8)};
  std::vector<int> bits;
  for (auto [code, width] : codes)
    for (int b = 0; b < width; ++b) bits.push_back((code >> b) & 1);
  std::string stream((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) stream[i / 8] = char(uint8_t(stream[i / 8]) | (1u << (i % 8)));
  return out + stream;
}

uint8_t Lit(size_t i) { return uint8_t(32 + i % 200); }

TEST(BlockExpanderTest, LiteralCodesGiveTheirBytes) {
  TestPc pc;
  EXPECT_EQ(Expand(PackCodes(3, {'a', 'b', 'c'})).text, "abc");
  EXPECT_EQ(Expand(PackCodes(1, {0})).text, std::string(1, '\0'));
}

TEST(BlockExpanderTest, RepeatedStringCase) {
  TestPc pc;
  // aaaaaa: 'a', then 256 (the entry the previous code made, "aa"), then 257 ("aaa").
  EXPECT_EQ(Expand(PackCodes(6, {'a', 256, 257})).text, "aaaaaa");
  // 258 is being completed by the code that names it: "ab" + 'a'.
  EXPECT_EQ(Expand(PackCodes(7, {'a', 'b', 256, 258})).text, "abababa");
}

TEST(BlockExpanderTest, SecondBatchHasTenBitCodes) {
  TestPc pc;
  std::vector<std::pair<uint16_t, int>> codes;
  std::string expected;
  for (size_t i = 0; i < 256; ++i) codes.push_back({Lit(i), 9}), expected += char(Lit(i));
  codes.push_back({'z', 10});
  codes.push_back({300, 10});  // entry 300 = Lit(44) Lit(45)
  expected += "z";
  expected += char(Lit(44));
  expected += char(Lit(45));
  const std::string block = PackWidths(uint16_t(expected.size()), codes);
  EXPECT_EQ(block.size(), 2u + 288 + 3);  // the first batch takes exactly 288 bytes
  EXPECT_EQ(Expand(block).text, expected);
}

TEST(BlockExpanderTest, StopsAfterExactlyN) {
  TestPc pc;
  // The last string is cut, and codes after it are never looked at.
  EXPECT_EQ(Expand(PackCodes(4, {'a', 256, 257, 'q', 'q'})).text, "aaaa");
  // A last batch cut short right after the last code needed.
  std::string block = PackCodes(2, {'h', 'i', 'x', 'y'});
  block.resize(2 + 3);  // two 9-bit codes need 18 bits
  EXPECT_EQ(Expand(block).text, "hi");
}

TEST(BlockExpanderTest, WrapsTo256After8191) {
  TestPc pc;
  // 7936 literal codes make entries 256 to 8191 (8191 never completed).
  std::vector<uint16_t> codes;
  std::string expected;
  for (size_t i = 0; i < 7936; ++i) codes.push_back(Lit(i)), expected += char(Lit(i));
  std::vector<uint16_t> reuse = codes;
  // After the wrap, old entry 300 still means Lit(44) Lit(45); then 256,
  // just overwritten, is that string plus its own first byte.
  reuse.push_back(300);
  reuse.push_back(256);
  std::string reused =
      expected + char(Lit(44)) + char(Lit(45)) + char(Lit(44)) + char(Lit(45)) + char(Lit(44));
  EXPECT_EQ(Expand(PackCodes(uint16_t(reused.size()), reuse)).text, reused);

  // Entry 8191 is never completed: naming it fails once codes are 13 bits
  // wide again (next at 4096 in the second cycle).
  std::vector<uint16_t> bad = codes;
  for (size_t i = 0; i < 3840; ++i) bad.push_back(Lit(i));
  std::vector<uint16_t> good = bad;
  bad.push_back(8191);
  EXPECT_FALSE(Expand(PackCodes(uint16_t(bad.size()), bad)).ok);
  good.push_back(8190);  // the entry before it is whole: Lit(7934) Lit(7935)
  Expansion e = Expand(PackCodes(uint16_t(good.size() + 1), good));
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.text.substr(e.text.size() - 2), (std::string{char(Lit(7934)), char(Lit(7935))}));
  // The 32nd batch is 9 bits wide again.
  EXPECT_EQ(PackCodes(1, reuse).size(), 2 + 288 + 2 * 320 + 4 * 352 + 8 * 384 + 16 * 416 + 3u);
}

TEST(BlockExpanderTest, UndefinedInput) {
  TestPc pc;
  // N = 0 is an empty block.
  Expansion e = Expand(std::string("\0\0", 2));
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.text, "");
  // No size at all.
  EXPECT_FALSE(Expand("").ok);
  EXPECT_FALSE(Expand("\x05").ok);
  // A stream that ends before N bytes are made fails and leaves the output.
  EXPECT_FALSE(Expand(PackCodes(10, {'a', 'b'})).ok);
  // N beyond the room for the result is refused.
  EXPECT_FALSE(Expand(PackCodes(5, {'a', 'b', 'c', 'd', 'e'}), 4).ok);
  // Codes naming entries not made yet: next itself and beyond.
  EXPECT_FALSE(Expand(PackCodes(2, {256})).ok);
  EXPECT_FALSE(Expand(PackCodes(4, {'a', 'b', 258})).ok);
  EXPECT_FALSE(Expand(PackCodes(4, {'a', 'b', 511})).ok);
}

TEST(BlockExpanderTest, ChainThatLoopsFails) {
  TestPc pc;
  // Entry 257 is made with prefix 256. After the wrap the first code sets
  // 256's prefix to itself: naming 257 then would loop for ever.
  std::vector<uint16_t> codes = {'a', 256};
  for (size_t i = 2; i < 7936; ++i) codes.push_back(Lit(i));
  codes.push_back(257);
  EXPECT_FALSE(Expand(PackCodes(9000, codes)).ok);
}

TEST(BlockExpanderTest, AnEntryBuiltOnARemadeEntryTakesItsNewString) {
  TestPc pc;
  // Entry 256 = "ab"; entry 300, made by code 44 naming 256, = "ab" + 'c'.
  std::vector<uint16_t> codes = {'a', 'b'};
  std::string expected = "ab";
  for (size_t i = 2; i < 44; ++i) codes.push_back(Lit(i)), expected += char(Lit(i));
  codes.push_back(256), expected += "ab";
  codes.push_back('c'), expected += "c";
  for (size_t i = codes.size(); i < 7936; ++i) codes.push_back(Lit(i)), expected += char(Lit(i));
  // After the wrap 256 is made again as "xy"; 300, not yet made again,
  // now stands for 256's new string plus its own last byte.
  codes.push_back('x'), codes.push_back('y'), codes.push_back(300);
  expected += "xyxyc";
  EXPECT_EQ(Expand(PackCodes(uint16_t(expected.size()), codes)).text, expected);
}

// The format as it defines itself: every string found by walking the chain
// of prefixes, each code checked as the expander checks it. The text of the
// codes up to the first one that fails (a code not allowed, a chain that
// loops) or to 65,535 bytes; `ok` false when a code failed.
Expansion ExpandByChains(const std::vector<uint16_t>& codes) {
  std::vector<uint16_t> prefix(8192, 0);
  std::vector<uint8_t> suffix(8192, 0);
  std::string text;
  int next = 256;
  bool wrapped = false;
  for (uint16_t k : codes) {
    if (k >= 256 && (k == next || (!wrapped && k > next) || k == 8191)) return {false, text};
    prefix[size_t(next)] = k;
    std::vector<uint16_t> chain;
    int code = k;
    while (code >= 256) {
      if (chain.size() == 8192) return {false, text};
      chain.push_back(uint16_t(code));
      code = prefix[size_t(code)];
    }
    if (next > 256) suffix[size_t(next) - 1] = uint8_t(code);
    text += char(code);
    for (auto c = chain.rbegin(); c != chain.rend(); ++c) text += char(suffix[*c]);
    if (text.size() >= 65535) return {true, text.substr(0, 65535)};
    if (++next == 8192) next = 256, wrapped = true;
  }
  return {true, text};
}

// Streams of codes that pass the wrap several times and name old entries,
// young ones and the one being completed, with loops now and then: the
// expander agrees with the chains on every text, and fails where they do.
class BlockExpanderAgreesWithChains : public ::testing::TestWithParam<unsigned> {};

TEST_P(BlockExpanderAgreesWithChains, OnRandomStreams) {
  TestPc pc;
  std::mt19937 random(GetParam());
  const size_t codeCount = 8000 + random() % 20000;
  std::vector<uint16_t> codes;
  int next = 256, width = 9;
  bool wrapped = false;
  for (size_t i = 0; i < codeCount; ++i) {
    const unsigned kind = random() % 8;
    const int made = wrapped ? 7935 : next - 256;  // entries that may be named
    int k;
    if (kind < 5 || made == 0) {
      k = int(random() % 4);  // few distinct bytes: many equal strings
    } else if (kind == 5) {
      k = next - 1;  // the entry being completed
    } else {
      const int back = kind == 6 ? int(random() % 16) + 1 : int(random() % unsigned(made)) + 1;
      k = next - back;
      if (k < 256) k += 7936;
    }
    if (i % 256 == 0) width = BlockCodeWidth(next);
    // What the batch's width cannot hold, and what may not be named at all.
    if (k >= 1 << width || k == 8191 || k == next || (!wrapped && k >= next)) k = 'q';
    codes.push_back(uint16_t(k));
    if (++next == 8192) next = 256, wrapped = true;
  }
  const Expansion chains = ExpandByChains(codes);
  // The size: near the end of the text, past the first wrap; where a code
  // fails, one byte more than the text before it, to meet the failure.
  const size_t total =
      chains.ok ? chains.text.size() - random() % (chains.text.size() / 8) : chains.text.size() + 1;
  const Expansion got = Expand(PackCodes(uint16_t(total), codes));
  EXPECT_EQ(got.ok, chains.ok);
  if (chains.ok) {
    EXPECT_TRUE(got.text == chains.text.substr(0, total)) << "texts differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, BlockExpanderAgreesWithChains, ::testing::Range(1u, 41u));

TEST(BlockExpanderTest, ResultDoesNotDependOnAnEarlierBlock) {
  TestPc pc;
  const std::string first = CompressPageBlock(std::string(3000, 'q') + "different text");
  ASSERT_TRUE(Expand(first).ok);
  EXPECT_EQ(Expand(PackCodes(6, {'a', 256, 257})).text, "aaaaaa");
}

}  // namespace
}  // namespace docview
