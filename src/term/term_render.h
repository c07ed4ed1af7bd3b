// Turning frames of the text screen into terminal output.
//
// A TermFrame is what the virtual PC's video memory shows: rows of 80 cells
// (character | attribute << 8) and the cursor. TermRenderer remembers what
// the terminal shows and appends to a byte string only what turns that into
// the next frame: changed cells, and a region whose rows all moved up or down
// as a terminal scroll. It needs no terminal: the capabilities are data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace docview {

constexpr int kTermColumns = 80;
constexpr int kTermMaxRows = 50;

struct TermFrame {
  int rows = 25;
  std::array<uint16_t, kTermMaxRows * kTermColumns> cells{};
  int cursorRow = 0, cursorColumn = 0;  // 0-based
  bool cursorVisible = true;
  uint16_t& At(int row, int column) { return cells[size_t(row * kTermColumns + column)]; }
  uint16_t At(int row, int column) const { return cells[size_t(row * kTermColumns + column)]; }
};

enum class ColourMode : uint8_t {
  Direct,  // 24-bit colour: the exact VGA palette
  Ansi16,  // 16 ANSI colours, bright ones as 90-97 / 100-107
  Ansi8,   // 8 ANSI colours, bright foreground as bold
  Mono,    // no colour: attributes as a monochrome display shows them
};

// What the terminal can do, from terminfo (or xterm's values by default).
// Strings are terminfo's as they stand, padding ($<5>) included; parameterised
// ones are formats, expanded with tiparm. They reach the terminal only through
// CapBytes.
struct TermCaps {
  ColourMode colour = ColourMode::Ansi16;
  bool utf8 = true;  // the locale's character set is UTF-8
  // Attribute 07h and its bold and underline (0Fh, 0Bh, 0Eh, the colours the
  // builder gives man's emphasis) in the terminal's own colours, bold and
  // underline drawn as such: a pager's text.
  bool terminalColours = false;
  int termRows = 25, termColumns = 80;  // size of the terminal
  std::string cup = "\x1b[%i%p1%d;%p2%dH";
  std::string csr = "\x1b[%i%p1%d;%p2%dr";  // empty: no scroll regions
  std::string ind = "\n";
  std::string ri = "\x1bM";
  std::string clear = "\x1b[H\x1b[2J";
  std::string civis = "\x1b[?25l";
  std::string cnorm = "\x1b[?25h";
  std::string smacs = "\x1b(0";
  std::string rmacs = "\x1b(B";
  std::string enacs;  // designates the line-drawing set where smacs needs it (vt100: SO selects G1)
  std::string acsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  // Erasing paints the current background (terminfo's bce): a row's trailing
  // blanks are then erased instead of sent, with el (clear to the end of
  // the row) on a terminal 80 columns wide, else with ech (erase n cells),
  // which leaves what lies right of the frame alone.
  bool bce = false;
  std::string el = "\x1b[K";
  std::string ech = "\x1b[%p1%dX";  // empty: none
  // Glyphs the locale cannot show one column wide fall back to ASCII.
  std::array<bool, 256> glyphUsable = AllUsable();

  static std::array<bool, 256> AllUsable() {
    std::array<bool, 256> a{};
    a.fill(true);
    return a;
  }
};

// What the terminal is sent for a capability: the string with its padding
// (delays such as $<5> or $<2*/>) done by terminfo's tputs, so that a delay
// never shows as text. `affected` is the number of lines the operation
// touches, for padding given per line.
std::string CapBytes(std::string_view cap, int affected = 1);
// A parameterised capability: expanded with tiparm (a, b), then as above.
std::string CapBytes(const std::string& format, int a, int b);

// The terminal's character for each VT100 line-drawing letter (its acsc
// capability), 0 for the letters it has none for, and for all of them
// without a way into the line-drawing set (smacs).
std::array<char, 128> AcsMapOf(const TermCaps& caps);

// The VGA palette the 16 PC colours are shown in under direct colour.
struct Rgb {
  uint8_t r, g, b;
};
Rgb VgaColour(int index);
// PC colour index (0 black, 1 blue, ... 6 brown, 14 yellow) to ANSI colour
// number (0 black, 1 red, ... 4 blue); bit 3 is kept as the bright bit.
int PcToAnsi(int pc);
int AnsiToPc(int ansi);

class TermRenderer {
 public:
  explicit TermRenderer(const TermCaps& caps);
  const TermCaps& Caps() const { return caps_; }
  // The terminal's contents are unknown (start, resize, resume): the next
  // frame clears the terminal and repaints everything.
  void Invalidate();
  // The cells of a frame of `rows` rows are unknown but what lies around
  // them is someone else's to keep (and drawn, in the ordinary character
  // set): the next frame rewrites every cell without clearing.
  void Forget(int rows);
  // The terminal shows a frame of `rows` rows as this renderer drew it.
  bool Knows(int rows) const { return valid_ && shownRows_ == rows; }
  // The terminal shows `frame` already (a screen drawn by someone else that
  // video memory was filled from): the next frame sends only what differs,
  // and nothing outside the frame's cells is touched (on a terminal wider
  // than the frame, rows are not scrolled). Pen, cursor and character set
  // are taken as unknown.
  void Assume(const TermFrame& frame);
  // Appends the bytes that make the terminal show `frame`.
  void Render(const TermFrame& frame, std::string& out);
  // The SGR sequence the renderer sends for attribute `attr`.
  const std::string& SgrFor(uint8_t attr) const { return sgr_[attr]; }

 private:
  void BuildSgr();
  void Scroll(const TermFrame& frame, std::string& out);
  void DrawRow(const TermFrame& frame, int row, std::string& out);
  int EraseFrom(const uint16_t* cells) const;
  void EraseToEnd(uint16_t cell, int column, std::string& out);
  void PutCell(uint16_t cell, std::string& out);
  void MoveTo(int row, int column, std::string& out);
  void SetPen(uint8_t attr, std::string& out);
  void ResetPen(std::string& out);
  bool Hidden(uint8_t attr) const;

  TermCaps caps_;
  // The fixed capabilities as they are sent (CapBytes).
  struct Sent {
    std::string ind, ri, clear, civis, cnorm, smacs, rmacs, enacs, el;
  } sent_;
  std::array<std::string, 256> sgr_;
  std::array<uint8_t, 256> sgrClass_{};  // attributes that look alike share a class
  std::array<bool, 256> erasable_{};     // an erase in the pen looks like blanks in it
  std::array<char, 128> acsMap_{};       // VT100 letter -> the terminal's character

  // What the terminal shows.
  std::array<uint16_t, kTermMaxRows * kTermColumns> shown_{};
  std::array<bool, kTermMaxRows> rowKnown_{};
  int shownRows_ = 0;
  bool valid_ = false;
  bool othersAround_ = false;  // what lies outside the frame is not blank but someone else's
  int penClass_ = -1;          // -1: unknown
  bool acsOn_ = false;
  int row_ = -1, column_ = -1;  // terminal cursor; -1 unknown
  int cursorShown_ = -1;        // -1 unknown
};

}  // namespace docview
