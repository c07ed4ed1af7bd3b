// Swapping on the test machine: memory blocks from DOS, patterns to find
// again, and a machine with expanded memory whose kernel is armed for the
// disk file or for expanded memory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "dos/dos_files.h"
#include "kernel_fixture.h"
#include "machine/memory_map.h"
#include "support/doc_fixture.h"
#include "support/test_files.h"

namespace docview {

constexpr uint16_t kCtrlAltD = 0x0C20;

inline uint16_t Allocate(uint16_t paragraphs) {
  Registers r;
  r.ax = 0x4800;
  r.bx = paragraphs;
  r = Dos(r);
  EXPECT_FALSE(Carry(r)) << "allocating " << paragraphs;
  return r.ax;
}

inline void FreeBlock(uint16_t seg) {
  Registers r;
  r.ax = 0x4900;
  r.es = seg;
  EXPECT_FALSE(Carry(Dos(r)));
}

inline uint8_t PatternByte(uint32_t i, uint8_t salt) { return uint8_t(i * 31 + (i >> 9) + salt); }

inline void Fill(uint16_t seg, uint32_t bytes, uint8_t salt) {
  uint8_t* p = MemPtr(seg, 0);
  for (uint32_t i = 0; i < bytes; ++i) p[i] = PatternByte(i, salt);
}

inline bool Holds(uint16_t seg, uint32_t bytes, uint8_t salt) {
  const uint8_t* p = MemPtr(seg, 0);
  for (uint32_t i = 0; i < bytes; ++i) {
    if (p[i] != PatternByte(i, salt)) return false;
  }
  return true;
}

inline uint16_t CurrentPsp() { return Dos(0x5100).bx; }

enum class Medium { Disk, Ems };
inline void PrintTo(Medium m, std::ostream* os) { *os << (m == Medium::Disk ? "Disk" : "Ems"); }

class SwapMedia : public KernelTest, public testing::WithParamInterface<Medium> {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    MachineConfig config;
    config.emsKilobytes = 1024;
    Reset(config);
    swapFile = TestDirectory() + "/kernel_swap.$$$";
  }
  void TearDown() override {
    std::remove(swapFile.c_str());
    KernelTest::TearDown();
  }

  void Arm() {
    int16_t armed = GetParam() == Medium::Disk ? SetUpDiskSwap(swapFile, kCtrlAltD) : SetUpEmsSwap(kCtrlAltD);
    ASSERT_EQ(armed, kPopupSuccess) << LastError();
  }

  // A descriptor of the test's own on the swap file, which has no name:
  // the kernel's handle belongs to the viewer's process. -1 when none.
  static int SwapFileDescriptor() {
    const SwapKernel& k = K();
    const uint16_t current = Dos(0x5100).bx;
    Registers set;
    set.ax = 0x5000;
    set.bx = k.residentPsp;
    Dos(set);
    ApartFile file = OpenApart(k.handle);
    set.bx = current;
    Dos(set);
    return file.descriptor;
  }
  static std::string SwapFileBytes() {
    const int fd = SwapFileDescriptor();
    std::string bytes;
    char piece[65536];
    for (ssize_t n; fd >= 0 && (n = ::pread(fd, piece, sizeof piece, off_t(bytes.size()))) > 0;)
      bytes.append(piece, size_t(n));
    if (fd >= 0) ::close(fd);
    return bytes;
  }

  // The image's bytes, read past the kernel: the file, or the pages.
  std::string Image(uint32_t from, uint32_t count) {
    if (GetParam() == Medium::Disk) return SwapFileBytes().substr(from, count);
    std::string bytes;
    const SwapKernel& k = K();
    for (uint32_t at = from; at < from + count;) {
      Registers q;
      q.ax = 0x4400;
      q.bx = uint16_t(at / kEmsPageBytes);
      q.dx = k.handle;
      EXPECT_EQ(Ems(q).ah(), 0);
      uint32_t off = at % kEmsPageBytes;
      uint32_t n = std::min(kEmsPageBytes - off, from + count - at);
      bytes.append(reinterpret_cast<const char*>(MemPtr(k.emsFrame, uint16_t(off))), n);
      at += n;
    }
    return bytes;
  }

  static std::string Pattern(uint32_t bytes, uint8_t salt) {
    std::string s;
    for (uint32_t i = 0; i < bytes; ++i) s.push_back(char(PatternByte(i, salt)));
    return s;
  }

  // A table of two blocks in memory of our own, the second starting at
  // image offset 16,000: its pieces cross the first page's end.
  void StraddlingTable(uint16_t& first, uint16_t& second) {
    first = Allocate(920 + 300);
    second = uint16_t(first + 920);
    SwapKernel& k = K();
    k.blockTable[0].segment = first;
    k.blockTable[0].paragraphs = 920;
    k.blockTable[1].segment = second;
    k.blockTable[1].paragraphs = 300;
    k.blockTable[2].segment = kBlockTableEnd;
  }

  // Writes the table's blocks to the image as the install does.
  void WriteImageFromMemory() {
    SwapKernel& k = K();
    uint16_t seg = OwnKernelSeg();
    ASSERT_TRUE(MediumSeek(k, seg, int32_t(kImageBlocksOffset), false));
    for (int i = 0; k.blockTable[i].segment != kBlockTableEnd; ++i) {
      ASSERT_TRUE(MediumWrite(k, seg, k.blockTable[i].segment, 0, uint16_t(k.blockTable[i].paragraphs * 16)));
    }
  }

  std::string swapFile;
};

inline std::string MediumName(const testing::TestParamInfo<Medium>& info) {
  return info.param == Medium::Disk ? "Disk" : "Ems";
}

}  // namespace docview
