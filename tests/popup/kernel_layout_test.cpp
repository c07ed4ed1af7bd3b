// The kernel record: where its fields lie in the resident block, how a
// copy's data segment leads to its PSP and kernel, and what it starts as.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_fixture.h"

namespace docview {
namespace {

using KernelLayout = KernelTest;

// Pins the resident block's layout as plain numbers, so that moving a field of SwapKernel fails
// here. The offsets are checked through raw memory, counted from the memory control block, the PSP
// or the kernel's own segment, and not through the struct alone.
TEST_F(KernelLayout, ResidentBlockIsPspAndKernel) {
  // That is 218 paragraphs, 0xDA, which is why the data segment starts at the PSP plus 0xDA.
  EXPECT_EQ(kResidentBytes, 3488u);
  EXPECT_EQ(uint32_t(kResidentParagraphs) * 16, 256u + sizeof(SwapKernel));
  uint16_t psp = Dos(0x5100).bx;  // the viewer DOS has loaded
  EXPECT_EQ(OwnKernelSeg(), psp + 0x10);
  EXPECT_EQ(ProgramDataSeg(), psp + 0xDA);
}

TEST_F(KernelLayout, IdentSlotLies3232BytesAfterTheControlBlock) {
  SwapKernel& k = K();
  std::memcpy(k.identSlot, "ABCDEFGHIJKLMNOP", 16);
  k.dataSegment = 0x1234;
  // The control block is the paragraph before the PSP. Its 16 bytes and the PSP's 256 put the slot
  // 2960 bytes into the kernel.
  const uint8_t* fromMcb = MemPtr(uint16_t(Psp() - 1), 0);
  EXPECT_EQ(std::memcmp(fromMcb + 3232, "ABCDEFGHIJKLMNOP", 16), 0);
  EXPECT_EQ(fromMcb[3248], 0x34);
  EXPECT_EQ(fromMcb[3249], 0x12);
}

TEST_F(KernelLayout, DataSegmentLeadsToPspAndKernel) {
  uint16_t data = ProgramDataSeg();
  EXPECT_EQ(PspOfData(data), Psp());
  EXPECT_EQ(KernelSegOfData(data), Psp() + 0x10);
  EXPECT_EQ(&KernelOfData(data), &KernelOfPsp(Psp()));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&KernelOfPsp(Psp())), MemPtr(Psp(), 256));
  EXPECT_EQ(K().dataSegment, data);
}

TEST_F(KernelLayout, StartsWithNothingHookedAndAnEmptyTable) {
  const SwapKernel& k = K();
  for (const LeFar& v : k.previous) EXPECT_EQ(v.off, kNotHooked);
  for (const BlockEntry& e : k.blockTable) EXPECT_EQ(e.segment, kBlockTableEnd);
  EXPECT_EQ(k.chunkParagraphs, 64);
  EXPECT_EQ(k.residentPsp, Psp());
  EXPECT_EQ(k.requestTicks, 0);
  EXPECT_EQ(k.swapMode, kSwapNone);
  for (uint8_t b : k.identSlot) EXPECT_EQ(b, 0);
}

TEST_F(KernelLayout, FieldsAreLittleEndianInTheImage) {
  K().requestTicks = 0x1234;
  K().popupTarget = FarPtr{0xF000, 0x1230};
  const uint8_t* base = MemPtr(uint16_t(Psp() + 0x10), 0);
  EXPECT_EQ(base[86], 0x34);
  EXPECT_EQ(base[87], 0x12);
  // The offset word comes first and the segment two bytes later, at odd addresses, so the record
  // must stay packed.
  EXPECT_EQ(ReadWord(uint16_t(Psp() + 0x10), 95), 0x1230);
  EXPECT_EQ(ReadWord(uint16_t(Psp() + 0x10), 97), 0xF000);
}

}  // namespace
}  // namespace docview
