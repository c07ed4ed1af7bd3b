// The shell host's pseudo-terminal: the shell started in it as the leader
// of its own session, its output read, what is typed for it written, and
// its end (or its hang-up) seen.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/shell_host_private.h"

namespace docview {

bool ShellHost::Spawn() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  const char* slaveName = ptsname(master_);
  if (slaveName == nullptr) return false;
  const std::string slave = slaveName;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  struct winsize ws = {};
  ws.ws_row = uint16_t(t_.Rows());
  ws.ws_col = uint16_t(t_.Columns());
  const char* shellVar = std::getenv("SHELL");
  const std::string shell = shellVar != nullptr && *shellVar != '\0' ? shellVar : "/bin/sh";
  const std::string name = shell.substr(shell.rfind('/') + 1);
  const struct termios* found = t_.FoundSettings();
  const std::string channel = channel_ != nullptr ? channel_->Name() : "";
  child_ = fork();
  if (child_ < 0) return false;
  if (child_ == 0) {
    setsid();
    const int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(127);
    ioctl(fd, TIOCSCTTY, 0);
    if (found != nullptr) tcsetattr(fd, TCSANOW, found);
    ioctl(fd, TIOCSWINSZ, &ws);
    for (int i = 0; i < 3; ++i) dup2(fd, i);
    if (fd > 2) close(fd);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGCHLD, SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM, SIGWINCH})
      signal(sig, SIG_DFL);
    if (!channel.empty()) setenv(kHostChannelVariable, channel.c_str(), 1);
    execl(shell.c_str(), name.c_str(), static_cast<char*>(nullptr));
    // Why the shell did not come, on its terminal, in parts: nothing is built after the fork.
    const char* why = strerror(errno);
    for (const char* part : {"Cannot run the shell ", shell.c_str(), ": ", why, "\r\n"})
      (void)!write(2, part, std::strlen(part));
    _exit(127);
  }
  return true;
}

void ShellHost::ChildChanged() {
  int st = 0;
  if (!childDone_ && child_ > 0 && waitpid(child_, &st, WNOHANG) == child_) {
    childDone_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 1;
  }
}

int ShellHost::Watch(struct pollfd* fds) const {
  fds[0] = {masterGone_ ? -1 : master_, short(POLLIN | (toShell_.empty() ? 0 : POLLOUT)), 0};
  // Programs in the shell are answered between pop-ups.
  if (channel_ == nullptr || !t_.Relaying() || writing_) return 1;
  fds[1] = {channel_->Descriptor(), POLLIN, 0};
  return 2;
}

void ShellHost::Ready(const struct pollfd* fds, int count) {
  if (fds[0].revents & POLLOUT) FlushToShell();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadShell();
  if (count > 1 && (fds[1].revents & POLLIN) && channel_ != nullptr && answer_ != nullptr) {
    // What the request writes on the console is the asking program's.
    std::string console;
    t_.CaptureConsole(&console);
    channel_->Serve(answer_, console);
    t_.CaptureConsole(nullptr);
  }
}

void ShellHost::ReadShell() {
  if (writing_ || masterGone_) return;  // inside the relay's own write
  // What is there, up to a buffer full, goes to the writer at once: the
  // terminal takes it while the next is read.
  static char buf[kReadBytes];
  size_t got = 0;
  ssize_t n = 0;
  while (got + kReadPiece <= sizeof buf && (n = read(master_, buf + got, kReadPiece)) > 0) got += size_t(n);
  if (got > 0) {
    const std::string_view bytes(buf, got);
    Feed(bytes);
    if (t_.Relaying()) Relay(bytes);
  }
  if (got == 0 && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
    masterGone_ = true;  // no process has the shell's terminal open any more
    ChildChanged();
  }
}

void ShellHost::FlushToShell() {
  while (!toShell_.empty() && !masterGone_) {
    const ssize_t w = write(master_, toShell_.data(), toShell_.size());
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN) toShell_.clear();  // nobody reads it any more
      return;
    }
    toShell_.erase(0, size_t(w));
  }
}

void ShellHost::HangUp() {
  if (child_ <= 0 || childDone_) return;
  kill(child_, SIGHUP);
  if (master_ >= 0) close(master_);
  master_ = -1;
  masterGone_ = true;
  for (int waited = 0; waited < kHangUpWaitMs && !childDone_; waited += 10) {
    usleep(10000);
    ChildChanged();
  }
  if (!childDone_) {
    kill(child_, SIGKILL);
    int st = 0;
    waitpid(child_, &st, 0);
    childDone_ = true;
    status_ = 128 + SIGKILL;
  }
}

}  // namespace docview
