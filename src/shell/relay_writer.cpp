// The relay's writer process and the pipes to and from it.
#include "shell/relay_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace docview {
namespace {

constexpr int kPipeBytes = 1 << 20;    // what the pipe to the writer holds (the host waits long before)
constexpr size_t kDirectBytes = 4096;  // a piece the host writes itself when nothing is pending

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd pfd = {fd, POLLOUT, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    if (w <= 0) return;  // gone
    p += w;
    n -= size_t(w);
  }
}

// Only the two pipes and the terminal stay open in the writer: a
// descriptor of the shell's terminal kept here would keep the shell from
// its hang-up.
void CloseAllBut(int a, int b, int c) {
  int keep[3] = {a, b, c};
  std::sort(keep, keep + 3);
  int from = 3;
  for (int k : keep) {
    if (k < from) continue;
    if (k > from) close_range(unsigned(from), unsigned(k - 1), 0);
    from = k + 1;
  }
  close_range(unsigned(from), ~0u, 0);
}

// The writer: bytes from `in` to `out` until `in` ends, the running count
// written to `counts` after each piece. A terminal that is gone gets
// nothing more, but the count goes on, so the host never waits for it.
[[noreturn]] void WriterMain(int in, int counts, int out) {
  // The terminal's hang-up and the end requests are the host's to handle;
  // the writer ends when the host closes the pipe.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  uint64_t total = 0;
  // The first count says the descriptors are closed.
  WriteAll(counts, reinterpret_cast<const char*>(&total), sizeof total);
  bool splicing = true, gone = false;
  static char buf[65536];
  for (;;) {
    ssize_t n = -1;
    if (splicing && !gone) {
      n = splice(in, nullptr, out, nullptr, kPipeBytes, SPLICE_F_MOVE);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL) {
        splicing = false;  // this terminal takes no splice: read and write
        continue;
      }
      if (n < 0) gone = true;
    }
    if (!splicing || gone) {
      n = read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 && !gone) WriteAll(out, buf, size_t(n));
    }
    if (n == 0) _exit(0);  // the host closed the pipe
    if (n < 0) continue;
    total += uint64_t(n);
    WriteAll(counts, reinterpret_cast<const char*>(&total), sizeof total);
  }
}

}  // namespace

RelayWriter::RelayWriter(int fd) : fd_(fd) {
  int data[2], counts[2];
  if (pipe2(data, O_CLOEXEC) != 0) return;
  if (pipe2(counts, O_CLOEXEC) != 0) {
    close(data[0]);
    close(data[1]);
    return;
  }
  fcntl(data[1], F_SETPIPE_SZ, kPipeBytes);
  pid_ = fork();
  if (pid_ == 0) {
    CloseAllBut(data[0], counts[1], fd);
    WriterMain(data[0], counts[1], fd);
  }
  close(data[0]);
  close(counts[1]);
  if (pid_ < 0) {
    close(data[1]);
    close(counts[0]);
    return;
  }
  data_ = data[1];
  counts_ = counts[0];
  // Opening the file again gives a description whose flags are the host's
  // alone (the terminal's own is shared with the shell it was started from).
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  direct_ = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  uint64_t ready = 0;
  ssize_t n;
  while ((n = read(counts_, &ready, sizeof ready)) < 0 && errno == EINTR) {
  }
  if (n != ssize_t(sizeof ready)) {  // the writer did not start: Put writes itself
    close(data_);
    close(counts_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  fcntl(counts_, F_SETFL, fcntl(counts_, F_GETFL) | O_NONBLOCK);
}

RelayWriter::~RelayWriter() {
  if (direct_ >= 0) close(direct_);
  if (pid_ <= 0) return;
  close(data_);  // the writer writes what it still has and ends
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  close(counts_);
}

void RelayWriter::Put(std::string_view bytes) {
  if (bytes.empty()) return;
  if (pid_ <= 0) return WriteAll(fd_, bytes.data(), bytes.size());
  // After everything given before, in order: only when nothing is pending.
  if (direct_ >= 0 && bytes.size() <= kDirectBytes && Pending() == 0) {
    ssize_t w;
    while ((w = write(direct_, bytes.data(), bytes.size())) < 0 && errno == EINTR) {
    }
    if (w > 0) bytes.remove_prefix(size_t(w));
    if (bytes.empty()) return;
  }
  WriteAll(data_, bytes.data(), bytes.size());
  sent_ += bytes.size();
}

void RelayWriter::TakeCounts() {
  uint64_t counts[512];
  ssize_t n;
  while ((n = read(counts_, counts, sizeof counts)) > 0) {
    // Counts are written whole (8 bytes, within the pipe's atomic size).
    if (n >= ssize_t(sizeof(uint64_t))) written_ = counts[size_t(n) / sizeof(uint64_t) - 1];
  }
}

size_t RelayWriter::Pending() {
  if (pid_ <= 0) return 0;
  TakeCounts();
  return size_t(sent_ - written_);
}

bool RelayWriter::WaitBelow(size_t limit, int timeoutMs) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (Pending() <= limit) return true;
    int wait = -1;
    if (timeoutMs >= 0) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long passed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (passed >= timeoutMs) return false;
      wait = int(timeoutMs - passed);
    }
    struct pollfd p = {counts_, POLLIN, 0};
    if (poll(&p, 1, wait) < 0 && errno != EINTR) return false;
  }
}

}  // namespace docview
