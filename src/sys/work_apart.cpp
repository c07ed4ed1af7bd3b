// Helpers as forked copies of the process, a shared anonymous mapping, and
// futexes on its words (not private ones: the waiters are in different
// processes).
#include "sys/work_apart.h"

#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace docview {

static_assert(std::atomic<int32_t>::is_always_lock_free, "a shared word must be a plain word");

int ProcessorCount() {
  // The processors this process is given (taskset, a container's share),
  // else those the system has on line.
  cpu_set_t given;
  if (::sched_getaffinity(0, sizeof given, &given) == 0 && CPU_COUNT(&given) > 0) return CPU_COUNT(&given);
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : n > INT_MAX ? INT_MAX : int(n);
}

void* MapSharedBlock(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void UnmapSharedBlock(void* block, size_t bytes) {
  if (block != nullptr) ::munmap(block, bytes);
}

namespace {

// The helpers not yet reaped, for the stop signal's handler (0: none). An
// entry goes before its helper is reaped, so that a process id that came
// round again is never signalled.
volatile sig_atomic_t working[kMaxHelpers];

void Forget(pid_t id) {
  for (auto& w : working)
    if (w == id) w = 0;
}

// The stop signal held while a helper is reaped and forgotten.
class HoldingStop {
 public:
  HoldingStop() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &stop, &before_);
  }
  ~HoldingStop() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HoldingStop(const HoldingStop&) = delete;
  HoldingStop& operator=(const HoldingStop&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

void StopHelpersNow() {
  for (const auto& w : working)
    if (w > 0) ::kill(pid_t(w), SIGSTOP);
}

void ContinueHelpersNow() {
  for (const auto& w : working)
    if (w > 0) ::kill(pid_t(w), SIGCONT);
}

int StartHelpers(Helpers& helpers, int count, void (*body)(int, void*), void* arg) {
  helpers.count = 0;
  if (count > kMaxHelpers) count = kMaxHelpers;
  // Signals stay blocked in the helpers from their first instruction: a
  // handler of this process (the terminal's) must never run in a copy.
  sigset_t all, kept;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &kept);
  const pid_t parent = ::getpid();
  for (int i = 0; i < count; ++i) {
    const pid_t id = ::fork();
    if (id == 0) {
      // Ends with this process, even when it is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() == parent) {
        try {
          body(i, arg);
        } catch (...) {
          ::_exit(1);
        }
      }
      ::_exit(0);  // nothing of this process's own ending runs in a copy
    }
    if (id < 0) break;
    helpers.id[helpers.count++] = id;
    for (auto& w : working) {
      if (w == 0) {
        w = id;
        break;
      }
    }
  }
  ::sigprocmask(SIG_SETMASK, &kept, nullptr);
  return helpers.count;
}

void WaitForHelpers(Helpers& helpers) {
  for (int i = 0; i < helpers.count; ++i) {
    if (helpers.id[i] <= 0) continue;
    // A helper stopped with this process meanwhile must go on to end.
    ::kill(helpers.id[i], SIGCONT);
    siginfo_t info;
    while (::waitid(P_PID, id_t(helpers.id[i]), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    HoldingStop held;
    Forget(helpers.id[i]);
    while (::waitpid(helpers.id[i], nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  helpers.count = 0;
}

bool HelpersAlive(Helpers& helpers) {
  bool alive = true;
  for (int i = 0; i < helpers.count; ++i) {
    if (helpers.id[i] <= 0) {
      alive = false;
    } else {
      HoldingStop held;
      if (::waitpid(helpers.id[i], nullptr, WNOHANG) == helpers.id[i]) {
        Forget(helpers.id[i]);
        helpers.id[i] = 0;  // ended and reaped
        alive = false;
      }
    }
  }
  return alive;
}

namespace {

long Futex(const std::atomic<int32_t>& word, int op, int32_t value, const timespec* timeout = nullptr) {
  // The word is the atomic's only member.
  return ::syscall(SYS_futex, reinterpret_cast<const int32_t*>(&word), op, value, timeout, nullptr, 0);
}

}  // namespace

bool WaitOnWord(const std::atomic<int32_t>& word, int32_t seen) {
  if (word.load() != seen) return true;
  const int e = errno;  // a wait that ends early is no failure
  const timespec aWhile = {0, 10'000'000};
  Futex(word, FUTEX_WAIT, seen, &aWhile);
  errno = e;
  return word.load() != seen;
}

void WakeWord(const std::atomic<int32_t>& word) {
  const int e = errno;
  Futex(word, FUTEX_WAKE, INT_MAX);
  errno = e;
}

}  // namespace docview
