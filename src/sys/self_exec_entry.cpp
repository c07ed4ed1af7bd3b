// The hand-over to a copy of the program image (see self_exec_entry.h).
//
// Everything here may run before the C library is set up: no library calls
// (system calls are made directly), no thread-local storage (so no stack
// protector, and no errno), no global constructors. The build compiles this
// file so that the compiler does not turn loops into calls of memcpy and the
// like either (whose addresses glibc fills in only as it starts).
#include "sys/self_exec_entry.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstddef>

#include "sys/self_exec.h"

namespace docview::self_exec {

namespace {

#if defined(__x86_64__)
long Sys(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  long r;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  asm volatile("syscall"
               : "=a"(r)
               : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return r;
}
#else
#error "the hand-over makes its system calls directly: x86-64 only"
#endif

template <typename P>
long L(P p) {
  return reinterpret_cast<long>(p);
}

constexpr int kMfdCloexec = 0x0001;
constexpr int kMfdExec = 0x0010;    // Linux 6.3: says the memory file is meant to be run
constexpr int kEmptyPath = 0x1000;  // AT_EMPTY_PATH: execveat runs the descriptor itself
constexpr size_t kHeadBytes = 4096;
constexpr size_t kMaxId = 64;

size_t Length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

bool StartsWith(const char* s, const char* prefix) {
  while (*prefix != '\0')
    if (*s++ != *prefix++) return false;
  return true;
}

bool Same(const char* a, const char* b) { return StartsWith(a, b) && a[Length(b)] == '\0'; }

// The value of NAME in an environment block, or nullptr.
const char* EnvValue(char** envp, const char* name) {
  const size_t n = Length(name);
  for (char** e = envp; e != nullptr && *e != nullptr; ++e)
    if (StartsWith(*e, name) && (*e)[n] == '=') return *e + n + 1;
  return nullptr;
}

// A text built in a fixed buffer; `ok` goes false when it does not fit.
struct Text {
  char* at;
  size_t room;
  size_t used = 0;
  bool ok = true;
  void Add(const char* s, size_t n) {
    if (!ok || n >= room - used) {
      ok = false;
      return;
    }
    for (size_t i = 0; i < n; ++i) at[used + i] = s[i];
    used += n;
    at[used] = '\0';
  }
  void Add(const char* s) { Add(s, Length(s)); }
  void AddNumber(unsigned long v) {
    char digits[24];
    size_t n = 0;
    do digits[sizeof digits - ++n] = char('0' + v % 10);
    while ((v /= 10) != 0);
    Add(digits + sizeof digits - n, n);
  }
};

void Close(int fd) { Sys(SYS_close, fd); }

int OpenAt(int dir, const char* name, int flags, int mode = 0) {
  return int(Sys(SYS_openat, dir, L(name), flags | O_CLOEXEC, mode));
}

bool Stat(int fd, struct stat& st) { return Sys(SYS_fstat, fd, L(&st)) == 0; }

bool ReadAt(int fd, void* buf, size_t n, uint64_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const long got = Sys(SYS_pread64, fd, L(p), long(n), long(at));
    if (got == -EINTR) continue;
    if (got <= 0) return false;
    p += got, n -= size_t(got), at += uint64_t(got);
  }
  return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const long done = Sys(SYS_write, fd, L(p), long(n));
    if (done == -EINTR) continue;
    if (done <= 0) return false;
    p += done, n -= size_t(done);
  }
  return true;
}

// `length` bytes from the start of `from` to the start of the new file `to`:
// the kernel copies file to file by itself; only where it will not is the
// copy made through a buffer here.
bool CopyRange(int from, int to, uint64_t length) {
  long offset = 0;
  while (uint64_t(offset) < length) {
    const long n = Sys(SYS_sendfile, to, from, L(&offset), long(length - uint64_t(offset)));
    if (n == -EINTR) continue;
    if (n <= 0) break;
  }
  if (uint64_t(offset) == length) return true;
  if (offset != 0) return false;
  char buf[16384];
  for (uint64_t at = 0; at < length;) {
    const size_t n = length - at < sizeof buf ? size_t(length - at) : sizeof buf;
    if (!ReadAt(from, buf, n, at) || !WriteAll(to, buf, n)) return false;
    at += n;
  }
  return true;
}

// The facts of the image that the copies are made and checked by.
struct Image {
  uint64_t length = 0;      // the program image proper (ImageLength)
  char id[2 * kMaxId + 1];  // the GNU build ID in hex; "" when it has none
  char head[kHeadBytes];    // its first bytes (headers, build ID note)
  size_t headLength = 0;
};

void FindBuildId(int fd, const Elf64_Phdr& ph, Image& image) {
  char notes[1024];
  if (ph.p_type != PT_NOTE || ph.p_filesz > sizeof notes || !ReadAt(fd, notes, ph.p_filesz, ph.p_offset))
    return;
  for (size_t at = 0; at + sizeof(Elf64_Nhdr) <= ph.p_filesz;) {
    Elf64_Nhdr nh;
    auto* raw = reinterpret_cast<char*>(&nh);
    for (size_t i = 0; i < sizeof nh; ++i) raw[i] = notes[at + i];
    const size_t name = at + sizeof nh, desc = name + ((nh.n_namesz + 3) & ~3u);
    const size_t next = desc + ((nh.n_descsz + 3) & ~3u);
    if (next > ph.p_filesz) return;
    if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && StartsWith(notes + name, "GNU") &&
        nh.n_descsz >= 8 && nh.n_descsz <= kMaxId) {
      constexpr char kHex[] = "0123456789abcdef";
      for (size_t i = 0; i < nh.n_descsz; ++i) {
        const auto b = static_cast<unsigned char>(notes[desc + i]);
        image.id[2 * i] = kHex[b >> 4];
        image.id[2 * i + 1] = kHex[b & 15];
      }
      image.id[2 * nh.n_descsz] = '\0';
      return;
    }
    at = next;
  }
}

