// The viewer's own environment: the block whose segment its PSP holds at
// 2Ch, entries "NAME=value" each ending in a zero byte, an empty entry last.
#include "machine/memory_map.h"
#include "popup/popup.h"

namespace docview {

namespace {

// A DOS environment block is at most 32 KiB.
constexpr uint32_t kLargestEnvironment = 0x8000;

uint16_t CurrentPsp() { return CallInterruptWith(kDosInterrupt, 0x6200).bx; }

// The bytes of the environment block, when its memory control block says
// it is the viewer's; empty otherwise.
std::string_view OwnEnvironment() {
  const uint16_t psp = CurrentPsp();
  if (psp == 0) return {};
  const uint16_t env = ReadWord(psp, kPspEnvironment);
  if (env <= 1) return {};
  const uint16_t mcb = uint16_t(env - 1);
  const uint8_t type = ReadByte(mcb, kMcbType);
  if ((type != kMcbMiddle && type != kMcbLast) || ReadWord(mcb, kMcbOwner) != psp) return {};
  uint32_t size = uint32_t(ReadWord(mcb, kMcbSize)) << 4;
  if (size > kLargestEnvironment) size = kLargestEnvironment;
  const uint32_t start = uint32_t(env) << 4;
  if (start + size > kMemorySize) size = kMemorySize - start;
  return {reinterpret_cast<const char*>(MemPtr(env, 0)), size};
}

}  // namespace

std::string EnvironmentValue(std::string_view name) {
  std::string_view block = OwnEnvironment();
  while (!block.empty() && block.front() != '\0') {
    const size_t end = block.find('\0');
    // An entry the block's end cuts off is not one.
    if (end == std::string_view::npos) break;
    const std::string_view entry = block.substr(0, end);
    const size_t equals = entry.find('=');
    if (equals != std::string_view::npos && entry.substr(0, equals) == name)
      return std::string(entry.substr(equals + 1));
    block.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace docview
