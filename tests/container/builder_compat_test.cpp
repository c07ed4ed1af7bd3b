// The document builder's packer and compressor against the viewer's
// unpacker and expander: what the builder writes, the viewer reads back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using namespace std::string_literals;

// Each input goes through CompressPageBlock and back through BlockExpander, and must return byte
// for byte. The inputs run from one byte, through long runs of one letter, to random bytes that
// hardly repeat.
TEST(BuilderCompat, CompressedBlocksExpandToTheirInput) {
  TestPc pc;
  std::vector<std::string> inputs = {"a",
                                     "x",
                                     std::string(5000, 'a'),
                                     std::string(20000, 'a'),
                                     "abcabcabcabcabcabc",
                                     "abababababababab",
                                     "The quick brown fox "};
  // Small alphabets pass the wrap of the dictionary with many long entries
  // still standing, which the first 9-bit batches after it cannot name.
  std::mt19937 random(99);
  std::string text;
  for (int i = 0; i < 32000; ++i) text += char('a' + random() % 5);
  inputs.push_back(text);
  std::string bytes;
  for (int i = 0; i < 32000; ++i) bytes += char(random());
  inputs.push_back(bytes);
  // A fresh seed makes the inputs from here on independent of how many numbers the loops above
  // drew.
  random = std::mt19937(12345);
  text.clear();
  for (int i = 0; i < 30000; ++i) text += char('a' + random() % 6);
  inputs.push_back(text);
  bytes.clear();
  for (int i = 0; i < 40000; ++i) bytes += char(random() % 256);
  inputs.push_back(bytes);
  std::string words;
  while (words.size() < 60000) words += "lorem ipsum dolor " + std::to_string(random() % 1000) + " ";
  // The loop stops at the first size of 60000 or more. A piece is 20 to 22 bytes, so the text ends
  // at 60021 at most and still fits the 65535 bytes of out.
  inputs.push_back(words);
  std::vector<uint8_t> out(65535);
  for (const std::string& in : inputs) {
    const std::string block = CompressPageBlock(in);
    size_t n = 0;
    // A failure ends the whole test here, since n and out would then hold no result to compare.
    ASSERT_TRUE(BlockExpander(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out.data(),
                              out.size(), n))
        << in.size();
    // out is reused without clearing, so only its first n bytes belong to this block; building the
    // string from n checks the length too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), in) << in.size();
  }
}

// The s suffix on the last two lines keeps their zero bytes: the final one is 9 bytes long and
// ends in a zero, where a plain literal would give an empty string.
TEST(BuilderCompat, PackedLinesUnpackToTheirInput) {
  const std::vector<std::string> lines = {"",
                                          "a",
                                          "View Document",
                                          "Searching...   Page: &&",
                                          "  two blanks",
                                          "     five",
                                          "x....y",
                                          "trailing   ",
                                          " |} ~ \x7F",
                                          "\xFC\xFD\xFE\xFF\x80",
                                          "\xFF\xFC\xFD\xFE\x80\x81",
                                          std::string(150, '-'),
                                          std::string(154, ' '),
                                          "\0\x0E\x01x  y"s,
                                          "\0\x0F\x01red\0\x07\x00"s};
  for (const std::string& line : lines) EXPECT_EQ(TextUnpacker(PackLine(line)), line);
  // The round trip says nothing about size, so this requires the 23-character line to pack into 22
  // bytes or fewer.
  EXPECT_LT(PackLine("Searching...   Page: &&").size(), std::string("Searching...   Page: &&").size());
}

}  // namespace
}  // namespace docview