// The image's length, build ID and first bytes; false when `fd` is not an
// ELF file this host can run or its tables lie past its end.
bool ReadImage(int fd, Image& image) {
  image.id[0] = '\0';
  struct stat st;
  if (!Stat(fd, st)) return false;
  const uint64_t fileSize = uint64_t(st.st_size);
  image.headLength = fileSize < kHeadBytes ? size_t(fileSize) : kHeadBytes;
  if (image.headLength < sizeof(Elf64_Ehdr) || !ReadAt(fd, image.head, image.headLength, 0)) return false;
  Elf64_Ehdr eh;
  auto* raw = reinterpret_cast<char*>(&eh);
  for (size_t i = 0; i < sizeof eh; ++i) raw[i] = image.head[i];
  if (!StartsWith(reinterpret_cast<const char*>(eh.e_ident), ELFMAG) || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return false;
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0) return false;
  uint64_t end = sizeof eh;
  const uint64_t sections = eh.e_shoff + uint64_t(eh.e_shnum) * eh.e_shentsize;
  const uint64_t segments = eh.e_phoff + uint64_t(eh.e_phnum) * eh.e_phentsize;
  end = sections > end ? sections : end;
  end = segments > end ? segments : end;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    const uint64_t at = eh.e_phoff + uint64_t(i) * sizeof ph;
    if (at + sizeof ph <= image.headLength) {
      auto* p = reinterpret_cast<char*>(&ph);
      for (size_t k = 0; k < sizeof ph; ++k) p[k] = image.head[at + k];
    } else if (!ReadAt(fd, &ph, sizeof ph, at)) {
      return false;
    }
    end = ph.p_offset + ph.p_filesz > end ? ph.p_offset + ph.p_filesz : end;
    if (image.id[0] == '\0') FindBuildId(fd, ph, image);
  }
  if (end > fileSize) return false;
  image.length = end;
  if (image.headLength > end) image.headLength = size_t(end);
  return true;
}

unsigned Euid() { return unsigned(Sys(SYS_geteuid)); }

// A directory only its owner, this user, can look into or change.
bool PrivateDirectory(int fd) {
  struct stat st;
  return Stat(fd, st) && S_ISDIR(st.st_mode) && st.st_uid == Euid() && (st.st_mode & 077) == 0;
}

// A file of this user's that nobody may write (not even the user without
// first changing its mode), with one name (`links` 0: none any more), and
// that this user may run.
bool SealedFile(const struct stat& st, unsigned links = 1) {
  return S_ISREG(st.st_mode) && st.st_uid == Euid() && (st.st_mode & 0222) == 0 && (st.st_mode & 0100) != 0 &&
         st.st_nlink == links;
}

