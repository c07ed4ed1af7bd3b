// Text as it leaves the viewer: a Linux text file holds the characters the
// screen shows, in the locale's encoding, with LF line ends; a serial
// printer takes DOS's bytes (code page 437, CR LF), as it always did.
#include <langinfo.h>

#include <cstring>

#include "dos/print_device.h"
#include "output/output.h"
#include "sys/term_glyphs.h"

namespace docview {

namespace {

// The locale the terminal took at start-up (LC_CTYPE): the screen shows
// UTF-8 there, and ASCII look-alikes in any other.
bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

TextForm TextFormFor(std::string_view device) {
  return RouteOutputName(device).target == OutputTarget::Serial ? TextForm::Dos : TextForm::Host;
}

std::string_view LineEnd(TextForm form) { return form == TextForm::Dos ? "\r\n" : "\n"; }

void AppendHostText(std::string& out, std::string_view cp437) {
  const bool utf8 = LocaleIsUtf8();
  for (char c : cp437) {
    const auto u = uint8_t(c);
    // Printable ASCII is itself in code page 437; the rest as it is drawn.
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else if (utf8) {
      AppendUtf8(out, Cp437ToUnicode(u));
    } else {
      out += Cp437ToAscii(u);
    }
  }
}

}  // namespace docview
