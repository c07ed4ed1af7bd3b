// The shell's colours: libvterm's to the PC's 16, and back out as SGR.
#include "shell/shell_colours.h"

#include "term/term_render.h"

namespace docview {

namespace {

// Turns libvterm colours into a PC colour index or into SGR text. PcColour settles default and
// low-numbered colours directly and leaves the rest to a nearest match by squared RGB distance.
// SgrOf starts from a reset, then AppendColour adds each colour that is not the default.
int NearestPc(uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    const Rgb c = VgaColour(i);
    const long dr = long(c.r) - r, dg = long(c.g) - g, db = long(c.b) - b;
    const long d = dr * dr + dg * dg + db * db;
    // The first colour is taken because the distance is still -1; on a tie the lower index stays.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void AppendColour(std::string& sgr, const VTermColor& c, bool foreground) {
  // A default colour needs no code: the leading 0 in SgrOf has already restored it.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return;
  const int base = foreground ? 30 : 40;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    const int i = c.indexed.idx;
    // Foreground 3 gives 33, foreground 9 gives 30 + 60 + 9 - 8 = 91, background 200 gives
    // 48;5;200.
    if (i < 8)
      sgr += ";" + std::to_string(base + i);
    else if (i < 16)
      sgr += ";" + std::to_string(base + 60 + i - 8);
    else
      sgr += ";" + std::to_string(base + 8) + ";5;" + std::to_string(i);
  } else {
    sgr += ";" + std::to_string(base + 8) + ";2;" + std::to_string(c.rgb.red) + ";" +
           std::to_string(c.rgb.green) + ";" + std::to_string(c.rgb.blue);
  }
}

}  // namespace

// A libvterm colour as one of the 16 PC colours; `fallback` for the default.
int PcColour(const VTermScreen* screen, VTermColor c, int fallback, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return AnsiToPc(c.indexed.idx);
  // Palette entries from 16 up become RGB in place, so c.rgb can be read below; only this by-value
  // copy changes.
  vterm_screen_convert_color_to_rgb(screen, &c);
  return NearestPc(c.rgb.red, c.rgb.green, c.rgb.blue);
}

// The SGR sequence that sets exactly these attributes and colours.
std::string SgrOf(const VTermScreenCellAttrs& a, const VTermColor& fg, const VTermColor& bg) {
  std::string sgr = "\x1b[0";
  if (a.bold) sgr += ";1";
  if (a.italic) sgr += ";3";
  if (a.underline == VTERM_UNDERLINE_DOUBLE)
    sgr += ";21";
  else if (a.underline)
    sgr += ";4";
  if (a.blink) sgr += ";5";
  if (a.reverse) sgr += ";7";
  if (a.strike) sgr += ";9";
  AppendColour(sgr, fg, true);
  AppendColour(sgr, bg, false);
  return sgr + "m";
}

}  // namespace docview