// The per-user copy `name` in `dir`, open for running, when it is sealed
// and holds this image: its size and first bytes (where the build ID that
// names it is) as the image's. -1 otherwise.
int OpenCheckedCopy(int dir, const char* name, const Image& image) {
  const int fd = OpenAt(dir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  char head[kHeadBytes];
  bool ok = Stat(fd, st) && SealedFile(st) && uint64_t(st.st_size) == image.length &&
            ReadAt(fd, head, image.headLength, 0);
  for (size_t i = 0; ok && i < image.headLength; ++i) ok = head[i] == image.head[i];
  if (ok) return fd;
  Close(fd);
  return -1;
}

void RemoveOtherCopies(int dir, const char* keep);

// Makes the per-user copy `name` in `dir` anew, and opens it for running
// (-1: not made): written whole under a name of this process's own,
// sealed, then renamed into place, so that no start ever finds a copy half
// written, and one that is running is replaced, not changed. A copy that
// another start put in place meanwhile is kept and run instead (replacing
// it would leave that start running a file without a name).
int MakeCopy(int dir, const char* name, int exe, const Image& image) {
  constexpr long kNoReplace = 1;  // RENAME_NOREPLACE
  char tmp[32];
  Text t{tmp, sizeof tmp};
  t.Add("tmp-");
  t.AddNumber(unsigned(Sys(SYS_getpid)));
  Sys(SYS_unlinkat, dir, L(tmp), 0);  // left by a start that ended half way (process ids come round again)
  const int out = OpenAt(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0500);
  if (out < 0) return -1;
  const bool written = Sys(SYS_fchmod, out, 0500) == 0 && CopyRange(exe, out, image.length);
  Close(out);
  long placed = written ? Sys(SYS_renameat2, dir, L(tmp), dir, L(name), kNoReplace) : -1;
  if (placed == -EEXIST) {
    const int theirs = OpenCheckedCopy(dir, name, image);
    if (theirs >= 0) {
      Sys(SYS_unlinkat, dir, L(tmp), 0);
      return theirs;
    }
  }
  if (placed == -EEXIST || placed == -EINVAL || placed == -ENOSYS)  // in doubt; or a kernel before 3.15
    placed = Sys(SYS_renameat, dir, L(tmp), dir, L(name));
  if (placed != 0) {
    Sys(SYS_unlinkat, dir, L(tmp), 0);
    return -1;
  }
  RemoveOtherCopies(dir, name);
  return OpenCheckedCopy(dir, name, image);
}

// Removes the copies of other builds from `dir` when this one makes its
// own, so that the directory holds one copy, whatever programs the user's
// documents carry (one that runs goes on running from its file).
void RemoveOtherCopies(int dir, const char* keep) {
  struct Entry {  // struct linux_dirent64
    uint64_t inode;
    int64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buf[4096];
  long got;
  while ((got = Sys(SYS_getdents64, dir, L(buf), long(sizeof buf))) > 0) {
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const Entry*>(buf + at);
      if (e->length == 0) return;
      if (StartsWith(e->name, kCopyPrefix) && !Same(e->name, keep)) Sys(SYS_unlinkat, dir, L(e->name), 0);
      at += e->length;
    }
  }
}

// Directory `name` in `parent`, open (not through a link), made 0700 when
// missing; a negative errno when neither.
int OpenOrMakeDirectory(int parent, const char* name) {
  int fd = OpenAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd == -ENOENT && Sys(SYS_mkdirat, parent, L(name), 0700) == 0)
    fd = OpenAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  return fd;
}

// The directory that holds the per-user copies' own, open, or -1: the
// user's runtime directory; without one (no login session: su, a
// container, cron) "docview-UID" in TMPDIR or /tmp, made as tmux makes its
// own. The caller uses it only when it is private to this user, so one
// another user made first is never used.
int CopyBase(char** envp) {
  const char* base = EnvValue(envp, "XDG_RUNTIME_DIR");
  if (base != nullptr && base[0] == '/') {
    const int top = OpenAt(AT_FDCWD, base, O_RDONLY | O_DIRECTORY);
    if (top >= 0) return top;
  }
  const char* tmp = EnvValue(envp, "TMPDIR");
  if (tmp == nullptr || tmp[0] != '/') tmp = "/tmp";
  char name[32];
  Text n{name, sizeof name};
  n.Add("docview-");
  n.AddNumber(Euid());
  const int parent = n.ok ? OpenAt(AT_FDCWD, tmp, O_RDONLY | O_DIRECTORY) : -1;
  if (parent < 0) return -1;
  const int top = OpenOrMakeDirectory(parent, name);
  Close(parent);
  return top < 0 ? -1 : top;
}

