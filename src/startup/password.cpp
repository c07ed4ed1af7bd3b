// The document password: asked once per run, with three tries, before the
// document is shown, on the screen or, when the text goes to a pipe or a
// file, on the controlling terminal.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "navigation/navigation.h"
#include "startup/run_state.h"
#include "term/tty_prompt.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int kPasswordWidth = 12;
constexpr int kTries = 3;

std::string ExpectedPassword() {
  std::string t = FieldText(Trailer().password);
  for (char& c : t) c = char(uint8_t(c) ^ kPasswordScramble);
  return t;
}

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The answer as it is compared: upper case, trailing blanks removed.
std::string Answer(std::string typed) {
  const size_t last = typed.find_last_not_of(' ');
  typed.resize(last == std::string::npos ? 0 : last + 1);
  return UpperCase(std::move(typed));
}

// A refused password ends a run that showed nothing: a failure.
constexpr int kExitRefused = 1;

// The line a wrong answer gets on the terminal: the first sentence of the
// invalid-password message, since its rest speaks of the keys of the
// screen's question.
std::string WrongAnswerLine() {
  std::string text = FetchMessage(msg::InvalidPassword);
  const size_t end = text.find('.');
  if (end != std::string::npos) text.resize(end + 1);
  return text;
}

}  // namespace

// Returns once the password was given (or the document has none); otherwise
// the run ends through the exit sequence.
void AskPassword() {
  const std::string expected = ExpectedPassword();
  if (!expected.empty()) {
    for (int wrong = 0;; ++wrong) {
      PromptBox(msg::PasswordPrompt, kPasswordWidth, true);
      NavigationData& nav = Navigation();
      // The typed text is already without trailing blanks. Once compared it
      // goes from the program's memory, which a pop-up swaps out to a file.
      const bool right = UpperCase(nav.promptText) == expected;
      std::memset(nav.promptText, 0, sizeof nav.promptText);
      nav.promptValue = 0;
      if (right) break;
      if (nav.promptKey == key::Esc || wrong + 1 >= kTries) ExitViewer(kExitRefused);
      Beep();
      PromptBoxNote(FetchMessage(msg::InvalidPassword));
      if (GetKey() == key::Esc) ExitViewer(kExitRefused);
    }
    RestoreScreen();
  }
  Run().passwordAccepted = 1;
}

bool AskPasswordOnTerminal() {
  const std::string expected = ExpectedPassword();
  if (expected.empty()) return true;
  const std::unique_ptr<TtyPrompt> tty = TtyPrompt::Open();
  if (!tty) {
    ConsoleWriteError("The document has a password and there is no terminal to ask for it.\r\n");
    return false;
  }
  const std::string prompt = FetchMessage(msg::PasswordPrompt) + " ";
  for (int wrong = 0; wrong < kTries; ++wrong) {
    if (wrong > 0) tty->Write("\a" + WrongAnswerLine() + "\r\n");
    const std::optional<std::string> typed = tty->ReadHiddenLine(prompt);
    if (!typed) return false;
    if (Answer(*typed) == expected) return true;
  }
  return false;
}

}  // namespace docview
