// The terminal's writer while the shell host relays (platform-internal).
//
// A flow that both reads the shell and writes the terminal waits for each
// in turn: while it writes, the shell's pseudo-terminal fills and the shell
// stops; while it reads, the terminal has nothing to show. Written from a
// thread of its own, the terminal takes one piece while the host reads the
// next, and a flood passes nearly as fast as the shell on the terminal
// directly. The thread only writes; the queue in front of it is bounded by
// the host, which waits (inside the video BIOS call) while it is full.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/terminal_private.h"

namespace docview {

class RelayWriter {
 public:
  // Writes what it is given to `terminal` (RelayTerminal::WriteRaw), in
  // order, until destroyed.
  explicit RelayWriter(RelayTerminal& terminal);
  // Writes what is still queued, then ends the thread.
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
  void Run();

  RelayTerminal& terminal_;
  std::mutex mu_;
  std::condition_variable work_;     // the thread waits here for bytes
  std::condition_variable written_;  // callers wait here for room
  std::string queue_;                // given, not yet taken by the thread
  size_t inFlight_ = 0;              // taken, being written
  bool threadWaits_ = false, stop_ = false;
  int callerWaits_ = 0;  // the shell host's reader and its main flow may both wait
  std::thread thread_;
};

}  // namespace docview