// The per-user copy of the image, open for running, or -1: none is kept
// when its directory is missing or not private to this user.
int RuntimeCopy(int exe, const Image& image, char** envp) {
  if (image.id[0] == '\0') return -1;
  const int top = CopyBase(envp);
  if (top < 0) return -1;
  int dir = -1;
  if (PrivateDirectory(top)) {
    dir = OpenOrMakeDirectory(top, kCopyDirectory);
  }
  Close(top);
  if (dir < 0) return -1;
  char name[sizeof kCopyPrefix + 2 * kMaxId];
  Text n{name, sizeof name};
  n.Add(kCopyPrefix);
  n.Add(image.id);
  int fd = -1;
  if (PrivateDirectory(dir) && n.ok) {
    fd = OpenCheckedCopy(dir, name, image);
    if (fd < 0) fd = MakeCopy(dir, name, exe, image);
  }
  Close(dir);
  return fd;
}

int MemoryCopy(int exe, uint64_t length) {
  int fd = int(Sys(SYS_memfd_create, L(kMemoryCopyName + 7), kMfdCloexec | kMfdExec));
  if (fd == -EINVAL)
    fd = int(Sys(SYS_memfd_create, L(kMemoryCopyName + 7), kMfdCloexec));  // before Linux 6.3
  if (fd < 0) return -1;
  if (CopyRange(exe, fd, length)) return fd;
  Close(fd);
  return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

CopyKind KindOf(const char* exe) {
  if (StartsWith(exe, kMemoryCopyName)) return CopyKind::Memory;
  // DIR/docview/viewer-ID, DIR/docview being private and the file sealed.
  // A copy that another start replaced since this one ran it reads
  // "DIR/docview/viewer-ID (deleted)": it was sealed in that directory all
  // the same, and has no name left.
  constexpr char kDeleted[] = " (deleted)";
  size_t end = Length(exe);
  const bool deleted = end > sizeof kDeleted - 1 && Same(exe + end - (sizeof kDeleted - 1), kDeleted);
  if (deleted) end -= sizeof kDeleted - 1;
  size_t slash = end;
  while (slash > 0 && exe[slash - 1] != '/') --slash;
  if (slash < sizeof kCopyDirectory + 1 || !StartsWith(exe + slash, kCopyPrefix) ||
      !StartsWith(exe + slash - sizeof kCopyDirectory, kCopyDirectory) ||
      exe[slash - sizeof kCopyDirectory - 1] != '/')
    return CopyKind::None;
  char dirPath[4096];
  Text d{dirPath, sizeof dirPath};
  d.Add(exe, slash);
  const int dir = d.ok ? OpenAt(AT_FDCWD, dirPath, O_RDONLY | O_DIRECTORY) : -1;
  if (dir < 0) return CopyKind::None;
  const bool privateDir = PrivateDirectory(dir);
  const int fd = privateDir && !deleted ? OpenAt(dir, exe + slash, O_RDONLY | O_NOFOLLOW | O_NOCTTY) : -1;
  Close(dir);
  if (!privateDir || (fd < 0 && !deleted)) return CopyKind::None;
  struct stat copy, running;
  const int self = OpenAt(AT_FDCWD, "/proc/self/exe", O_RDONLY);
  bool ok = self >= 0 && Stat(self, running);
  if (deleted)
    ok = ok && SealedFile(running, 0);
  else
    ok = ok && Stat(fd, copy) && SealedFile(copy) && SameFile(copy, running);
  if (fd >= 0) Close(fd);
  if (self >= 0) Close(self);
  return ok ? CopyKind::RuntimeDirectory : CopyKind::None;
}

// What HandOver found the program to run from when it let it go on; None
// until then. (The executable of a process changes only with an exec, which
// starts this over.)
CopyKind foundCopy = CopyKind::None;

// The running executable as the kernel names it; false when that is not
// known or does not fit.
bool ExecutableLink(char (&link)[4096]) {
  const long n = Sys(SYS_readlink, L("/proc/self/exe"), L(link), long(sizeof link - 1));
  if (n <= 0) return false;
  link[n] = '\0';
  return true;
}

}  // namespace

