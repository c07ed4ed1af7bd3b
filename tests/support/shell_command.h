// Shell command lines run from the end-to-end tests.
#pragma once

#include <string>

namespace docview {

// Runs `command` with /bin/sh; its standard output. `status`, when given,
// gets the exit status (-1 when the command did not exit normally).
std::string ShellOutput(const std::string& command, int* status = nullptr);
// Everything `fd` gives until its end (a pipe from a child process).
std::string ReadToEnd(int fd);

}  // namespace docview
