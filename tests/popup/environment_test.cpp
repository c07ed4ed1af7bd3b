// The environment lookup: the exact name, the first of two entries, empty
// values, and blocks that are not the viewer's or end badly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "machine/memory_map.h"
#include "popup/environment_block.h"
#include "popup/popup.h"
#include "support/param_names.h"
#include "support/scoped_env.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// clang-format off
const std::vector<std::string> kEntries = {"PATH=C:\\DOS",  "TEMPDIR=D:\\X", "temp=c:\\lower", "TEMP=C:\\TEMP",
                                           "TEMP=C:\\SECOND", "EMPTY=",      "EQ=a=b",        "=C:=C:\\"};
// clang-format on

struct LookupCase {
  const char* label;
  const char* name;
  const char* value;
};

class EnvironmentLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(EnvironmentLookup, ExactNameFirstEntry) {
  TestPc pc;
  EnvironmentBlock env(kEntries);
  EXPECT_EQ(EnvironmentValue(GetParam().name), GetParam().value);
}

// TEMPDIR stands before TEMP in the list, so a lookup that compared only the beginning of an entry
// would stop there. The value starts after the first equals sign: "EQ=a=b" gives "a=b".
INSTANTIATE_TEST_SUITE_P(
    Names, EnvironmentLookup,
    testing::Values(LookupCase{"First", "PATH", "C:\\DOS"}, LookupCase{"FirstOfTwo", "TEMP", "C:\\TEMP"},
                    LookupCase{"CaseCounts", "temp", "c:\\lower"}, LookupCase{"MixedCase", "Temp", ""},
                    LookupCase{"NoPrefix", "TEM", ""}, LookupCase{"NoLongerName", "TEMPDIRS", ""},
                    LookupCase{"WholeName", "TEMPDIR", "D:\\X"}, LookupCase{"EmptyValue", "EMPTY", ""},
                    LookupCase{"AfterTheFirstEquals", "EQ", "a=b"}, LookupCase{"Missing", "HOME", ""},
                    LookupCase{"ValueIsNoName", "C:\\DOS", ""}),
    [](const testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.label); });

struct BlockCase {
  const char* label;
  uint16_t owner;
  uint8_t type;
  // When empty, the block is built from the two entries in the test body.
  std::string bytes;
  const char* value;  // of TEMP
};

class EnvironmentBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(EnvironmentBlocks, OnlyTheViewersOwnWholeEntries) {
  const BlockCase& c = GetParam();
  TestPc pc;
  EnvironmentBlock env({"A=1", "TEMP=C:\\T"}, c.owner, c.type, c.bytes);
  EXPECT_EQ(EnvironmentValue("TEMP"), c.value);
}

INSTANTIATE_TEST_SUITE_P(Blocks, EnvironmentBlocks,
                         testing::Values(BlockCase{"Own", EnvironmentBlock::kPsp, 'M', {}, "C:\\T"},
                                         BlockCase{"OwnLast", EnvironmentBlock::kPsp, 'Z', {}, "C:\\T"},
                                         BlockCase{"AnotherProcess", 0x1234, 'M', {}, ""},
                                         BlockCase{"Free", 0, 'M', {}, ""},
                                         BlockCase{"DosOwnsIt", 8, 'M', {}, ""},
                                         BlockCase{"NoControlBlock", EnvironmentBlock::kPsp, 'X', {}, ""},
                                         // 16 bytes in one paragraph: the last entry runs into the
                                         // bytes after the block and does not count.
                                         BlockCase{"CutOffAtTheEnd", EnvironmentBlock::kPsp, 'M',
                                                   std::string("A=1\0TEMP=C:\\TEMP", 16), ""},
                                         BlockCase{"EndsExactly", EnvironmentBlock::kPsp, 'M',
                                                   std::string("A=1\0TEMP=C:\\TEM\0", 16), "C:\\TEM"},
                                         BlockCase{"StopsAtTheEmptyEntry", EnvironmentBlock::kPsp, 'M',
                                                   std::string("A=1\0\0TEMP=C:\\X\0\0", 16), ""}),
                         [](const testing::TestParamInfo<BlockCase>& i) {
                           return std::string(i.param.label);
                         });

TEST(EnvironmentNone, NoEnvironmentSegment) {
  TestPc pc;
  EnvironmentBlock env({"TEMP=C:\\T"});
  // Done after the block is built, since its constructor fills in this word. TEMP is still in
  // memory, so only the zero segment can make the lookup come back empty.
  WriteWord(EnvironmentBlock::kPsp, kPspEnvironment, 0);
  EXPECT_EQ(EnvironmentValue("TEMP"), "");
}

// The block DOS gave the viewer: the host's environment at the reset.
TEST(EnvironmentOfDos, TheViewersBlockHoldsTheHostsEntries) {
  ScopedVariable temp("DOCVIEW_TEST_TEMP", "/var/tmp/docview");
  ScopedVariable empty("DOCVIEW_TEST_EMPTY", "");
  TestPc pc;
  EXPECT_EQ(EnvironmentValue("DOCVIEW_TEST_TEMP"), "/var/tmp/docview");
  EXPECT_EQ(EnvironmentValue("DOCVIEW_TEST_EMPTY"), "");
  EXPECT_EQ(EnvironmentValue("docview_test_temp"), "");
  EXPECT_EQ(EnvironmentValue("DOCVIEW_TEST"), "");
}

// A block the viewer's process does not own does not count.
TEST(EnvironmentOfDos, NotOwnedByTheViewer) {
  ScopedVariable temp("DOCVIEW_TEST_TEMP", "C:\\TEMP");
  TestPc pc;
  const uint16_t psp = ReadWord(kDosSeg, kDosCurrentPsp);
  // A memory control block lies one paragraph below the memory it describes.
  const uint16_t mcb = uint16_t(ReadWord(psp, kPspEnvironment) - 1);
  // Stops the test before it writes an owner into something that is not the viewer's control
  // block.
  ASSERT_EQ(ReadWord(mcb, kMcbOwner), psp);
  WriteWord(mcb, kMcbOwner, kOwnerDos);
  EXPECT_EQ(EnvironmentValue("DOCVIEW_TEST_TEMP"), "");
  // With the owner put back the value is found again, so ownership alone hid it.
  WriteWord(mcb, kMcbOwner, psp);
  EXPECT_EQ(EnvironmentValue("DOCVIEW_TEST_TEMP"), "C:\\TEMP");
}

// A program DOS runs reads its own block, the parent's entries copied.
std::string seenInChild;
TEST(EnvironmentOfDos, AStartedProgramReadsItsOwn) {
  ScopedVariable temp("DOCVIEW_TEST_TEMP", "D:\\T");
  TestPc pc;
  const uint16_t viewerPsp = ReadWord(kDosSeg, kDosCurrentPsp);
  seenInChild.clear();
  RunProgram("C:\\CHILD.EXE", "", [] {
    seenInChild = EnvironmentValue("DOCVIEW_TEST_TEMP");
    const uint16_t psp = ReadWord(kDosSeg, kDosCurrentPsp);
    seenInChild +=
        ReadWord(uint16_t(ReadWord(psp, kPspEnvironment) - 1), kMcbOwner) == psp ? " own" : " other";
  });
  EXPECT_EQ(seenInChild, "D:\\T own");
  EXPECT_EQ(ReadWord(kDosSeg, kDosCurrentPsp), viewerPsp);
}

}  // namespace
}  // namespace docview
