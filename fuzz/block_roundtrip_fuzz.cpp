// Fuzzes docbuild's page block compressor against the viewer's expander:
// any page block's worth of bytes (up to 32,767) comes back exactly, also
// past the point where the dictionary wraps (some 8,000 codes in).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "dos/dos.h"
#include "machine/quiet_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace docview;
  static QuietHost host({QuietHost::Clock::TicksWhenRead, QuietHost::Console::Swallowed, 50});
  static bool started = false;
  if (!started) {
    ResetMachine(host, {});
    started = true;
  }
  if (size > size_t(kBlockCapacity)) return 0;
  const std::string block = CompressPageBlock(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<uint8_t> out(kBlockCapacity);
  size_t n = 0;
  if (!BlockExpander(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out.data(), out.size(), n))
    std::abort();
  if (n != size || (size > 0 && std::memcmp(out.data(), data, size) != 0)) std::abort();
  return 0;
}
