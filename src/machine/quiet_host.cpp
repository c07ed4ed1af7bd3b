// The host without a display or keys: its console.
#include "machine/quiet_host.h"

#include <cstdio>

namespace docview {

void QuietHost::ConsoleWrite(std::string_view bytes, bool error) {
  if (options_.console == Console::Swallowed) return;
  std::FILE* f = error ? stderr : stdout;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}

}  // namespace docview
