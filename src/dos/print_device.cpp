// Print and paste output on the host (see print_device.h): DOS device names
// to the spooler, serial ports and the null device; files opened without
// following a link; a buffered writer that never loses or doubles bytes.
#include "dos/print_device.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "dos/dos_files.h"
#include "machine/bios.h"
#include "sys/term_glyphs.h"

extern char** environ;

namespace docview {

namespace {

constexpr int kMaxOutputs = 4;
constexpr size_t kBufferSize = 1 << 16;

struct Sink {
  bool used = false;
  OutputTarget target = OutputTarget::File;
  int fd = -1;
  std::string printer;  // spooler jobs: "" = the default printer
  std::string pending;  // written by the caller, not yet by the host
  uint64_t jobBytes = 0;
};

Sink outputs[kMaxOutputs];

// The host's own words for the last failure (OutputFailureText).
std::string failureText;
constexpr size_t kFailureRead = 512;
constexpr const char* kNoSpoolerText = "No lp or lpr found on PATH.";

int Fail(int code) {
  SetLastError(code);
  return -1;
}

int ErrorOf(int e) { return e == ENOENT || e == ENOTDIR ? kErrPathNotFound : kErrAccessDenied; }

Sink* Find(int handle) {
  if (handle < 0 || handle >= kMaxOutputs || !outputs[handle].used) return Fail(kErrInvalidHandle), nullptr;
  return &outputs[handle];
}

int Adopt(OutputTarget target, int fd, std::string printer = {}) {
  for (int h = 0; h < kMaxOutputs; ++h) {
    if (outputs[h].used) continue;
    outputs[h] = Sink{true, target, fd, std::move(printer), {}, 0};
    outputs[h].pending.reserve(kBufferSize);
    SetLastError(kErrNone);
    return h;
  }
  ::close(fd);
  return Fail(kErrTooManyOpen);
}

void Release(Sink& o) {
  if (o.fd >= 0) ::close(o.fd);
  o = Sink{};
}

bool WriteAll(int fd, const char* p, size_t n, size_t& done) {
  done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

// Writes the buffer out; what could not be written stays in it.
bool Flush(Sink& o) {
  size_t done = 0;
  const bool ok = WriteAll(o.fd, o.pending.data(), o.pending.size(), done);
  o.pending.erase(0, done);
  if (!ok) SetLastError(kErrWriteFault);
  return ok;
}

bool ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// An existing name is written only when it is a plain file of one link that
// may be written: a symbolic link, a FIFO, a device or a second name for
// somebody's file may have been planted to make us clobber something else.
// Nor is a file the program has open itself: the document typed as the
// print file would be emptied under the viewer.
bool SafeToWrite(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink <= 1 && !DosHoldsFile(FileIdOf(st));
}

// Whether another process holds the file's lock; the print output takes it
// itself for as long as it is open. (A file system without locks holds none.)
bool HeldByAnotherProcess(int fd) {
  int locked;
  do locked = ::flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  return locked != 0 && errno == EWOULDBLOCK;
}

int OpenRegularFile(const std::string& path, bool append) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (!SafeToWrite(st) || (st.st_mode & 0222) == 0)) {
    return Fail(kErrAccessDenied);
  }
  // O_NOFOLLOW and O_NONBLOCK close the gap between the look and the open: a
  // link planted meanwhile fails, a FIFO opens without waiting and is then
  // refused by the second look.
  const int flags =
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0);
  int fd;
  do fd = ::open(path.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(ErrorOf(errno));
  if (::fstat(fd, &st) != 0 || !SafeToWrite(st)) {
    ::close(fd);
    return Fail(kErrAccessDenied);
  }
  // A file another process made with DOS's create holds that process's
  // lock while open (another host's swap file beside the same document):
  // printing into it would hand that host garbage at its next pop-up.
  if (HeldByAnotherProcess(fd)) {
    ::close(fd);
    return Fail(kErrSharing);
  }
  if ((!append && ::ftruncate(fd, 0) != 0) || !ClearNonBlocking(fd)) {
    ::close(fd);
    return Fail(kErrAccessDenied);
  }
  return fd;
}

int OpenDevice(const std::string& path) {
  // A serial port without carrier would block the open; writes then wait.
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(ErrorOf(errno));
  if (!ClearNonBlocking(fd)) {
    ::close(fd);
    return Fail(kErrAccessDenied);
  }
  return fd;
}

// An unnamed file for a spooler job, in TMPDIR or /tmp.
int OpenJobFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  int fd = ::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = base + "/docview-print-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail(kErrAccessDenied);
  ::unlink(name.c_str());
  return fd;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string_view Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A file name as typed (code page 437, as the screen shows it) as Linux
// names files, in UTF-8: "\x82t\x82.txt" is été.txt, not a name of stray bytes.
std::string HostFileName(std::string_view typed) {
  std::string name;
  for (char c : typed) {
    if (uint8_t(c) < 0x80) {
      name += c;
    } else {
      AppendUtf8(name, Cp437ToUnicode(uint8_t(c)));
    }
  }
  return name;
}

std::string PrinterOf(int lpt) {
  const std::string variable = "DOCVIEW_LPT" + std::to_string(lpt);
  const char* value = std::getenv(variable.c_str());
  return value != nullptr ? value : "";
}

// The spooler's command line: its name, and the printer when one is named.
std::vector<std::string> SpoolerArguments(const std::string& spooler, const std::string& printer) {
  const bool isLp = spooler.size() >= 3 && spooler.compare(spooler.size() - 3, 3, "/lp") == 0;
  std::vector<std::string> args = {isLp ? "lp" : "lpr"};
  // The option and its value as one word, so a name beginning with "-"
  // cannot be taken for another option.
  if (!printer.empty()) args.push_back((isLp ? "-d" : "-P") + printer);
  return args;
}

// Starts `program` with `input` as its standard input, its standard error
// into `errors` (-1: discarded) and its output discarded (its messages,
// "request id is ...", would land on the viewer's screen); no signal
// blocked and SIGPIPE at its default, whatever the terminal code set up
// for the viewer. Its exit status, or -1; 0 when the program was told to
// end meanwhile and the spooler is left to finish.
int RunWithInput(const std::string& program, std::vector<std::string> args, int input, int errors) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errors >= 0)
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
  else
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
    // Told to end (SIGTERM, the terminal gone) while a slow spooler still
    // runs: it has the whole job and goes on with it alone, and the viewer
    // ends now instead of when the spooler is done.
    if (CurrentHost().EndRequested()) return 0;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Host text (the locale's encoding) as the screen shows it: code page 437,
// '?' for what it lacks, control characters left out.
std::string ScreenText(std::string_view host) {
  std::string out;
  std::mbstate_t state{};
  size_t i = 0;
  while (i < host.size()) {
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, host.data() + i, host.size() - i, &state);
    if (n == 0 || n > host.size() - i) {  // a byte the locale does not read
      state = std::mbstate_t{};
      n = 1;
      wc = L'?';
    }
    i += n;
    if (wc == L'\t') wc = L' ';
    if (wc < 32 || wc == 127) continue;
    const std::optional<uint8_t> b = Cp437ByteFor(char32_t(wc));
    out += b ? char(*b) : '?';
  }
  return out;
}

