// The vector table: exchanged whole with the kernel's buffer, and the
// kernel's vectors taken out only when every one is still its own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_fixture.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

using KernelVectors = KernelTest;

// Returns a copy of the 1024 bytes at 0:0, 256 vectors of 4 bytes each, so a snapshot taken
// earlier stays unchanged when the table is patched later.
std::vector<uint8_t> LiveTable() { return {MemPtr(0, 0), MemPtr(0, 0) + 1024}; }

void Unrelated(Registers&) {}

TEST_F(KernelVectors, ExchangeSwapsTheTablesAndTwiceRestoresThem) {
  SwapKernel& k = K();
  // Bytes run 3, 10, 17 and so on, wrapping at 256 (i = 37 gives 262, stored as 6), so neighbours
  // differ and a shifted or partial exchange shows. The live table holds this pattern until the
  // second exchange puts the real vectors back.
  for (int i = 0; i < 1024; ++i) k.buffer[i] = uint8_t(i * 7 + 3);
  std::vector<uint8_t> live = LiveTable();
  std::vector<uint8_t> buffer(k.buffer, k.buffer + 1024);
  ExchangeVectors(k);
  EXPECT_EQ(LiveTable(), buffer);
  EXPECT_EQ(std::vector<uint8_t>(k.buffer, k.buffer + 1024), live);
  ExchangeVectors(k);
  EXPECT_EQ(LiveTable(), live);
  EXPECT_EQ(std::vector<uint8_t>(k.buffer, k.buffer + 1024), buffer);
  EXPECT_TRUE(InterruptsEnabled());
}

// `ok` is the result expected from UnhookAll. `extraUnhook` decides whether kRequestInterrupt is
// unhooked with the rest.
struct TakenCase {
  const char* name;
  uint8_t taken;  // the vector a later program took, or 0 for none
  bool extraUnhook;
  bool ok;
};

class UnhookCases : public KernelTest, public testing::WithParamInterface<TakenCase> {};

TEST_P(UnhookCases, ChangesNothingUnlessAllAreTheKernels) {
  const TakenCase& c = GetParam();
  // Taken before hooking, so these are the bytes a successful unhook has to put back.
  std::vector<uint8_t> before = LiveTable();
  HookByHand(0x0C20);
  SwapKernel& k = K();
  k.extraUnhook = c.extraUnhook;
  if (c.taken) SetVector(c.taken, RegisterHandler(Unrelated));
  // Includes the foreign vector, if any, so a refusal must leave that one in place too.
  std::vector<uint8_t> hooked = LiveTable();
  EXPECT_EQ(UnhookAll(k, FarPtr{0, 0}, true), c.ok);
  if (!c.ok) {
    EXPECT_EQ(LiveTable(), hooked);
    // The saved vectors must survive a refusal, or a later attempt would have nothing to restore.
    for (const LeFar& v : k.previous) EXPECT_NE(v.off, kNotHooked);
    return;
  }
  for (uint8_t n : kHookedInterrupts) {
    if (n == kRequestInterrupt && !c.extraUnhook) {
      // When a later program holds this vector, it is not the kernel's handler, yet the unhook
      // still succeeds because this one is left alone.
      if (c.taken != n) {
        EXPECT_EQ(GetVector(n), KernelHandler(n));
      }
      EXPECT_NE(k.previous[HookedSlot(n)].off, kNotHooked);
    } else {
      // Vector n lies at byte n * 4: 21h is at 84h to 87h.
      EXPECT_EQ(std::memcmp(MemPtr(0, uint16_t(n * 4)), &before[n * 4], 4), 0) << int(n);
      EXPECT_EQ(k.previous[HookedSlot(n)].off, kNotHooked) << int(n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, UnhookCases,
                         testing::Values(TakenCase{"AllOwn", 0, true, true},
                                         TakenCase{"AllOwnRequestLeft", 0, false, true},
                                         TakenCase{"DosTaken", 0x21, true, false},
                                         TakenCase{"IdleTaken", 0x28, true, false},
                                         TakenCase{"KeyboardTaken", 0x09, true, false},
                                         TakenCase{"RequestTaken", 0xAA, true, false},
                                         TakenCase{"RequestTakenNotChecked", 0xAA, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelVectors, UnhookInTheBufferLeavesTheLiveTableAndTheSavedVectors) {
  HookByHand(0x0C20);
  SwapKernel& k = K();
  k.extraUnhook = 1;
  // The buffer starts with the hooked vectors, so the comparisons below can only pass if UnhookAll
  // replaced them there.
  std::memcpy(k.buffer, MemPtr(0, 0), 1024);
  std::vector<uint8_t> live = LiveTable();
  uint16_t kernelSeg = OwnKernelSeg();
  ASSERT_TRUE(UnhookAll(k, FarPtr{kernelSeg, kBufferOffset}, false));
  EXPECT_EQ(LiveTable(), live);
  for (uint8_t n : kHookedInterrupts) {
    EXPECT_EQ(std::memcmp(k.buffer + n * 4, &k.previous[HookedSlot(n)], 4), 0) << int(n);
    // With false as the last argument the slots stay marked as hooked, unlike the live unhook with
    // true.
    EXPECT_NE(k.previous[HookedSlot(n)].off, kNotHooked);
  }
}

TEST_F(KernelVectors, VectorsNeverHookedAreSkipped) {
  HookByHand(0x0C20);
  SwapKernel& k = K();
  // With its slot marked this way, the foreign handler set next on 14h neither blocks the unhook
  // nor gets overwritten.
  k.previous[HookedSlot(0x14)].off = kNotHooked;
  SetVector(0x14, RegisterHandler(Unrelated));
  EXPECT_TRUE(UnhookAll(k, FarPtr{0, 0}, true));
  EXPECT_EQ(GetVector(0x14), RegisterHandler(Unrelated));
}

}  // namespace
}  // namespace docview
