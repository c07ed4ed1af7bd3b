// Shell command lines run from the end-to-end tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace docview {

// The programs the end-to-end tests run, and the source tree.
inline const std::string kDocview = DOCVIEW_BINARY_DIR "/docview";
inline const std::string kDocbuild = DOCVIEW_BINARY_DIR "/docbuild";
inline const std::string kSource = DOCVIEW_SOURCE_DIR;
// The real programs some tests take their text from or run in a shell, by
// their paths (the test packages' own): whatever else the machine has on
// its PATH (another pager, another vi) plays no part.
inline const std::string kMan = "/usr/bin/man";
inline const std::string kLess = "/usr/bin/less";
// A vim (the test packages' vim-tiny, or the full vim), whatever `vi` on
// the PATH names; empty when there is none.
inline std::string ViProgram() {
  for (const char* vim : {"/usr/bin/vim.tiny", "/usr/bin/vim.basic"})
    if (::access(vim, X_OK) == 0) return vim;
  return "";
}

// docview, docbuild and tmux are there.
inline bool HaveTools() {
  return std::filesystem::exists(kDocview) && std::filesystem::exists(kDocbuild) &&
         std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// Whether `program` (a path) can be run.
inline bool CanRun(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

// Runs `command` with /bin/sh; its standard output. `status`, when given,
// gets the exit status (-1 when the command did not exit normally).
std::string ShellOutput(const std::string& command, int* status = nullptr);
// Everything `fd` gives until its end (a pipe from a child process).
std::string ReadToEnd(int fd);

// `text` as one word of a shell command line, in single quotes.
std::string ShellQuote(std::string_view text);

// Stops process `pid` as `kill -STOP` from elsewhere does, and then puts its
// terminal `tty` in line mode with echo, as a job-control shell does when it
// takes the terminal back; false when the process did not stop.
bool StopFromOutside(int pid, const std::string& tty);

}  // namespace docview
