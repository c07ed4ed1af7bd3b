// The message table: the 63 user-interface texts that travel with the
// document as its page 0. Only their positions and lengths stay in memory
// (and, for page blocks, the message block); each fetch reads the text.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "container/container_private.h"
#include "container/doc_trailer.h"
#include "dos/dos_files.h"

namespace docview {

// Page 0 is loaded as an ordinary page, so message k arrives as line k of the line buffer. The
// trailer and document handle must be set first.
void LoadMessageTable() {
  ContainerData& c = Container();
  LineBuffer& b = c.lineBuffer;
  LoadPage(0, 0, 1);
  for (int k = 1; k <= kMessageCount; ++k) {
    c.messages.messagePos[k] = b.linePos[k];
    c.messages.messageLen[k] = b.lineLen[k];
    b.linePos[k] = 0;
    b.lineLen[k] = 0;
  }
  c.messages.messagePos[0] = 0;
  c.messages.messageLen[0] = 0;
  if (c.trailer.pageBlocks != 0) {
    // FetchMessage reads from block 0, so the texts no longer depend on what block 1 holds.
    b.blockLength[0] = b.blockLength[1];
    std::memcpy(b.block[0], b.block[1], b.blockLength[1]);
  }
}

std::string FetchMessage(int n) {
  if (n < 1 || n > kMessageCount) return {};
  const ContainerData& c = Container();
  const int32_t pos = c.messages.messagePos[n];
  const int len = c.messages.messageLen[n];
  if (len == 0) return {};
  if (c.trailer.pageBlocks != 0) {
    const LineBuffer& b = c.lineBuffer;
    const int32_t avail = int32_t(b.blockLength[0]);
    if (pos < 1 || pos > avail || len < 0) return {};
    // Positions count from 1, and the length is cut at the block's end: pos 5, len 20 with 10
    // bytes available gives 6 bytes from offset 4.
    return std::string(reinterpret_cast<const char*>(b.block[0]) + pos - 1,
                       size_t(std::min(len, avail - pos + 1)));
  }
  // A negative length marks packed text: -40 means 40 stored bytes, unpacked after reading.
  std::string text(size_t(std::min(std::abs(len), kLongestLine)), ' ');
  // A short or failed read shrinks the text, to empty if nothing came.
  text.resize(size_t(ReadDocumentAt(pos, text.data(), int32_t(text.size()))));
  return len < 0 ? TextUnpacker(text) : text;
}

std::string FillPlaceholder(int n, std::string_view text) {
  std::string s = FetchMessage(n);
  const size_t at = s.find("&&");
  // Only the first marker is replaced; without one, the given text is dropped.
  if (at != std::string::npos) s.replace(at, 2, text);
  return s;
}

void LoadMessage(int n) {
  CurrentMessageText& m = Container().currentMessage;
  const std::string s = FetchMessage(n);
  const size_t len = std::min(s.size(), sizeof m.text);
  std::memcpy(m.text, s.data(), len);
  m.length = int16_t(len);
}

// The view points into the shared buffer, so the next LoadMessage changes what it shows.
std::string_view CurrentMessage() {
  const CurrentMessageText& m = Container().currentMessage;
  const size_t len = std::clamp<int>(m.length, 0, int(sizeof m.text));
  return std::string_view(reinterpret_cast<const char*>(m.text), len);
}

void ConsoleMessage(int n) {
  LoadMessage(n);
  std::string line(CurrentMessage());
  line += "\r\n";
  ConsoleWrite(line);
}

}  // namespace docview
