// The relay's writer thread and the bounded queue in front of it.
#include "platform/relay_writer.h"

#include <pthread.h>

#include <chrono>
#include <csignal>

namespace docview {

RelayWriter::RelayWriter(RelayTerminal& terminal) : terminal_(terminal) {
  // Signals stay the main flow's: its handlers and its waits expect them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

RelayWriter::~RelayWriter() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void RelayWriter::Put(std::string_view bytes) {
  if (bytes.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.append(bytes);
    wake = threadWaits_;
  }
  if (wake) work_.notify_one();
}

size_t RelayWriter::Pending() {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size() + inFlight_;
}

bool RelayWriter::WaitBelow(size_t limit, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  const auto below = [&] { return queue_.size() + inFlight_ <= limit; };
  ++callerWaits_;
  bool ok = true;
  if (timeoutMs < 0) written_.wait(lock, below);
  else ok = written_.wait_for(lock, std::chrono::milliseconds(timeoutMs), below);
  --callerWaits_;
  return ok;
}

void RelayWriter::Run() {
  std::string taken;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      inFlight_ = 0;
      if (callerWaits_ > 0) written_.notify_all();
      threadWaits_ = true;
      work_.wait(lock, [&] { return !queue_.empty() || stop_; });
      threadWaits_ = false;
      if (queue_.empty()) return;  // stopped, all written
      taken.clear();
      taken.swap(queue_);  // both buffers keep their capacity
      inFlight_ = taken.size();
    }
    terminal_.WriteRaw(taken);
  }
}

}  // namespace docview