// The first line a program wrote to its standard error, kept in `fd`.
std::string FirstLineOf(int fd) {
  char buf[kFailureRead];
  ssize_t n;
  do n = ::pread(fd, buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return {};
  std::string_view text(buf, size_t(n));
  text = text.substr(0, text.find('\n'));
  std::string line = ScreenText(text);
  line.erase(line.find_last_not_of(' ') + 1);
  line.erase(0, line.find_first_not_of(' '));
  return line;
}

// Hands the job to the spooler; true when the spooler reported success.
// A failure keeps the spooler's first line of standard error (its reason:
// "lp: No destinations added.") for OutputFailureText.
bool RunSpooler(const Sink& o) {
  const std::string spooler = FindSpooler();
  if (spooler.empty()) {
    failureText = kNoSpoolerText;
    return false;
  }
  if (::lseek(o.fd, 0, SEEK_SET) != 0) return false;
  // The spooler may take its while: meanwhile the screen shows how far the
  // job got, not what it showed before the job began.
  CurrentHost().Present();
  const int errors = OpenJobFile();
  const bool done = RunWithInput(spooler, SpoolerArguments(spooler, o.printer), o.fd, errors) == 0;
  if (!done && errors >= 0) failureText = FirstLineOf(errors);
  if (errors >= 0) ::close(errors);
  return done;
}

}  // namespace

