// Fuzzes the block expander: any block either fails, leaving the output as
// it was, or yields exactly the size it states.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/doc_trailer.h"
#include "dos/dos.h"
#include "machine/quiet_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static docview::QuietHost host(
      {docview::QuietHost::Clock::TicksWhenRead, docview::QuietHost::Console::Swallowed, 50});
  static bool started = false;
  if (!started) {
    docview::ResetMachine(host, {});
    started = true;
  }
  std::vector<uint8_t> out(docview::kBlockCapacity, 0x5A);
  size_t n = 0;
  if (docview::BlockExpander(data, size, out.data(), out.size(), n)) {
    if (size < 2 || n != size_t(data[0] | (data[1] << 8))) std::abort();
  } else {
    for (uint8_t b : out)
      if (b != 0x5A) std::abort();
  }
  return 0;
}
