// While it lives, this thread and what it starts run on one processor
// only, as under `taskset -c N`.
#pragma once

#include <sched.h>

namespace docview {

class OnOneProcessor {
 public:
  // `cpu` < 0: the first processor this process may use.
  explicit OnOneProcessor(bool pin, int cpu = -1) : pinned_(pin) {
    if (!pinned_ || ::sched_getaffinity(0, sizeof before_, &before_) != 0) {
      pinned_ = false;
      return;
    }
    for (int c = 0; cpu < 0 && c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before_)) cpu = c;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu < 0 ? 0 : cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
  }
  ~OnOneProcessor() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;

 private:
  bool pinned_;
  cpu_set_t before_{};
};

}  // namespace docview
