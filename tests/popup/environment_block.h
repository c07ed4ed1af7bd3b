// An environment block of the test's own in the memory image: a memory
// control block, the block of "NAME=value" entries and a PSP whose word 2Ch
// names it, made current through a stand-in for DOS's "get PSP" functions (the
// others pass on to DOS).
//
//   TestPc pc;
//   EnvironmentBlock env({"TEMP=C:\\TEMP", "PATH=C:\\"});
//   EXPECT_EQ(EnvironmentValue("TEMP"), "C:\\TEMP");
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "machine/memory_map.h"
#include "machine/pc.h"

namespace docview {

class EnvironmentBlock {
 public:
  // High in conventional memory, clear of the program's records.
  static constexpr uint16_t kPsp = 0x8C00;
  static constexpr uint16_t kEnvironment = 0x8800;

  // `bytes` is the block's contents as given when not empty (for blocks
  // that end badly); otherwise the entries, each with its zero byte, and
  // the empty entry after them.
  explicit EnvironmentBlock(const std::vector<std::string>& entries, uint16_t owner = kPsp,
                            uint8_t type = 'M', const std::string& bytes = {}) {
    std::string block = bytes;
    if (block.empty()) {
      for (const std::string& e : entries) block += e + '\0';
      block += '\0';
    }
    const uint16_t paragraphs = uint16_t((block.size() + 15) / 16);
    const uint16_t mcb = kEnvironment - 1;
    WriteByte(mcb, kMcbType, type);
    WriteWord(mcb, kMcbOwner, owner);
    WriteWord(mcb, kMcbSize, paragraphs);
    std::memset(MemPtr(kEnvironment, 0), 0x55, size_t(paragraphs) * 16 + 16);
    std::memcpy(MemPtr(kEnvironment, 0), block.data(), block.size());
    WriteWord(kPsp, kPspEnvironment, kEnvironment);
    previous_ = GetVector(0x21);
    SetVector(0x21, RegisterHandler(Dos));
  }
  ~EnvironmentBlock() { SetVector(0x21, previous_); }
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;

 private:
  // Every other DOS function goes on to DOS.
  static void Dos(Registers& r) {
    if (r.ah() == 0x62 || r.ah() == 0x51)
      r.bx = kPsp;
    else
      CallFar(previous_, r);
  }
  static inline FarPtr previous_;
};

}  // namespace docview
