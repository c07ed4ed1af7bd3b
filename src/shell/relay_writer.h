// The terminal's writer while the shell host relays.
//
// A flow that both reads the shell and writes the terminal waits for each
// in turn: while it writes, the shell's pseudo-terminal fills and the shell
// stops; while it reads, the terminal has nothing to show. Written by a
// process of its own, the terminal takes one piece while the host reads
// the next, and a flood passes nearly as fast as the shell on the terminal
// directly. A process, not a thread: the program stays single-threaded
// (and the attached viewer without the C library's thread support). The
// bytes go through a pipe (spliced on to the terminal); the writer answers
// with the count written so far, so the host knows what the terminal has
// yet to take and waits (inside the video BIOS call) while that is too much.
// A small piece (a key's echo) that finds nothing pending is written by the
// host itself, without blocking, through a description of the terminal of
// its own: the hop through the writer would add a process's wake-up to
// the echo.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace docview {

class RelayWriter {
 public:
  // Writes what it is given to descriptor `fd`, in order, until destroyed.
  // Without a writer process (it could not be started) Put writes itself.
  explicit RelayWriter(int fd);
  // Everything given is written, then the writer ends.
  ~RelayWriter();
  RelayWriter(const RelayWriter&) = delete;
  RelayWriter& operator=(const RelayWriter&) = delete;

  void Put(std::string_view bytes);
  // Bytes given but not yet written.
  size_t Pending();
  // Waits until at most `limit` bytes are pending, or `timeoutMs` has
  // passed (-1: no limit); true when they are.
  bool WaitBelow(size_t limit, int timeoutMs);
  // Waits until everything given has been written.
  void Drain() { WaitBelow(0, -1); }

 private:
  void TakeCounts();

  int fd_;
  int direct_ = -1;  // the terminal opened again, non-blocking (-1: not)
  pid_t pid_ = -1;
  int data_ = -1;    // the pipe's end the bytes go into
  int counts_ = -1;  // the pipe's end the writer's counts come from
  uint64_t sent_ = 0, written_ = 0;
};

}  // namespace docview
