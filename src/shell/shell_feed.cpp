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

void StreamScanner::Step(uint8_t b) {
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

void ShellFeed::FeedScreen(std::string_view bytes) {
  if (bytes.empty()) return;
  vterm_input_write(vt_, bytes.data(), bytes.size());
  stream_.Feed(bytes);
  lineStart_ = bytes.back() == '\n' && (bytes.size() > 1 ? bytes[bytes.size() - 2] : lastFed_) == '\r';
  lastFed_ = bytes.back();
}

bool ShellFeed::RunMayStart() const {
  if (!utf8_ || !lineStart_ || !stream_.Ground() || stream_.sideMargins || stream_.top != 0) return false;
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

// Takes the run's lines from `from` on; where it ends (bytes.size(): all
// taken).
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
      lineLength_ = 0;
      continue;
    }
    // The printable characters up to the next CR, as many as fit the row.
    const void* cr = std::memchr(bytes.data() + i, '\r', bytes.size() - i);
    const size_t stop = cr != nullptr ? size_t(static_cast<const char*>(cr) - bytes.data()) : bytes.size();
    const size_t room = size_t(columns_ - lineLength_);
    const size_t end = std::min(stop, i + room + 1);
    unsigned bad = 0;
    for (size_t j = i; j < end; ++j) bad |= unsigned(uint8_t(uint8_t(bytes[j]) - 0x20) > 0x5E);
    if (bad != 0 || end - i > room) {
      while (i < end && uint8_t(uint8_t(bytes[i]) - 0x20) <= 0x5E && lineLength_ < columns_) {
        ++i;
        ++lineLength_;
      }
      break;
    }
    lineLength_ += int(end - i);
    i = end;
    if (i < bytes.size()) {  // the CR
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
  lineLength_ = 0;
  sawCr_ = false;
}

}  // namespace docview
