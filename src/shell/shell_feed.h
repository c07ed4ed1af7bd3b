// The shell's output on its way into libvterm's copy of the shell's screen
//.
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
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace docview {

// What libvterm keeps to itself, read from the shell's output as it passes
// the same way its parser reads it: the scroll region (CSI top ; bottom r,
// reset by ESC c and CSI ! p), whether left and right margins were ever
// enabled (CSI ? 69 h), and whether the parser is in its ground state, not
// inside an escape sequence or a control string.
class StreamScanner {
 public:
  void Feed(std::string_view bytes) {
    for (char ch : bytes) Step(uint8_t(ch));
  }
  bool Ground() const { return state_ == State::Ground && !unsure_; }
  // The first switch between the normal and the alternate screen (CSI ?
  // 1047 or 1049 h or l, the ones libvterm knows) in `bytes`, which follow
  // what was fed: the offset of its final byte, which the parser acts on
  // (npos: none), and whether it is to the alternate screen.
  size_t FindScreenSwitch(std::string_view bytes, bool* toAlternate) const {
    if (state_ == State::Ground && std::memchr(bytes.data(), 0x1B, bytes.size()) == nullptr) return std::string_view::npos;
    StreamScanner s = *this;
    s.switchTo_ = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      s.Step(uint8_t(bytes[i]));
      if (s.switchTo_ != 0) {
        *toAlternate = s.switchTo_ > 0;
        return i;
      }
    }
    return std::string_view::npos;
  }
  int top = 0, bottom = -1;  // 0-based; bottom -1 = the last row
  bool sideMargins = false;

 private:
  enum class State : uint8_t { Ground, Esc, EscIntermediate, Csi, String, StringEsc };
  void Step(uint8_t b) {
    if (b == 0x18 || b == 0x1A) {  // CAN and SUB end any sequence
      state_ = State::Ground;
      return;
    }
    if (state_ == State::Ground) {
      if (b == 0x1B) state_ = State::Esc;
      return;
    }
    if (b == 0x7F) return;  // DEL is ignored inside sequences
    // A byte outside ASCII inside a sequence: where the parser is is not
    // known for sure from here on.
    if (b >= 0x80) unsure_ = true;
    switch (state_) {
      case State::Ground:
        if (b == 0x1B) state_ = State::Esc;
        break;
      case State::Esc:
        if (b == 0x1B || b < 0x20) break;  // another ESC starts again; C0 controls are done on the way
        if (b == '[') {
          state_ = State::Csi;
          length_ = 0;
          params_[0] = '\0';
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
          state_ = State::String;
        } else if (b >= 0x20 && b <= 0x2F) {
          state_ = State::EscIntermediate;
        } else {
          if (b == 'c') Reset();
          state_ = State::Ground;
        }
        break;
      case State::EscIntermediate:
        if (b == 0x1B) state_ = State::Esc;
        else if (b >= 0x30) state_ = State::Ground;
        break;
      case State::Csi:
        if (b == 0x1B) {
          state_ = State::Esc;
        } else if (b >= 0x20 && b <= 0x3F) {
          if (length_ < kParams) {
            params_[length_++] = char(b);
            params_[length_] = '\0';
          }
        } else if (b >= 0x40) {
          Final(char(b));
          state_ = State::Ground;
        }
        break;
      case State::String:
        if (b == 0x07) state_ = State::Ground;
        else if (b == 0x1B) state_ = State::StringEsc;
        break;
      case State::StringEsc:
        state_ = b == '\\' ? State::Ground : State::Esc;
        if (state_ == State::Esc) Step(b);
        break;
    }
  }
  void Reset() {
    top = 0;
    bottom = -1;
  }
  void Final(char f) {
    const std::string_view params(params_, length_);
    // (atoi stops at the ';' after a number.)
    if (f == 'r' && params.find_first_not_of("0123456789;") == std::string_view::npos) {
      const size_t semi = params.find(';');
      const int t = std::atoi(params_);
      const int bot = semi == std::string_view::npos ? 0 : std::atoi(params_ + semi + 1);
      top = t > 0 ? t - 1 : 0;
      bottom = bot > 0 ? bot - 1 : -1;
    } else if (f == 'p' && params == "!") {
      Reset();
    } else if ((f == 'h' || f == 'l') && params.size() > 0 && params[0] == '?') {
      // Each mode of the list.
      for (size_t i = 1;; ++i) {
        const int mode = std::atoi(params_ + i);
        if (f == 'h' && mode == 69) sideMargins = true;
        if (mode == 1047 || mode == 1049) switchTo_ = f == 'h' ? 1 : -1;
        i = params.find(';', i);
        if (i == std::string_view::npos) break;
      }
    }
  }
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
  ShellFeed(VTerm* vt, bool utf8) : vt_(vt), state_(vterm_obtain_state(vt)), utf8_(utf8) {}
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

  VTerm* vt_;
  VTermState* state_;
  bool utf8_;
  StreamScanner stream_;
  bool lineStart_ = false;  // what libvterm was fed last ended with CR LF
  std::string open_;        // a UTF-8 character's first bytes, awaiting the rest
  char lastFed_ = 0;
  // The run held back: its bytes from the first line kept, the starts of
  // its last rows + 1 whole lines, and the line it has come to.
  bool holding_ = false;
  std::string held_;
  std::deque<size_t> kept_;
  size_t lineFrom_ = 0;
  bool sawCr_ = false;
  int utf8Left_ = 0;     // continuation bytes the line's last UTF-8 sequence awaits
  uint8_t utf8Lead_ = 0;  // its lead byte, while its first continuation is due
  int rows_ = 0, columns_ = 0;
};

}  // namespace docview
