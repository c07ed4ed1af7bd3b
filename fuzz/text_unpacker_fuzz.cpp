// Fuzzes the text unpacker: any input expands to at most 154 bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "container/doc_trailer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string out = docview::TextUnpacker(std::string_view(reinterpret_cast<const char*>(data), size));
  if (out.size() > 154) std::abort();
  return 0;
}
