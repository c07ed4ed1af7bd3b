// The real terminal's capabilities from terminfo (setupterm, tigetstr,
// tiparm) rather than full curses: video memory already is our cell grid and
// TermRenderer diffs it against what the terminal shows, so curses would
// only keep a second copy of the screen and decide on its own when and how
// to repaint it. Every capability goes out through tputs (CapBytes), so
// terminals whose entries carry padding (vt100: cup=\E[%i%p1%d;%p2%dH$<5>)
// get the delay handled, never printed.
#include <term.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "sys/term_glyphs.h"
#include "term/real_terminal.h"

namespace docview::tty {

namespace {

// A string capability tigetstr found: not null, nor its (char*)-1 for a
// name that is no string capability.
bool Found(const char* s) {
  const char* none = reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr): its marker
  return s != nullptr && s != none;
}

std::string Cap(const char* name, const char* fallback) {
  char* s = tigetstr(const_cast<char*>(name));
  if (!Found(s)) return fallback;
  return s;
}

bool HasRgb() {
  if (tigetflag(const_cast<char*>("RGB")) > 0) return true;
  if (tigetnum(const_cast<char*>("RGB")) > 0) return true;
  return Found(tigetstr(const_cast<char*>("RGB")));
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

ColourMode ChooseColour(bool terminfoLoaded) {
  if (EnvSet("NO_COLOR")) return ColourMode::Mono;
  int colours = terminfoLoaded ? tigetnum(const_cast<char*>("colors")) : 16;
  if (colours < 8) return ColourMode::Mono;
  const char* ct = std::getenv("COLORTERM");
  if ((ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0)) ||
      (terminfoLoaded && HasRgb()))
    return ColourMode::Direct;
  return colours >= 16 ? ColourMode::Ansi16 : ColourMode::Ansi8;
}

}  // namespace

// The output terminal's entry, read once a process: the look whether the
// terminal places the cursor reads it before the document is there, the
// capabilities come from it later.
bool TerminfoLoaded() {
  static const bool loaded = [] {
    int err = 0;
    return setupterm(nullptr, kOut, &err) == 0;
  }();
  return loaded;
}

bool LocaleIsUtf8() {
  static const bool utf8 = TakeLocaleCharset();
  return utf8;
}

void RealTerminal::LoadCaps() {
  caps_.utf8 = LocaleIsUtf8();
  caps_.terminalColours = terminalColoursWanted;
  const bool loaded = TerminfoLoaded();
  caps_.colour = ChooseColour(loaded);
  // An unknown terminal gets xterm's sequences, which nearly all emulators
  // understand (the defaults of TermCaps).
  if (loaded) {
    TermCaps d;
    caps_.cup = Cap("cup", d.cup.c_str());
    caps_.csr = Cap("csr", "");
    caps_.ind = Cap("ind", "\n");
    caps_.ri = Cap("ri", "");
    if (caps_.ri.empty()) caps_.csr.clear();
    caps_.clear = Cap("clear", d.clear.c_str());
    caps_.civis = Cap("civis", "");
    caps_.cnorm = Cap("cnorm", "");
    caps_.smacs = Cap("smacs", "");
    caps_.rmacs = Cap("rmacs", "");
    caps_.acsc = caps_.smacs.empty() ? "" : Cap("acsc", "");
    caps_.enacs = caps_.smacs.empty() ? "" : Cap("enacs", "");
    // Only where terminfo says so: elsewhere an erase may paint the
    // terminal's own background, so blanks keep the colour.
    caps_.bce = tigetflag(const_cast<char*>("bce")) > 0;
    caps_.el = Cap("el", "");
    caps_.ech = Cap("ech", "");
    smcup_ = CapBytes(Cap("smcup", ""));
    rmcup_ = CapBytes(Cap("rmcup", ""));
    bell_ = CapBytes(Cap("bel", "\a"));
    el_ = CapBytes(Cap("el", "\x1b[K"));
    for (size_t i = 0; i < kTerminfoKeyCount; ++i) {
      std::string bytes = Cap(kTerminfoKeys[i].capability, "");
      if (!bytes.empty()) terminfoKeys_.emplace_back(bytes, kTerminfoKeys[i].key);
    }
  } else {
    smcup_ = "\x1b[?1049h";
    rmcup_ = "\x1b[?1049l";
    bell_ = "\a";
    el_ = "\x1b[K";
  }
  if (caps_.utf8) {
    // A glyph the locale would draw in other than one column is replaced, so
    // cells never shift.
    for (int c = 0; c < 256; ++c)
      caps_.glyphUsable[size_t(c)] = wcwidth(wchar_t(Cp437ToUnicode(uint8_t(c)))) == 1;
  }
}

}  // namespace docview::tty

namespace docview {

void PrepareTerminal() {
  tty::TerminfoLoaded();
  tty::LocaleIsUtf8();
}

bool TerminalPlacesCursor() {
  if (!tty::TerminfoLoaded()) return true;  // unknown: taken for xterm
  return tty::Found(tigetstr(const_cast<char*>("cup")));
}

}  // namespace docview
