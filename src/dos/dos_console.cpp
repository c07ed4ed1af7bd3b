// Console output outside the full-screen display, through DOS (function
// 40h on the standard output or error), and the console's bell.
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "dos/dos_files.h"
#include "dos/file_table.h"

namespace docview {

using namespace files;

// Console output is DOS's: function 40h on the standard output or error.
void ConsoleWrite(std::string_view text) {
  Transfer(0x40, 1, reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), int32_t(text.size()));
}

void ConsoleWriteError(std::string_view text) {
  Transfer(0x40, 2, reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), int32_t(text.size()));
}

void ConsoleBell() {
  if (::isatty(STDERR_FILENO) && ::write(STDERR_FILENO, "\a", 1) < 0) SetLastError(kErrWriteFault);
}

}  // namespace docview
