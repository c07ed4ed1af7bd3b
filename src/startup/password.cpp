// The document password: asked once per run, with three tries, before the
// document is shown.
#include <string>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "startup/run_state.h"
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

}  // namespace

// Returns once the password was given (or the document has none); otherwise
// the run ends through the exit sequence.
void AskPassword() {
  const std::string expected = ExpectedPassword();
  if (!expected.empty()) {
    for (int wrong = 0;; ++wrong) {
      PromptBox(60, kPasswordWidth, true);
      const NavigationData& nav = Navigation();
      // The typed text is already without trailing blanks.
      if (UpperCase(nav.promptText) == expected) break;
      if (nav.promptKey == key::Esc || wrong + 1 >= kTries) ExitViewer();
      Beep();
      PromptBoxNote(FetchMessage(61));
      if (GetKey() == key::Esc) ExitViewer();
    }
    RestoreScreen();
  }
  Run().passwordAccepted = 1;
}

}  // namespace docview
