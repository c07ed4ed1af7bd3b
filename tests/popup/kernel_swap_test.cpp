// Swapping: the block table from the memory chain, the exchange of memory
// with the image on disk and in expanded memory, the install's swap-out,
// and the driver's pop-up and pop-down with and without removal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/param_names.h"
#include "swap_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// ---- the block table ------------------------------------------------------------

using BlockTable = KernelTest;

TEST_F(BlockTable, OwnBlockAloneGivesEightyParagraphsMoreThanIt) {
  uint16_t psp = Psp();
  FreeBlock(ReadWord(psp, 0x2C));  // the environment
  uint16_t own = ReadWord(uint16_t(psp - 1), 3);
  std::optional<uint32_t> size = BuildBlockTable();
  ASSERT_TRUE(size);
  const SwapKernel& k = K();
  EXPECT_EQ(k.blockTable[0].segment, psp + 0xDA);
  EXPECT_EQ(k.blockTable[0].paragraphs, own - 0xDA);
  EXPECT_EQ(k.blockTable[1].segment, kBlockTableEnd);
  EXPECT_EQ(*size, (80u + own - 0xDA) * 16);
  EXPECT_EQ(k.residentPsp, psp);
}

TEST_F(BlockTable, OtherBlocksComeWithTheirControlBlocks) {
  uint16_t psp = Psp();
  uint16_t env = ReadWord(psp, 0x2C);
  uint16_t extra = Allocate(40);
  std::optional<uint32_t> size = BuildBlockTable();
  ASSERT_TRUE(size);
  const SwapKernel& k = K();
  uint32_t expected = 80 + k.blockTable[0].paragraphs;
  int found = 0;
  for (int i = 1; i < kBlockTableEntries && k.blockTable[i].segment != kBlockTableEnd; ++i) {
    uint16_t seg = k.blockTable[i].segment;
    EXPECT_TRUE(seg == env - 1 || seg == extra - 1) << seg;
    EXPECT_EQ(k.blockTable[i].paragraphs, ReadWord(seg, 3) + 1);
    expected += k.blockTable[i].paragraphs;
    ++found;
  }
  EXPECT_EQ(found, 2);
  EXPECT_EQ(*size, expected * 16);
}

struct ManyCase {
  const char* name;
  int extraBlocks;  // besides the program's own block and its environment
  bool fits;
};

class ManyBlocks : public KernelTest, public testing::WithParamInterface<ManyCase> {};

TEST_P(ManyBlocks, TheTableHoldsFifteen) {
  for (int i = 0; i < GetParam().extraBlocks; ++i) Allocate(2);
  std::optional<uint32_t> size = BuildBlockTable();
  EXPECT_EQ(size.has_value(), GetParam().fits);
  const SwapKernel& k = K();
  EXPECT_EQ(k.blockTable[kBlockTableEntries - 1].segment, kBlockTableEnd);
  if (!GetParam().fits) {
    EXPECT_EQ(k.blockTable[0].segment, kBlockTableEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ManyBlocks,
                         testing::Values(ManyCase{"Fifteen", 13, true}, ManyCase{"Sixteen", 14, false},
                                         ManyCase{"Twenty", 18, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the media ---------------------------------------------------------------------

// Memory and image trade places at each exchange; the second block's
// pieces cross the end of the first EMS page.
TEST_P(SwapMedia, ExchangeTradesMemoryWithTheImageAndTwiceRestoresBoth) {
  Arm();
  uint16_t first, second;
  StraddlingTable(first, second);
  Fill(first, 920 * 16, 1);
  Fill(second, 300 * 16, 2);
  WriteImageFromMemory();
  Fill(first, 920 * 16, 3);
  Fill(second, 300 * 16, 4);
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(ExchangeBlocks(K(), OwnKernelSeg()));
    const uint8_t memory = round == 1 ? 1 : 3, image = round == 1 ? 3 : 1;
    EXPECT_TRUE(Holds(first, 920 * 16, memory)) << round;
    EXPECT_TRUE(Holds(second, 300 * 16, uint8_t(memory + 1))) << round;
    EXPECT_EQ(Image(1280, 920 * 16), Pattern(920 * 16, image)) << round;
    EXPECT_EQ(Image(16000, 300 * 16), Pattern(300 * 16, uint8_t(image + 1))) << round;
  }
}

TEST_P(SwapMedia, InstallWritesTheBlocksFreesTheOthersAndKeepsTheResidentBlock) {
  Arm();
  uint16_t psp = Psp();
  uint16_t env = ReadWord(psp, 0x2C);
  const SwapKernel& k = K();
  uint16_t dataParagraphs = k.blockTable[0].paragraphs;
  Fill(uint16_t(ProgramDataSeg() + 1), 4096, 9);  // past the program header
  std::optional<uint16_t> keep = SwapOutAtInstall();
  ASSERT_TRUE(keep);
  EXPECT_EQ(uint32_t(*keep) * 16, 3488u);
  EXPECT_EQ(McbOwner(uint16_t(env - 1)), 0);  // the environment is in the image now
  EXPECT_EQ(McbOwner(uint16_t(psp - 1)), psp);
  EXPECT_EQ(Image(1296, 4096), Pattern(4096, 9));
  EXPECT_EQ(std::memcmp(k.buffer, MemPtr(0, 0), 1024), 0);
  EXPECT_EQ(k.imageReady, 1);
  if (GetParam() == Medium::Disk) {
    EXPECT_EQ(SwapFileBytes().size(),
              1280u + dataParagraphs * 16u + (ReadWord(uint16_t(env - 1), 3) + 1u) * 16u + 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Media, SwapMedia, testing::Values(Medium::Disk, Medium::Ems), MediumName);

}  // namespace
}  // namespace docview
