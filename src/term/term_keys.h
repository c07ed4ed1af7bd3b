// Decoding what a terminal sends into PC key codes.
//
// Covers the sequences of xterm, tmux/screen, the Linux console, rxvt and
// VTE-based terminals: CSI and SS3 forms, xterm modifier parameters (;2 shift,
// ;3 alt, ;5 ctrl ...), rxvt's $ ^ @ modifier finals, the Linux console's
// CSI [A..[E for F1-F5, ESC-prefixed or meta-bit Alt keys (an ESC before a
// whole sequence too), the CSI u form (kitty, foot, xterm's formatOtherKeys)
// and xterm's modifyOtherKeys form (CSI 27 ; modifiers ; code ~) of keys with
// modifiers, and UTF-8 text.
// The result is a KeyCode as the BIOS reports it: 1..255 the character (code
// page 437), negative the scan code of a key without a character, with the
// shift keys the sequence says were held. The terminal's own terminfo entry
// adds its key sequences (kf1, kcuu1, khome ...), which win where they differ.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace docview {

// One key press. `shifts` holds the shift-state bits (0040:0017: 1 right
// shift, 2 left shift, 4 Ctrl, 8 Alt) the terminal reported beyond what the
// KeyCode implies: the BIOS reports Ctrl+Alt+D as Alt+D, but a hot key
// handler must see Ctrl held as well.
//
// `also`, when nonzero, is another shift state the same bytes stand for in
// other terminals, which cannot say it: most send Ctrl+Alt+Backspace as
// Alt+Backspace (ESC DEL or ESC BS) and Ctrl+Alt+Tab as Alt+Tab or
// Alt+Shift+Tab. A hot key is looked for under both.
struct TermKey {
  int16_t code = 0;
  uint8_t shifts = 0;
  uint8_t also = 0;
  TermKey(int16_t c = 0, uint8_t s = 0, uint8_t a = 0)
      : code(c), shifts(s), also(a) {}  // NOLINT: a bare code is a key
  bool operator==(const TermKey&) const = default;
};

class KeyDecoder {
 public:
  // `utf8`: the terminal sends UTF-8 text; otherwise a byte with the top bit
  // set is a key pressed with Meta (xterm's eight-bit input).
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
  // A sequence the terminal sends for `key` (from its terminfo entry). Only
  // sequences of two bytes or more that start with ESC are taken: a single
  // control character keeps its meaning as Ctrl and a letter.
  void AddSequence(std::string_view bytes, TermKey key);
  // Decodes `bytes`; a sequence cut off at the end waits for the next call.
  // With `steps`, each stretch of bytes taken as one piece is listed with
  // the number of keys it made (0 for bytes that make none), so that what
  // the terminal sent can be passed on byte for byte.
  struct Step {
    std::string bytes;
    size_t keys = 0;
  };
  void Feed(std::string_view bytes, std::vector<TermKey>& out, std::vector<Step>* steps = nullptr);
  // Bytes of an unfinished sequence are waiting.
  bool Pending() const { return !pending_.empty(); }
  // Only an Esc is waiting (it may start a sequence or be the Esc key).
  bool PendingIsLoneEsc() const { return pending_ == "\x1b"; }
  // No more bytes are coming soon: what waits is taken as typed.
  void Flush(std::vector<TermKey>& out, std::vector<Step>* steps = nullptr);

 private:
  size_t DecodeOne(std::string_view s, bool final, std::vector<TermKey>& out) const;
  // Decodes from `pending_` at `pos`, noting the step; the bytes taken (0: wait).
  size_t DecodeStep(size_t pos, bool final, std::vector<TermKey>& out, std::vector<Step>* steps) const;
  size_t DecodeListed(std::string_view s, bool final, std::vector<TermKey>& out) const;
  size_t DecodeCsi(std::string_view s, bool final, std::vector<TermKey>& out) const;
  size_t DecodeSs3(std::string_view s, bool final, std::vector<TermKey>& out) const;
  size_t DecodeUtf8(std::string_view s, bool final, std::vector<TermKey>& out) const;

  struct Listed {
    std::string bytes;
    TermKey key;
  };
  std::vector<Listed> listed_;
  std::string pending_;
  bool utf8_;
};

// The terminfo key capabilities the decoder takes, with the key each means.
struct TerminfoKey {
  const char* capability;
  TermKey key;
};
extern const TerminfoKey kTerminfoKeys[];
extern const size_t kTerminfoKeyCount;

// The KeyCode of Alt with the ASCII character `c` (letters, digits, - =), or 0.
int16_t AltKeyCode(char c);

}  // namespace docview
