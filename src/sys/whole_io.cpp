// Whole reads and writes (see whole_io.h).
#include "sys/whole_io.h"

#include <unistd.h>

#include <cerrno>

namespace docview {

int64_t ReadAll(int fd, void* buf, size_t capacity) {
  auto* out = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < capacity) {
    const ssize_t n = ::read(fd, out + done, capacity - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

bool WriteAll(int fd, const void* buf, size_t count) {
  const auto* in = static_cast<const uint8_t*>(buf);
  while (count > 0) {
    const ssize_t n = ::write(fd, in, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n, count -= size_t(n);
  }
  return true;
}

}  // namespace docview
