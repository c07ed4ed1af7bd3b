// The real terminal's signals. Everything a signal handler needs to give
// the terminal back (the saved termios and the restore sequence) lives in
// plain static storage and is written with write() and tcsetattr(), both
// async-signal-safe. Wake-ups (window size change, resume after a stop, an
// end request) reach the main flow through a self-pipe that the waits poll
// together with the keyboard (term_wait.cpp).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/work_apart.h"
#include "term/real_terminal.h"

namespace docview::tty {

int kIn = STDIN_FILENO;
struct termios savedTermios;
struct termios rawTermios;
volatile sig_atomic_t haveTermios = 0;
volatile sig_atomic_t entered = 0;
char restoreSeq[kRestoreSeqSize];
volatile sig_atomic_t restoreLen = 0;
int wakePipe[2] = {-1, -1};
volatile sig_atomic_t endSignal = 0;

namespace {

// Every signal whose default action ends the process gives the terminal
// back first, then ends it as the signal would have: these, and the
// real-time signals (SIGRTMIN to SIGRTMAX, not constants).
constexpr int kFatalSignals[] = {
    SIGINT,    SIGQUIT, SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP,   SIGSYS,
    SIGIO,     SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The terminal hanging up and a request to stop: the program is asked to
// end, and saves and ends from its main flow. More of them change nothing
// (a hang-up often comes with a SIGTERM, or twice), so the save is not cut
// short; SIGKILL stays for a program that does not end.
constexpr int kEndSignals[] = {SIGHUP, SIGTERM};
struct sigaction oldActions[NSIG];  // what each signal we catch did before, by number

void OnFatal(int sig) {
  RestoreTerminalNow();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once the handler returns
}

void OnEnd(int sig) {
  if (endSignal == 0) endSignal = sig;
  Wake('E');
}

// A signal the parent ignores stays ignored (nohup ignores SIGHUP), except
// the faults, which cannot be ignored meaningfully, and the resize and job
// control signals, which the terminal needs.
bool KeepsIgnored(int sig) {
  for (int taken : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGWINCH, SIGCONT, SIGTSTP})
    if (sig == taken) return false;
  return true;
}

// One call a signal, the old action coming out as the new goes in; one the
// parent ignored is put back. The caller holds all signals meanwhile
// (HoldingSignals), and a held signal whose action goes back to ignored is
// dropped, so none that the parent ignored is ever taken.
void Catch(int sig, void (*handler)(int), int flags) {
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  struct sigaction before;
  sigaction(sig, &sa, &before);
  // Still ours from a run that ended on request (Close keeps it then):
  // what the signal did before that run stays the action to give back.
  if (before.sa_handler != handler) oldActions[sig] = before;
  const struct sigaction& old = oldActions[sig];
  if (old.sa_handler == SIG_IGN && KeepsIgnored(sig)) sigaction(sig, &old, nullptr);
}

// All signals held for one scope (those that cannot be held aside).
class HoldingSignals {
 public:
  HoldingSignals() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~HoldingSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HoldingSignals(const HoldingSignals&) = delete;
  HoldingSignals& operator=(const HoldingSignals&) = delete;

 private:
  sigset_t before_;
};

void OnWinch(int) { Wake('W'); }

void OnCont(int) { Wake('C'); }

void OnTstp(int) {
  // Stop like any full-screen program: terminal back first, then stop for
  // real; the main flow re-enters when woken after SIGCONT.
  RestoreTerminalNow();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  StopHelpersNow();  // a search's helpers stop with the viewer
  raise(SIGTSTP);
  ContinueHelpersNow();
  sigaction(SIGTSTP, &mine, nullptr);
  Wake('C');
}

void AtExitRestore() { RestoreTerminalNow(); }

}  // namespace

void WriteAllRaw(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd pfd = {fd, POLLOUT, 0};
        poll(&pfd, 1, 100);
        continue;
      }
      return;  // the terminal is gone
    }
    p += w;
    n -= size_t(w);
  }
}

void RestoreTerminalNow() {
  if (!entered) return;
  entered = 0;
  WriteAllRaw(kOut, restoreSeq, size_t(restoreLen));
  if (haveTermios) tcsetattr(kIn, TCSADRAIN, &savedTermios);
}

void Wake(char why) {
  int saved = errno;
  if (wakePipe[1] >= 0) (void)!write(wakePipe[1], &why, 1);
  errno = saved;
}

bool OpenWakePipe() {
  if (pipe(wakePipe) != 0) return false;
  for (int fd : wakePipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

void CloseWakePipe() {
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void CatchSignals() {
  // A stack overflow leaves no stack for the handler: give it one of its own.
  static char altStack[64 * 1024];
  stack_t ss = {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  endSignal = 0;
  {
    HoldingSignals held;
    for (int sig : kFatalSignals) Catch(sig, OnFatal, SA_RESETHAND | SA_ONSTACK);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Catch(sig, OnFatal, SA_RESETHAND | SA_ONSTACK);
    // No SA_RESTART: a resize or an end request must wake poll().
    for (int sig : kEndSignals) Catch(sig, OnEnd, SA_ONSTACK);
    Catch(SIGWINCH, OnWinch, 0);
    Catch(SIGCONT, OnCont, 0);
    Catch(SIGTSTP, OnTstp, 0);
  }
  static bool atExitDone = false;
  if (!atExitDone) std::atexit(AtExitRestore);
  atExitDone = true;
}

void ReleaseSignals() {
  for (int sig : kFatalSignals) sigaction(sig, &oldActions[sig], nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &oldActions[sig], nullptr);
  // A program ending on request keeps taking the end signals until it is
  // gone: one more (a SIGTERM on the heels of a hang-up) would otherwise
  // kill it after its save, with that signal's status instead of its own.
  if (endSignal == 0)
    for (int sig : kEndSignals) sigaction(sig, &oldActions[sig], nullptr);
  for (int sig : {SIGWINCH, SIGCONT, SIGTSTP}) sigaction(sig, &oldActions[sig], nullptr);
}

void CatchChildSignal() {
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = [](int) { Wake('X'); };
  sa.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, &oldActions[SIGCHLD]);
}

void ReleaseChildSignal() { sigaction(SIGCHLD, &oldActions[SIGCHLD], nullptr); }

void EndBySignal(int sig) {
  RestoreTerminalNow();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace docview::tty

namespace docview {

void GiveTerminalBackNow() { tty::RestoreTerminalNow(); }

}  // namespace docview