uint64_t ImageLength(int fd) {
  Image image;
  return ReadImage(fd, image) ? image.length : 0;
}

int PerUserCopy(int fd, char** envp) {
  Image image;
  return ReadImage(fd, image) ? RuntimeCopy(fd, image, envp) : -1;
}

CopyKind RunningCopy() {
  if (foundCopy != CopyKind::None) return foundCopy;
  char link[4096];
  return ExecutableLink(link) ? KindOf(link) : CopyKind::None;
}

void HandOver(char** argv, char** envp, bool useRuntimeDirectory) {
  if (argv == nullptr || argv[0] == nullptr) return;
  char link[4096];
  if (!ExecutableLink(link)) return;
  if (EnvValue(envp, kProgramPathVariable) != nullptr && (foundCopy = KindOf(link)) != CopyKind::None) return;
  const int exe = OpenAt(AT_FDCWD, "/proc/self/exe", O_RDONLY);
  if (exe < 0) return;
  // The copy is told the file's path as the kernel names it, while that
  // still names this file (not so once it was deleted or moved).
  struct stat self, named;
  Image image;
  const int byName = OpenAt(AT_FDCWD, link, O_PATH);
  const bool found = byName >= 0 && Stat(exe, self) && Stat(byName, named) && SameFile(self, named);
  if (byName >= 0) Close(byName);
  if (!found || !ReadImage(exe, image)) {
    Close(exe);
    return;
  }
  // The environment as it is, but for a path somebody else set, which must
  // never choose the file that gets written.
  size_t count = 0;
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) ++count;
  auto** env = static_cast<char**>(__builtin_alloca((count + 2) * sizeof(char*)));
  size_t kept = 0;
  const size_t nameLength = Length(kProgramPathVariable);
  for (size_t i = 0; i < count; ++i)
    if (!StartsWith(envp[i], kProgramPathVariable) || envp[i][nameLength] != '=') env[kept++] = envp[i];
  char entry[sizeof link + 32];
  Text t{entry, sizeof entry};
  t.Add(kProgramPathVariable);
  t.Add("=");
  t.Add(link);
  env[kept++] = entry;
  env[kept] = nullptr;
  if (t.ok) {
    // A runtime directory on a file system that runs nothing: the memory copy.
    for (bool runtime : {true, false}) {
      if (runtime && !useRuntimeDirectory) continue;
      const int copy = runtime ? RuntimeCopy(exe, image, envp) : MemoryCopy(exe, image.length);
      if (copy < 0) continue;
      if (Sys(SYS_execveat, copy, L(""), L(argv), L(env), kEmptyPath) == -ENOSYS) {
        char fdPath[32];  // before Linux 3.19: the descriptor by its name in /proc
        Text f{fdPath, sizeof fdPath};
        f.Add("/proc/self/fd/");
        f.AddNumber(unsigned(copy));
        Sys(SYS_execve, L(fdPath), L(argv), L(env));
      }
      Close(copy);
    }
  }
  Close(exe);
}

}  // namespace docview::self_exec

// The attached viewer's ELF entry point: the hand-over, then glibc's own
// start (_start) with the stack and registers as the kernel set them.
extern "C" void DocviewEntryHandOver(long* stack) {
  using namespace docview::self_exec;
  const long argc = stack[0];
  char** argv = reinterpret_cast<char**>(stack + 1);
  char** envp = argv + argc + 1;
  // Text for the terminal only: nothing to save, no copy needed.
  if (argc >= 2 && (Same(argv[1], "--help") || Same(argv[1], "--version"))) return;
  char** e = envp;
  while (*e != nullptr) ++e;
  bool secure = false;
  for (auto* aux = reinterpret_cast<Elf64_auxv_t*>(e + 1); aux->a_type != AT_NULL; ++aux)
    if (aux->a_type == AT_SECURE) secure = aux->a_un.a_val != 0;
  HandOver(argv, envp, !secure);
}

asm(R"(
  .text
  .globl docview_entry
  .type docview_entry, @function
docview_entry:
  endbr64
  mov %rdx, %r12
  mov %rsp, %r13
  mov %rsp, %rdi
  and $-16, %rsp
  call DocviewEntryHandOver
  mov %r13, %rsp
  mov %r12, %rdx
  jmp _start
  .size docview_entry, .-docview_entry
)");
