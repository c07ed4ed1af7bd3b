// The shell's output on its way into libvterm's copy of the shell's screen.
//
// Lines of plain text that scroll off the whole screen leave nothing on it:
// libvterm is spared all but the last rows + 1 of a run of them (a flood,
// `cat` of a large file), which is where its time goes (every line feed
// moves its whole screen). Only where that is exact: the run starts at a
// line start with the parser in its ground state and the cursor at the
// start of the bottom row of a screen that scrolls whole (no region, no
// side margins); each line ends with CR LF and holds only what prints or
// moves the cursor within it (text, in UTF-8 or 8-bit as libvterm is set,
// TAB, BS), so that it changes nothing that outlasts it; how wide it is
// does not matter. The run's last lines wait until the run ends or the
// screen is looked at (CatchUp), so a flood that comes in many small reads
// is spared as much as one that comes at once.
#pragma once

#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace docview {

// What libvterm keeps to itself, read from the shell's output as it passes
// the same way its parser reads it: the scroll region (CSI top ; bottom r,
// reset by ESC c and CSI ! p), whether left and right margins were ever
// enabled (CSI ? 69 h), and whether the parser is in its ground state, not
// inside an escape sequence or a control string. Outside UTF-8 libvterm
// takes bytes 80h..9Fh as the C1 controls (9Bh is CSI): so does the scanner.
class StreamScanner {
 public:
  explicit StreamScanner(bool eightBit = false) : eightBit_(eightBit) {}
  void Feed(std::string_view bytes);
  bool Ground() const { return state_ == State::Ground && !unsure_; }
  // The first switch between the normal and the alternate screen (CSI ?
  // 1047 or 1049 h or l, the ones libvterm knows) in `bytes`, which follow
  // what was fed: the offset of its final byte, which the parser acts on
  // (npos: none), and whether it is to the alternate screen.
  size_t FindScreenSwitch(std::string_view bytes, bool* toAlternate) const;
  int top = 0, bottom = -1;  // 0-based; bottom -1 = the last row
  bool sideMargins = false;

 private:
  enum class State : uint8_t { Ground, Esc, EscIntermediate, Csi, String, StringEsc };
  void Step(uint8_t b);
  void Reset();
  void Final(char f);
  bool eightBit_;
  State state_ = State::Ground;
  bool unsure_ = false;
  int switchTo_ = 0;  // set by a screen switch, in FindScreenSwitch's copy
  // The parameters of the sequence under way (the first kParams bytes),
  // ended by a NUL: the scanner copies as plain bytes.
  static constexpr uint8_t kParams = 32;
  char params_[kParams + 1] = {};
  uint8_t length_ = 0;
};

// Feeds libvterm `vt` (its size is read at each run's start).
class ShellFeed {
 public:
  ShellFeed(VTerm* vt, bool utf8) : vt_(vt), state_(vterm_obtain_state(vt)), utf8_(utf8), stream_(!utf8) {}
  void Feed(std::string_view bytes);
  // libvterm has everything fed: before its screen, cursor or size is used.
  void CatchUp();
  const StreamScanner& Stream() const { return stream_; }

 private:
  bool RunMayStart() const;
  size_t Hold(std::string_view bytes, size_t from);
  bool Neutral(uint8_t b);
  bool BadContinuation();
  void FeedScreen(std::string_view bytes);
  void Write(std::string_view bytes);

  VTerm* vt_;
  VTermState* state_;
  bool utf8_;
  StreamScanner stream_;
  bool lineStart_ = false;  // what libvterm was fed last ended with CR LF
  char open_[4] = {};       // a UTF-8 character's first bytes, awaiting the rest
  uint8_t openLength_ = 0;
  char lastFed_ = 0;
  // The run held back: its bytes from the first line kept, the starts of
  // its last rows + 1 whole lines, and the line it has come to.
  bool holding_ = false;
  std::string held_;
  std::deque<size_t> kept_;
  size_t lineFrom_ = 0;
  bool sawCr_ = false;
  int utf8Left_ = 0;      // continuation bytes the line's last UTF-8 sequence awaits
  uint8_t utf8Lead_ = 0;  // its lead byte, while its first continuation is due
  int rows_ = 0, columns_ = 0;
};

}  // namespace docview
