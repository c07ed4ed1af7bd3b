// The expanded memory manager: present only when configured, its page
// frame, allocation, mapping across pages and the saved page map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/memory_map.h"
#include "support/dos_calls.h"
#include "support/param_names.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

Registers Ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) { return Int(0x67, ax, bx, 0, dx); }

std::string NameAtVectorSegment() { return ImageText(GetVector(0x67).seg, 10, 8); }

MachineConfig WithEms(uint32_t kb) {
  MachineConfig c;
  c.emsKilobytes = kb;
  return c;
}

TEST(Ems, WithoutExpandedMemoryNothingAnswers) {
  TestPc pc;
  EXPECT_NE(NameAtVectorSegment(), "EMMXXXX0");
  const Registers r = Ems(0x4000, 0, 0);
  EXPECT_EQ(r.ax, 0x4000);  // a bare IRET changes nothing
}

TEST(Ems, TheManagerIsFoundByItsNameAndCountsItsPages) {
  TestPc pc(WithEms(256));
  EXPECT_EQ(NameAtVectorSegment(), "EMMXXXX0");
  EXPECT_EQ(Ems(0x4000).ah(), 0);
  const Registers frame = Ems(0x4100);
  EXPECT_EQ(frame.ah(), 0);
  EXPECT_EQ(frame.bx, kEmsFrameSeg);
  const Registers pages = Ems(0x4200);
  EXPECT_EQ(pages.bx, 16);
  EXPECT_EQ(pages.dx, 16);
  EXPECT_EQ(Ems(0x4600).al(), 0x40);
}

struct AllocationCase {
  const char* name;
  uint16_t first;   // pages allocated first
  uint16_t second;  // then this many
  uint8_t status;   // of the second
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

class EmsAllocation : public testing::TestWithParam<AllocationCase> {};

TEST_P(EmsAllocation, GivesAHandleOrSaysWhy) {
  const AllocationCase& c = GetParam();
  TestPc pc(WithEms(256));
  const Registers a = Ems(0x4300, c.first);
  ASSERT_EQ(a.ah(), 0);
  const Registers b = Ems(0x4300, c.second);
  EXPECT_EQ(b.ah(), c.status);
  if (c.status == 0) {
    EXPECT_NE(b.dx, a.dx);
  }
  EXPECT_EQ(Ems(0x4200).bx, 16 - c.first - (c.status == 0 ? c.second : 0));
  EXPECT_EQ(Ems(0x4500, 0, a.dx).ah(), 0);
  EXPECT_EQ(Ems(0x4500, 0, a.dx).ah(), 0x83);  // freed already
}

INSTANTIATE_TEST_SUITE_P(Cases, EmsAllocation,
                         testing::Values(AllocationCase{"TheRest", 4, 12, 0x00},
                                         AllocationCase{"MoreThanThereIs", 4, 17, 0x87},
                                         AllocationCase{"MoreThanIsFree", 4, 13, 0x88},
                                         AllocationCase{"NoPages", 4, 0, 0x89}),
                         [](const auto& info) { return std::string(info.param.name); });

uint8_t* Frame(int physical) { return MemPtr(uint16_t(kEmsFrameSeg + physical * 0x400), 0); }

TEST(Ems, PagesKeepTheirContentsAcrossMappings) {
  TestPc pc(WithEms(256));
  const uint16_t h = Ems(0x4300, 6).dx;
  for (uint16_t page = 0; page < 6; ++page) {
    ASSERT_EQ(Ems(0x4400, page, h).ah(), 0);
    std::memset(Frame(0), 'a' + page, 16384);
  }
  // Every page in another physical page, last first.
  for (uint8_t phys = 0; phys < 4; ++phys)
    ASSERT_EQ(Ems(uint16_t(0x4400 | phys), uint16_t(5 - phys), h).ah(), 0);
  for (int phys = 0; phys < 4; ++phys) {
    EXPECT_EQ(Frame(phys)[0], 'a' + 5 - phys);
    EXPECT_EQ(Frame(phys)[16383], 'a' + 5 - phys);
  }
  // A page shown twice is one page: what one physical page shows moves along.
  Frame(3)[100] = '!';
  ASSERT_EQ(Ems(0x4400, 2, h).ah(), 0);
  EXPECT_EQ(Frame(0)[100], '!');
  EXPECT_EQ(Ems(0x4404, 0, h).ah(), 0x8B);
  EXPECT_EQ(Ems(0x4400, 6, h).ah(), 0x8A);
  EXPECT_EQ(Ems(0x4400, 0, uint16_t(h + 1)).ah(), 0x83);
}

TEST(Ems, TheSavedMapComesBackOnceAndHoldsTheHandle) {
  TestPc pc(WithEms(256));
  const uint16_t h = Ems(0x4300, 2).dx;
  Ems(0x4400, 0, h);
  std::memset(Frame(0), 'x', 16384);
  ASSERT_EQ(Ems(0x4700, 0, h).ah(), 0);
  EXPECT_EQ(Ems(0x4700, 0, h).ah(), 0x8D);  // one saved map per handle
  Ems(0x4400, 1, h);
  std::memset(Frame(0), 'y', 16384);
  Ems(0x4401, 0xFFFF, h);
  EXPECT_EQ(Ems(0x4500, 0, h).ah(), 0x86);  // its map is still saved
  ASSERT_EQ(Ems(0x4800, 0, h).ah(), 0);
  EXPECT_EQ(Frame(0)[0], 'x');
  EXPECT_EQ(Ems(0x4800, 0, h).ah(), 0x8E);
  Ems(0x4401, 1, h);
  EXPECT_EQ(Frame(1)[0], 'y');
  EXPECT_EQ(Ems(0x4500, 0, h).ah(), 0);
  EXPECT_EQ(Ems(0x4200).bx, 16);
}

// The swap kernel's use: a byte stream over pages, read back across a page
// boundary through physical page 0 only.
TEST(Ems, AStreamStraddlingAPageBoundaryReadsBack) {
  TestPc pc(WithEms(64));
  const uint16_t h = Ems(0x4300, 2).dx;
  auto put = [&](uint32_t at, uint8_t v) {
    Ems(0x4400, uint16_t(at / 16384), h);
    Frame(0)[at % 16384] = v;
  };
  auto get = [&](uint32_t at) {
    Ems(0x4400, uint16_t(at / 16384), h);
    return Frame(0)[at % 16384];
  };
  for (uint32_t at = 16000; at < 16000 + 4800; ++at) put(at, uint8_t(at * 13));
  for (uint32_t at = 16000; at < 16000 + 4800; ++at) ASSERT_EQ(get(at), uint8_t(at * 13)) << at;
}

}  // namespace
}  // namespace docview