OutputRoute RouteOutputName(std::string_view name) {
  std::string_view n = Trimmed(name);
  if (!n.empty() && n.back() == ':') n.remove_suffix(1);
  // Only the bare device names: "PRN.TXT" is a file here, as a Linux user
  // would expect, although DOS would print it.
  const std::string upper = UpperCase(n);
  if (upper == "PRN") return {OutputTarget::Spooler, PrinterOf(1)};
  if (upper == "NUL") return {OutputTarget::Device, "/dev/null"};
  if (upper == "AUX") return {OutputTarget::Serial, "/dev/ttyS0"};
  if (upper.size() == 4 && upper[3] >= '1') {
    const std::string_view stem = std::string_view(upper).substr(0, 3);
    if (stem == "LPT" && upper[3] <= '3') return {OutputTarget::Spooler, PrinterOf(upper[3] - '0')};
    if (stem == "COM" && upper[3] <= '4')
      return {OutputTarget::Serial, "/dev/ttyS" + std::to_string(upper[3] - '1')};
  }
  return {OutputTarget::File, HostFileName(Trimmed(name))};
}

std::string FindSpooler() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (const char* command : {"lp", "lpr"}) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string dir = dirs.substr(start, end - start);
      start = end + 1;
      // An empty entry means the current directory: never run a planted lp.
      if (dir.empty() || dir[0] != '/') continue;
      std::string candidate = dir + "/" + command;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
  }
  return {};
}

int OpenPrintOutput(std::string_view name) {
  failureText.clear();
  OutputRoute route = RouteOutputName(name);
  int fd;
  switch (route.target) {
    case OutputTarget::Spooler:
      if (FindSpooler().empty()) {
        failureText = kNoSpoolerText;
        return Fail(kErrNotReady);
      }
      fd = OpenJobFile();
      break;
    case OutputTarget::Device:
    case OutputTarget::Serial:
      fd = OpenDevice(route.where);
      break;
    default:
      fd = OpenRegularFile(route.where, false);
      break;
  }
  if (fd < 0) return -1;
  return Adopt(route.target, fd, route.target == OutputTarget::Spooler ? route.where : std::string());
}

int OpenAppendOutput(std::string_view path) {
  const int fd = OpenRegularFile(std::string(path), true);
  return fd < 0 ? -1 : Adopt(OutputTarget::File, fd);
}

bool WriteOutputBytes(int handle, std::string_view bytes) {
  // A program busy writing still sees the keys that come meanwhile.
  LetHardwareRun();
  Sink* o = Find(handle);
  if (o == nullptr) return false;
  o->pending.append(bytes);
  o->jobBytes += bytes.size();
  if (o->pending.size() < kBufferSize || Flush(*o)) {
    SetLastError(kErrNone);
    return true;
  }
  // Not taken, unless the host already wrote some of these very bytes: then
  // the rest stays buffered and the failure shows at the next write.
  if (o->pending.size() >= bytes.size()) {
    o->pending.resize(o->pending.size() - bytes.size());
    o->jobBytes -= bytes.size();
    return false;
  }
  return true;
}

bool FinishOutput(int handle) {
  failureText.clear();
  Sink* o = Find(handle);
  if (o == nullptr) return false;
  if (!Flush(*o)) return false;
  if (o->target == OutputTarget::Spooler && o->jobBytes > 0 && !RunSpooler(*o)) {
    SetLastError(kErrWriteFault);
    return false;
  }
  Release(*o);
  SetLastError(kErrNone);
  return true;
}

const std::string& OutputFailureText() { return failureText; }

void AbandonOutput(int handle) {
  Sink* o = Find(handle);
  if (o == nullptr) return;
  if (o->target != OutputTarget::Spooler) Flush(*o);
  Release(*o);
}

}  // namespace docview
