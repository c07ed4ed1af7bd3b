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

TEST(BuilderCompat, CompressedBlocksExpandToTheirInput) {
  TestPc pc;
  std::mt19937 random(99);
  std::vector<std::string> inputs = {"a", std::string(20000, 'a'), "abcabcabcabcabcabc"};
  std::string text;
  for (int i = 0; i < 32000; ++i) text += char('a' + random() % 5);  // passes the wrap
  inputs.push_back(text);
  std::string bytes;
  for (int i = 0; i < 32000; ++i) bytes += char(random());
  inputs.push_back(bytes);
  std::vector<uint8_t> out(kBlockCapacity);
  for (const std::string& in : inputs) {
    const std::string block = CompressPageBlock(in);
    size_t n = 0;
    ASSERT_TRUE(BlockExpander(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out.data(),
                              out.size(), n))
        << in.size();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), in) << in.size();
  }
}

TEST(BuilderCompat, PackedLinesUnpackToTheirInput) {
  const std::vector<std::string> lines = {"",
                                          "View Document",
                                          "Searching...   Page: &&",
                                          "\xFC\xFD\xFE\xFF\x80",
                                          std::string(154, ' '),
                                          std::string("\0\x0E\x01x  y", 7)};
  for (const std::string& line : lines) EXPECT_EQ(TextUnpacker(PackLine(line)), line);
}

}  // namespace
}  // namespace docview
