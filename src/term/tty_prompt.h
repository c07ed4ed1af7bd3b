// A question on the controlling terminal for a run whose standard output is
// not a terminal (a pipe or a file): the document password of `./doc | head`.
//
// The question goes to /dev/tty, so it reaches the user however standard
// input and output are redirected. Answers are read without echo, key by
// key through the terminal's key decoder; the terminal's modes are put back
// when the prompt is destroyed, and also when a signal ends the program
// meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace docview {

class TtyPrompt {
 public:
  // The controlling terminal, or nullptr when the process has none.
  static std::unique_ptr<TtyPrompt> Open();
  ~TtyPrompt();
  TtyPrompt(const TtyPrompt&) = delete;
  TtyPrompt& operator=(const TtyPrompt&) = delete;

  // Texts here are code page 437, shown in the locale's character set;
  // control characters (bell, line ends) go out as they are.

  // Writes `prompt` and reads one line without echo, ended by Enter: the
  // text typed (Backspace and Ctrl+U edit it; keys without a character are
  // ignored). Nothing when the user gives up (Esc, Ctrl+C, Ctrl+D) or the
  // terminal goes away.
  std::optional<std::string> ReadHiddenLine(std::string_view prompt);
  void Write(std::string_view text);

 private:
  explicit TtyPrompt(int fd, bool utf8) : fd_(fd), utf8_(utf8) {}
  bool BeQuiet();
  int fd_;
  bool utf8_;
  bool quiet_ = false;  // echo and signal keys off until the destructor
};

}  // namespace docview
