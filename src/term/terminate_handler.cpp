// The attached viewer's last word on an exception nothing caught. Defining
// libstdc++'s verbose handler here keeps its own out of the static program,
// and with it the demangler it prints the exception's type with (about
// 50 KB). The line still says what went wrong, written once the terminal
// is given back so that it stays on the screen.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "term/terminal.h"

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  docview::GiveTerminalBackNow();
  auto say = [](const char* s) { (void)!::write(STDERR_FILENO, s, std::strlen(s)); };
  say("docview: ended by an unexpected error");
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      say(": ");
      say(x.what());
    } catch (...) {
    }
  }
  say("\n");
  std::abort();
}

}  // namespace __gnu_cxx
