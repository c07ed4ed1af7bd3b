// Reads and writes of a whole buffer on a descriptor, going on after
// signals and short counts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace docview {

// Reads until `capacity` bytes or the end: the count, -1 on an error.
int64_t ReadAll(int fd, void* buf, size_t capacity);
// Writes all `count` bytes; false on an error.
bool WriteAll(int fd, const void* buf, size_t count);

}  // namespace docview
