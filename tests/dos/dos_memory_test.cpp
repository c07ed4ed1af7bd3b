// DOS's memory chain: the layout a reset leaves (DOS with the viewer
// loaded), allocation first fit, freeing and merging, resizing, and the
// failures with their codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/memory_map.h"
#include "support/dos_calls.h"
#include "support/param_names.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

uint16_t Psp() { return Dos(0x5100).bx; }

// The environment block's entries and the path after them.
struct Environment {
  std::vector<std::string> entries;
  uint16_t marker = 0;
  std::string path;
};

Environment ReadEnvironment(uint16_t seg) {
  Environment env;
  uint16_t off = 0;
  for (;;) {
    std::string entry;
    while (char c = char(ReadByte(seg, off++))) entry += c;
    if (entry.empty()) break;
    env.entries.push_back(entry);
  }
  env.marker = ReadWord(seg, off);
  off = uint16_t(off + 2);
  while (char c = char(ReadByte(seg, off++))) env.path += c;
  return env;
}

TEST(DosMemory, AResetLeavesDosWithTheViewerLoaded) {
  TestPc pc;
  const std::vector<ChainBlock> chain = Chain();
  ASSERT_EQ(chain.size(), 4u);
  const uint16_t psp = Psp();
  EXPECT_EQ(chain[0].seg, kFirstMcbSeg + 1);
  EXPECT_EQ(chain[0].owner, kOwnerDos);
  EXPECT_EQ(chain[1].owner, psp);  // the environment
  EXPECT_EQ(chain[2], (ChainBlock{psp, kMcbMiddle, psp, kProgramParagraphs}));
  EXPECT_EQ(chain[3].type, kMcbLast);
  EXPECT_EQ(chain[3].owner, kOwnerFree);
  EXPECT_EQ(uint32_t(chain[3].seg) + chain[3].size, kConventionalTop);
  EXPECT_EQ(ImageText(uint16_t(psp - 1), kMcbName, 7), "DOCVIEW");

  EXPECT_EQ(ReadWord(psp, kPspInt20), 0x20CD);
  EXPECT_EQ(ReadWord(psp, kPspTopOfMemory), psp + kProgramParagraphs);
  EXPECT_EQ(ReadWord(psp, kPspEnvironment), chain[1].seg);
  EXPECT_EQ(ReadByte(psp, kPspCommandTail), 0);
  EXPECT_EQ(ReadByte(psp, kPspCommandTail + 1), 0x0D);
  const Registers dta = Dos(0x2F00);
  EXPECT_EQ((FarPtr{dta.es, dta.bx}), (FarPtr{psp, 0x80}));

  // The data segment, and its header naming the PSP and the swap kernel.
  EXPECT_EQ(ProgramDataSeg(), psp + 0xDA);
  EXPECT_EQ(ReadWord(ProgramDataSeg(), 0), psp);
  EXPECT_EQ(ReadWord(ProgramDataSeg(), 2), psp + 0x10);
}

TEST(DosMemory, TheViewersEnvironmentIsTheHostsWithTheProgramPath) {
  setenv("DOCVIEW_ENV_PROBE", "seen here", 1);
  TestPc pc;
  const Environment env = ReadEnvironment(ReadWord(Psp(), kPspEnvironment));
  unsetenv("DOCVIEW_ENV_PROBE");
  EXPECT_NE(std::find(env.entries.begin(), env.entries.end(), "DOCVIEW_ENV_PROBE=seen here"),
            env.entries.end());
  EXPECT_EQ(env.marker, 1);
  EXPECT_FALSE(env.path.empty());
  EXPECT_EQ(env.path[0], '/');
}

TEST(DosMemory, TwoViewerCopiesFitInConventionalMemory) {
  TestPc pc;
  const ChainBlock free = Chain().back();
  // A second copy's program block and an environment of the most it takes.
  EXPECT_GT(free.size, kProgramParagraphs + 1 + 0x800 + 1);
  EXPECT_LE(uint32_t(kProgramParagraphs) * 16, 290u * 1024);
}

