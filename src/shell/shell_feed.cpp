// The shell's output into libvterm, runs of plain lines passed over.
#include "shell/shell_feed.h"

#include <algorithm>
#include <cstring>

namespace docview {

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
