// Interrupt calls as a test makes them: registers in, registers out, and
// the memory chain read back block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/memory_map.h"
#include "machine/pc.h"

namespace docview {

inline Registers Int(uint8_t n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                     uint16_t ds = 0, uint16_t es = 0) {
  return CallInterruptWith(n, ax, bx, cx, dx, ds, es);
}

inline Registers Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t ds = 0,
                     uint16_t es = 0) {
  return Int(0x21, ax, bx, cx, dx, ds, es);
}

inline bool CarrySet(const Registers& r) { return (r.flags & kFlagCarry) != 0; }

// One memory control block as the chain holds it.
struct ChainBlock {
  uint16_t seg;  // the block's data (control block + 1)
  uint8_t type;
  uint16_t owner;
  uint16_t size;
  bool operator==(const ChainBlock&) const = default;
};

// The chain from the first block (found through the list of lists) to the
// 'Z' block, or as far as it reads sensibly.
inline std::vector<ChainBlock> Chain() {
  const Registers lol = Dos(0x5200);
  uint16_t mcb = ReadWord(lol.es, uint16_t(lol.bx - 2));
  std::vector<ChainBlock> blocks;
  for (int n = 0; n < 1000; ++n) {
    const ChainBlock b{uint16_t(mcb + 1), ReadByte(mcb, 0), ReadWord(mcb, 1), ReadWord(mcb, 3)};
    if (b.type != 0x4D && b.type != 0x5A) break;
    blocks.push_back(b);
    if (b.type == 0x5A) break;
    mcb = uint16_t(mcb + b.size + 1);
  }
  return blocks;
}

// The bytes at seg:0000 as text, up to `n`.
inline std::string ImageText(uint16_t seg, uint16_t off, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char(ReadByte(seg, uint16_t(off + i)));
  return s;
}

}  // namespace docview