// One step of a scenario on the chain: a call and what it must give.
struct Step {
  const char* what;
  uint8_t function;     // 48h, 49h or 4Ah
  int block;            // 49h/4Ah: the index of an earlier 48h result
  uint16_t paragraphs;  // 48h/4Ah
  int error;            // 0, or the AX of the failure
  int at;               // 48h: the expected block, as an offset in paragraphs from the first free one; -1 any
  int largest;          // on failure: BX, -1 not checked
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

const Scenario kScenarios[] = {
    // First fit: a hole too small for the next request is passed over.
    {"FirstFit",
     {{"a", 0x48, -1, 0x100, 0, 0, -1},
      {"b", 0x48, -1, 0x200, 0, 0x101, -1},
      {"c", 0x48, -1, 0x100, 0, 0x302, -1},
      {"free a", 0x49, 0, 0, 0, -1, -1},
      {"into a's hole", 0x48, -1, 0x80, 0, 0, -1},
      {"too big for the rest of it", 0x48, -1, 0x80, 0, 0x403, -1},
      {"the rest of it exactly", 0x48, -1, 0x7F, 0, 0x81, -1}}},
    // Freed neighbours merge into one block that serves a larger request.
    {"FreedNeighboursMerge",
     {{"a", 0x48, -1, 0x100, 0, 0, -1},
      {"b", 0x48, -1, 0x100, 0, 0x101, -1},
      {"c", 0x48, -1, 0x100, 0, 0x202, -1},
      {"free a", 0x49, 0, 0, 0, -1, -1},
      {"free b", 0x49, 1, 0, 0, -1, -1},
      {"a and b together", 0x48, -1, 0x201, 0, 0, -1}}},
    // Failure gives error 8 and the largest free block.
    {"LargestOnFailure",
     {{"everything and more", 0x48, -1, 0xFFFF, 8, -1, 0xFFFF},
      {"a", 0x48, -1, 0x100, 0, 0, -1},
      {"b", 0x48, -1, 0x100, 0, 0x101, -1},
      {"free a", 0x49, 1, 0, 0, -1, -1},
      {"more than any block", 0x48, -1, 0xFFFF, 8, -1, -1}}},
    // Resizing: shrinking frees the tail, growing takes the free block
    // after it, and growing past it fails with the most it can have.
    {"Resize",
     {{"a", 0x48, -1, 0x100, 0, 0, -1},
      {"b", 0x48, -1, 0x100, 0, 0x101, -1},
      {"shrink a", 0x4A, 0, 0x40, 0, -1, -1},
      {"a's tail is free", 0x48, -1, 0xBF, 0, 0x41, -1},
      {"free that", 0x49, 2, 0, 0, -1, -1},
      {"grow a back", 0x4A, 0, 0x100, 0, -1, -1},
      {"grow a past b", 0x4A, 0, 0x101, 8, -1, 0x100},
      {"grow b far", 0x4A, 1, 0x2000, 0, -1, -1}}},
    // Blocks that are not blocks.
    {"NotABlock", {{"free nothing", 0x49, -1, 0, 9, -1, -1}, {"resize nothing", 0x4A, -1, 0x10, 9, -1, -1}}},
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ChainScenario : public testing::TestWithParam<Scenario> {};

TEST_P(ChainScenario, GivesEachStepItsResult) {
  TestPc pc;
  const uint16_t first = Chain().back().seg;
  const uint16_t room = Chain().back().size;
  std::vector<uint16_t> blocks;
  for (const Step& s : GetParam().steps) {
    const uint16_t target =
        s.block >= 0 && size_t(s.block) < blocks.size() ? blocks[size_t(s.block)] : 0x1234;
    const Registers r = s.function == 0x48 ? Dos(0x4800, s.paragraphs)
                                           : Dos(uint16_t(s.function << 8), s.paragraphs, 0, 0, 0, target);
    EXPECT_EQ(CarrySet(r), s.error != 0) << s.what;
    if (s.error != 0) {
      EXPECT_EQ(r.ax, s.error) << s.what;
      EXPECT_EQ(LastError(), s.error) << s.what;
      if (s.largest >= 0) {
        EXPECT_EQ(r.bx, s.largest == 0xFFFF ? room : s.largest) << s.what;
      }
    }
    if (s.function != 0x48) continue;
    blocks.push_back(s.error == 0 ? r.ax : 0);
    if (s.error != 0) continue;
    if (s.at >= 0) {
      EXPECT_EQ(r.ax, first + s.at) << s.what;
    }
    EXPECT_EQ(ReadWord(uint16_t(r.ax - 1), kMcbOwner), Psp()) << s.what;
    EXPECT_EQ(ReadWord(uint16_t(r.ax - 1), kMcbSize), s.paragraphs) << s.what;
  }
  // Whatever happened, the chain still runs to the top.
  EXPECT_EQ(uint32_t(Chain().back().seg) + Chain().back().size, kConventionalTop);
}

INSTANTIATE_TEST_SUITE_P(Steps, ChainScenario, testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DosMemory, ADamagedChainIsReportedAsSuch) {
  TestPc pc;
  const uint16_t a = Dos(0x4800, 0x10).ax;
  WriteByte(uint16_t(a - 1), kMcbType, 0x00);
  const Registers alloc = Dos(0x4800, 0x10);
  EXPECT_TRUE(CarrySet(alloc));
  EXPECT_EQ(alloc.ax, kErrArenaTrashed);
}

TEST(DosMemory, BlocksBelongToTheCurrentProcess) {
  TestPc pc;
  const uint16_t viewer = Psp();
  Dos(0x5000, 0x4321);
  EXPECT_EQ(Dos(0x5100).bx, 0x4321);
  EXPECT_EQ(Dos(0x6200).bx, 0x4321);
  const uint16_t a = Dos(0x4800, 0x10).ax;
  EXPECT_EQ(ReadWord(uint16_t(a - 1), kMcbOwner), 0x4321);
  Dos(0x5000, viewer);
}

}  // namespace
}  // namespace docview
