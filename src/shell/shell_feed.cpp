// The shell's output into libvterm, runs of plain lines passed over, and
// the scanner that follows libvterm's parser through it.
#include "shell/shell_feed.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace docview {

void StreamScanner::Feed(std::string_view bytes) {
  for (char ch : bytes) Step(uint8_t(ch));
}

size_t StreamScanner::FindScreenSwitch(std::string_view bytes, bool* toAlternate) const {
  if (state_ == State::Ground && std::memchr(bytes.data(), 0x1B, bytes.size()) == nullptr)
    return std::string_view::npos;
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

void StreamScanner::Step(uint8_t b) {
  if (b == 0x18 || b == 0x1A) {  // CAN and SUB end any sequence
    state_ = State::Ground;
    return;
  }
  if (eightBit_ && b >= 0x80 && b < 0xA0) {  // a C1 control: ESC and its 7-bit letter
    Step(0x1B);
    Step(uint8_t(b - 0x40));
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
      if (b == 0x1B)
        state_ = State::Esc;
      else if (b >= 0x30)
        state_ = State::Ground;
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
      if (b == 0x07)
        state_ = State::Ground;
      else if (b == 0x1B)
        state_ = State::StringEsc;
      break;
    case State::StringEsc:
      state_ = b == '\\' ? State::Ground : State::Esc;
      if (state_ == State::Esc) Step(b);
      break;
  }
}

void StreamScanner::Reset() {
  top = 0;
  bottom = -1;
}

void StreamScanner::Final(char f) {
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

namespace {

// The bytes at the end of `bytes` that begin a UTF-8 sequence still short of
// its continuation bytes.
size_t OpenSequenceAtEnd(std::string_view bytes) {
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = uint8_t(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

void ShellFeed::FeedScreen(std::string_view bytes) {
  if (bytes.empty()) return;
  // libvterm turns a UTF-8 character cut between two writes into U+FFFD
  // (and one more at the next line's start): a character's first bytes
  // wait for the rest and go with it.
  if (openLength_ > 0) {
    const auto lead = uint8_t(open_[0]);
    const size_t want = (lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2) - openLength_;
    size_t take = 0;
    while (take < want && take < bytes.size() && (uint8_t(bytes[take]) & 0xC0) == 0x80) {
      open_[openLength_ + take] = bytes[take];
      ++take;
    }
    openLength_ = uint8_t(openLength_ + take);
    if (take < want && take == bytes.size()) return;  // still cut off
    Write(std::string_view(open_, openLength_));
    openLength_ = 0;
    bytes.remove_prefix(take);
    if (bytes.empty()) return;
  }
  if (utf8_) {
    const size_t open = OpenSequenceAtEnd(bytes);
    std::memcpy(open_, bytes.data() + bytes.size() - open, open);
    openLength_ = uint8_t(open);
    bytes.remove_suffix(open);
    if (bytes.empty()) return;
  }
  Write(bytes);
}

void ShellFeed::Write(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  stream_.Feed(bytes);
  lineStart_ = bytes.back() == '\n' && (bytes.size() > 1 ? bytes[bytes.size() - 2] : lastFed_) == '\r';
  lastFed_ = bytes.back();
}

bool ShellFeed::RunMayStart() const {
  if (!lineStart_ || !stream_.Ground() || stream_.sideMargins || stream_.top != 0) return false;
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  if (stream_.bottom >= 0 && stream_.bottom != rows - 1) return false;
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  return cursor.row == rows - 1 && cursor.col == 0;
}

void ShellFeed::Feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (!holding_ && RunMayStart()) {
      holding_ = true;
      vterm_get_size(vt_, &rows_, &columns_);
    }
    if (holding_) {
      i = Hold(bytes, i);
      if (i == bytes.size()) return;
      CatchUp();  // the run ends here
    }
    // Up to the next line start, where a run may start again.
    const size_t crlf = bytes.find("\r\n", i);
    const size_t end = crlf == std::string_view::npos ? bytes.size() : crlf + 2;
    FeedScreen(bytes.substr(i, end - i));
    i = end;
  }
}

// Whether byte `b` may stand in a line the run passes over: one that
// prints, or moves the cursor within its row (TAB, BS), and changes nothing
// that outlasts the line. Outside UTF-8, bytes 80h..9Fh are C1 controls.
bool ShellFeed::Neutral(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return utf8Left_ == 0 || BadContinuation();
  if (b == '\t' || b == '\b') return utf8Left_ == 0;
  if (b < 0x80) return false;
  if (!utf8_) return b >= 0xA0;
  // UTF-8: what libvterm makes of a sequence (a character, or U+FFFD for a
  // broken one) stays in its line, as long as none is left open at the line's
  // end (its U+FFFD would come at the next line's start). The C1 controls
  // written in UTF-8 (C2 80..C2 9F) are not taken.
  if (b < 0xC0) {
    if (utf8Left_ == 0) return true;  // a stray continuation byte: U+FFFD
    if (utf8Lead_ == 0xC2 && b < 0xA0) return false;
    utf8Lead_ = 0;
    --utf8Left_;
    return true;
  }
  utf8Left_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  utf8Lead_ = b;
  return b < 0xF8;
}

// A character byte where a continuation byte was due: the sequence is
// broken (libvterm gives U+FFFD and takes the byte afresh).
bool ShellFeed::BadContinuation() {
  utf8Left_ = 0;
  utf8Lead_ = 0;
  return true;
}

// Takes the run's lines from `from` on; where it ends (bytes.size(): all
// taken). A line that would wrap passes over as well as any: the lines a
// screen full of rows + 1 lines leaves are its last rows whatever the
// lines' widths.
size_t ShellFeed::Hold(std::string_view bytes, size_t from) {
  const size_t base = held_.size();  // held_ offset of bytes[from]
  size_t i = from;
  while (i < bytes.size()) {
    if (sawCr_) {
      if (bytes[i] != '\n') break;
      ++i;
      sawCr_ = false;
      kept_.push_back(lineFrom_);
      if (kept_.size() > size_t(rows_) + 1) kept_.pop_front();  // scrolled off for good
      lineFrom_ = base + (i - from);
      continue;
    }
    // The line's bytes up to the next CR: printable ASCII at a glance, the
    // others one by one.
    const void* cr = std::memchr(bytes.data() + i, '\r', bytes.size() - i);
    const size_t stop = cr != nullptr ? size_t(static_cast<const char*>(cr) - bytes.data()) : bytes.size();
    unsigned bad = utf8Left_;
    for (size_t j = i; j < stop; ++j) bad |= unsigned(uint8_t(uint8_t(bytes[j]) - 0x20) > 0x5E);
    if (bad != 0) {
      while (i < stop && Neutral(uint8_t(bytes[i]))) ++i;
      if (i < stop) break;
    }
    i = stop;
    if (i < bytes.size()) {  // the CR
      if (utf8Left_ != 0) break;
      sawCr_ = true;
      ++i;
    }
  }
  // Only the kept lines and the line come to stay: held_ begins with them.
  const size_t first = kept_.empty() ? lineFrom_ : kept_.front();
  if (first >= base) {
    held_.assign(bytes.substr(from + (first - base), i - from - (first - base)));
  } else {
    held_.erase(0, first);
    held_.append(bytes.substr(from, i - from));
  }
  for (size_t& k : kept_) k -= first;
  lineFrom_ -= first;
  return i;
}

void ShellFeed::CatchUp() {
  if (!holding_) return;
  holding_ = false;
  FeedScreen(held_);
  held_.clear();
  kept_.clear();
  lineFrom_ = 0;
  sawCr_ = false;
  utf8Left_ = 0;
  utf8Lead_ = 0;
}

}  // namespace docview
