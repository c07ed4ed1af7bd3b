/*
 * Runs shell lines and collects their output, reads descriptors to their end, and stops a process
 * from outside. The stop sends the signal, polls the process's state until it shows as stopped,
 * and then resets the terminal, with ShellQuote keeping its path one word.
 */
#include "support/shell_command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace docview {

std::string ShellOutput(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadToEnd(int fd) {
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

namespace {

// The state letter of /proc/PID/stat ('T' stopped), or 0.
char ProcessState(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  // The program name before the state stands in parentheses and may hold one itself, so the last
  // one counts.
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : 0;
}

}  // namespace

bool StopFromOutside(int pid, const std::string& tty) {
  if (kill(pid, SIGSTOP) != 0) return false;
  for (int waited = 0; waited < 5000 && ProcessState(pid) != 'T' && ProcessState(pid) != 't'; waited += 10)
    usleep(10000);
  if (ProcessState(pid) != 'T' && ProcessState(pid) != 't') return false;
  return std::system(("stty -F " + ShellQuote(tty) + " sane").c_str()) == 0;
}

}  // namespace docview
