// Running the program from an in-memory copy of its image (see self_exec.h).
#include "platform/self_exec.h"

#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

// Makes the running program independent of its file on disk. ReexecFromMemory measures the ELF
// image, copies that many bytes into a memfd and executes the copy with the same arguments. The
// second run enters the same function and returns early, because both the environment variable and
// the /proc/self/exe name mark it as the copy. TakeProgramPathFromEnvironment then gives that run
// the original path.
extern char** environ;

namespace docview {

namespace {

// Succeeds only when all n bytes arrive; end of file before that is a failure. pread leaves the
// descriptor's own position alone.
bool ReadAt(int fd, void* buf, size_t n, uint64_t at) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got, n -= size_t(got), at += uint64_t(got);
  }
  return true;
}

uint64_t ImageLength(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  const uint64_t fileSize = uint64_t(st.st_size);
  Elf64_Ehdr eh;
  if (!ReadAt(fd, &eh, sizeof eh, 0)) return 0;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return 0;
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0) return 0;
  // Takes the furthest end of any part. With section headers at 9000, ten of 64 bytes, ending at
  // 9640, and a segment at 4096 with 6000 file bytes ending at 10096, the result is 10096; bytes
  // after it are not image.
  uint64_t end = sizeof eh;
  end = std::max<uint64_t>(end, eh.e_shoff + uint64_t(eh.e_shnum) * eh.e_shentsize);
  end = std::max<uint64_t>(end, eh.e_phoff + uint64_t(eh.e_phnum) * eh.e_phentsize);
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (!ReadAt(fd, &ph, sizeof ph, eh.e_phoff + uint64_t(i) * sizeof ph)) return 0;
    end = std::max<uint64_t>(end, ph.p_offset + ph.p_filesz);
  }
  return end <= fileSize ? end : 0;
}

bool CopyRange(int from, int to, uint64_t length) {
  // The kernel copies file to file by itself; only where it will not is the
  // copy made through a buffer here.
  off_t offset = 0;
  while (uint64_t(offset) < length) {
    ssize_t n = ::sendfile(to, from, &offset, size_t(length - uint64_t(offset)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  if (uint64_t(offset) == length) return true;
  // The fallback starts from byte 0, so it runs only when sendfile moved nothing; a copy that
  // stopped partway fails.
  if (offset != 0 || ::lseek(to, 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> buf(1 << 16);
  uint64_t at = 0;
  while (at < length) {
    size_t n = size_t(std::min<uint64_t>(buf.size(), length - at));
    if (!ReadAt(from, buf.data(), n, at)) return false;
    size_t done = 0;
    while (done < n) {
      ssize_t w = ::write(to, buf.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += size_t(w);
    }
    at += n;
  }
  return true;
}

}  // namespace

std::string RunningExecutablePath() {
  char buf[PATH_MAX];
  if (::realpath("/proc/self/exe", buf) == nullptr) return {};
  return buf;
}

uint64_t ProgramImageLength(std::string_view path) {
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t n = ImageLength(fd);
  ::close(fd);
  return n;
}

bool RunningFromMemoryCopy() {
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminator, so n bounds the view. A prefix is compared because Linux appends
  // " (deleted)" to the name.
  return n > 0 && std::string_view(self, size_t(n)).starts_with(kMemoryCopyName);
}

void ReexecFromMemory(int argc, char** argv) {
  if (argc < 1 || argv == nullptr) return;
  if (::getenv(kProgramPathVariable) != nullptr) {
    if (RunningFromMemoryCopy()) return;
    // Set by somebody else: it must not choose which file gets written.
    ::unsetenv(kProgramPathVariable);
  }
  // Resolved before the exec, since afterwards /proc/self/exe names the memory file.
  const std::string path = RunningExecutablePath();
  if (path.empty()) return;
  int exe = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (exe < 0) return;
  const uint64_t length = ImageLength(exe);
  // Skips the seven characters "/memfd:", which the kernel puts in front itself.
  int image = length > 0 ? ::memfd_create(kMemoryCopyName + 7, MFD_CLOEXEC) : -1;
  const bool copied = image >= 0 && CopyRange(exe, image, length);
  ::close(exe);
  if (copied && ::setenv(kProgramPathVariable, path.c_str(), 1) == 0) {
    ::fexecve(image, argv, environ);
    ::unsetenv(kProgramPathVariable);  // the copy did not start: run as we are
  }
  if (image >= 0) ::close(image);
}

std::string TakeProgramPathFromEnvironment() {
  const char* value = ::getenv(kProgramPathVariable);
  // Copied into a string before unsetenv, which may invalidate the pointer from getenv.
  std::string path = value != nullptr && RunningFromMemoryCopy() ? value : "";
  ::unsetenv(kProgramPathVariable);
  return path;
}

}  // namespace docview
