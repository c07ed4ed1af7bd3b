// Decoding what a terminal sends into PC key codes.
//
// Covers the sequences of xterm, tmux/screen, the Linux console, rxvt and
// VTE-based terminals: CSI and SS3 forms, xterm modifier parameters (;2 shift,
// ;3 alt, ;5 ctrl ...), rxvt's $ ^ @ modifier finals, the Linux console's
// CSI [A..[E for F1-F5, ESC-prefixed or meta-bit Alt keys, and UTF-8 text.
// The result is a KeyCode as the BIOS reports it: 1..255 the character (code
// page 437), negative the scan code of a key without a character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace docview {

class KeyDecoder {
 public:
  // `utf8`: the terminal sends UTF-8 text; otherwise a byte with the top bit
  // set is a key pressed with Meta (xterm's eight-bit input).
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
  // Decodes `bytes`; a sequence cut off at the end waits for the next call.
  void Feed(std::string_view bytes, std::vector<int16_t>& out);
  // Bytes of an unfinished sequence are waiting.
  bool Pending() const { return !pending_.empty(); }
  // Only an Esc is waiting (it may start a sequence or be the Esc key).
  bool PendingIsLoneEsc() const { return pending_ == "\x1b"; }
  // No more bytes are coming soon: what waits is taken as typed.
  void Flush(std::vector<int16_t>& out);

 private:
  size_t DecodeOne(std::string_view s, bool final, std::vector<int16_t>& out) const;
  size_t DecodeCsi(std::string_view s, bool final, std::vector<int16_t>& out) const;
  size_t DecodeSs3(std::string_view s, bool final, std::vector<int16_t>& out) const;
  size_t DecodeUtf8(std::string_view s, bool final, std::vector<int16_t>& out) const;

  std::string pending_;
  bool utf8_;
};

// The KeyCode of Alt with the ASCII character `c` (letters, digits, - =), or 0.
int16_t AltKeyCode(char c);

}  // namespace docview
