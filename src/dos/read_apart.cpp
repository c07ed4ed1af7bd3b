// A file read apart from DOS: a descriptor of its own on the file under a
// handle, read at positions, from other processes too.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "dos/file_table.h"
#include "machine/bios.h"

namespace docview {

using namespace files;

ApartFile OpenApart(int handle) {
  const int fd = FdOf(handle);
  if (fd < 0) return {};
  // The descriptor is the file's, not its name's: it reads the very file
  // under the handle, whatever DOS does with the handle meanwhile.
  return ApartFile{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
}

void CloseApart(ApartFile& file) {
  if (file.descriptor >= 0) ::close(file.descriptor);
  file.descriptor = -1;
}

int32_t ReadApart(const ApartFile& file, int64_t offset, void* buf, int32_t count) {
  if (file.descriptor < 0 || offset < 0 || count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(file.descriptor, static_cast<uint8_t*>(buf) + done, size_t(count - done),
                              off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    done += int32_t(n);
  }
  return done;
}

void LetMachineRunMeanwhile() { LetHardwareRun(); }

}  // namespace docview
