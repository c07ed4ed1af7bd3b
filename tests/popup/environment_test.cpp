// The environment lookup: the exact name, the first of two entries, empty
// values, and blocks that are not the viewer's or end badly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "popup/environment_block.h"
#include "popup/popup.h"
#include "support/test_pc.h"

namespace docview {
namespace {

const std::vector<std::string> kEntries = {"PATH=C:\\DOS",  "TEMPDIR=D:\\X", "temp=c:\\lower", "TEMP=C:\\TEMP",
                                           "TEMP=C:\\SECOND", "EMPTY=",      "EQ=a=b",        "=C:=C:\\"};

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

INSTANTIATE_TEST_SUITE_P(
    Blocks, EnvironmentBlocks,
    testing::Values(BlockCase{"Own", EnvironmentBlock::kPsp, 'M', {}, "C:\\T"},
                    BlockCase{"OwnLast", EnvironmentBlock::kPsp, 'Z', {}, "C:\\T"},
                    BlockCase{"AnotherProcess", 0x1234, 'M', {}, ""}, BlockCase{"Free", 0, 'M', {}, ""},
                    BlockCase{"DosOwnsIt", 8, 'M', {}, ""},
                    BlockCase{"NoControlBlock", EnvironmentBlock::kPsp, 'X', {}, ""},
                    // 16 bytes in one paragraph: the last entry runs into the
                    // bytes after the block and does not count.
                    BlockCase{"CutOffAtTheEnd", EnvironmentBlock::kPsp, 'M', std::string("A=1\0TEMP=C:\\TEMP", 16), ""},
                    BlockCase{"EndsExactly", EnvironmentBlock::kPsp, 'M', std::string("A=1\0TEMP=C:\\TEM\0", 16),
                              "C:\\TEM"},
                    BlockCase{"StopsAtTheEmptyEntry", EnvironmentBlock::kPsp, 'M',
                              std::string("A=1\0\0TEMP=C:\\X\0\0", 16), ""}),
    [](const testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.label); });

TEST(EnvironmentNone, NoEnvironmentSegment) {
  TestPc pc;
  EnvironmentBlock env({"TEMP=C:\\T"});
  WriteWord(EnvironmentBlock::kPsp, 0x2C, 0);
  EXPECT_EQ(EnvironmentValue("TEMP"), "");
}

}  // namespace
}  // namespace docview
