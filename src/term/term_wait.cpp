// The real terminal's wait: for keys, wake-ups and the relay's descriptors
// at once; keys decoded and pressed into the BIOS buffer as it has room,
// a wake-up (resize, resume, a child) handled.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "machine/memory_map.h"
#include "machine/pc.h"
#include "term/real_terminal.h"

namespace docview::tty {

namespace {

constexpr int kEscWaitMs = 25;       // how long a lone Esc waits for the rest of a sequence
constexpr int kBiosBufferKeys = 15;  // keys the BIOS keyboard ring holds
constexpr size_t kMaxQueuedKeys = 65536;

}  // namespace

void RealTerminal::HandleWake() {
  char buf[64];
  bool resize = false, resume = false, child = false;
  ssize_t n;
  while ((n = read(wakePipe[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'W') resize = true;
      if (buf[i] == 'C') resume = true;
      if (buf[i] == 'X') child = true;
    }
  }
  if (relay_ != nullptr) {
    if (child) relay_->ChildChanged();
    if (resize || resume) {
      ReadSize();
      relay_->Resized(termCols_, termRows_);
    }
    if (relaying_) {
      // After any stop, one it could not catch (SIGSTOP) too: the outer
      // shell had the terminal meanwhile and put its own modes back.
      if (resume) {
        if (haveTermios) tcsetattr(kIn, TCSADRAIN, &relayTermios_);
        entered = 1;
      }
      if (resume) relay_->Resumed();
      return;
    }
  }
  // Also after a stop the viewer could not see coming (SIGSTOP): the shell
  // had the terminal meanwhile and put its own modes back.
  if (resume) Enter();
  if (resize || resume) Relayout();
}

void RealTerminal::Queue(const std::vector<TermKey>& keys, const std::vector<KeyDecoder::Step>& steps,
                         bool typed) {
  // A step's bytes go with its last key; those of a step without keys (a
  // character code page 437 lacks) with the next key.
  QueuedKey q{};
  size_t k = 0;
  for (const KeyDecoder::Step& step : steps) {
    const size_t room = kKeyBytes - q.length, n = std::min(step.bytes.size(), room);
    std::memcpy(q.bytes + q.length, step.bytes.data(), n);
    q.length = uint8_t(q.length + n);
    for (size_t i = 0; i < step.keys && k < keys.size(); ++i) {
      q.key = keys[k++];
      if (i + 1 < step.keys) {
        QueuedKey bare{};
        bare.key = q.key;
        Offer(bare, typed);
      } else {
        Offer(q, typed);
        q.length = 0;
      }
    }
  }
  DeliverQueued();
}

void RealTerminal::Offer(const QueuedKey& q, bool typed) {
  if (typed && q.key.code == 26 && relay_ == nullptr) {  // Ctrl+Z: suspend like any full-screen program
    raise(SIGTSTP);
    HandleWake();
    return;
  }
  if (typed && !open_) {
    if (q.key.code == 27) escPressed_ = true;
    return;
  }
  // Nothing of the program shows while the terminal is too small, so no
  // key may act unseen; Esc still leaves what the program is doing.
  if (typed && tooSmall_ && q.key.code != 27) return;
  if (queued_.size() < kMaxQueuedKeys) queued_.push_back(q);
}

// Presses queued keys while the BIOS keyboard buffer has room; true when
// any was pressed.
bool RealTerminal::DeliverQueued() {
  bool any = false;
  while (!queued_.empty()) {
    const uint16_t tail = ReadWord(kBiosSeg, kBdaKbdTail);
    int used = (tail - ReadWord(kBiosSeg, kBdaKbdHead) + 32) % 32 / 2;
    if (used >= kBiosBufferKeys) break;
    const QueuedKey q = queued_.front();
    queued_.pop_front();
    KeyEvent e = KeyEventFor(q.key.code);
    e.shiftState |= q.key.shifts;
    PressKey(e);
    if (ReadWord(kBiosSeg, kBdaKbdTail) != tail) inBios_[inBiosCount_++ % kInBios] = q;
    any = true;
  }
  return any;
}

std::string RealTerminal::TakeUnreadKeys() {
  const uint16_t head = ReadWord(kBiosSeg, kBdaKbdHead), tail = ReadWord(kBiosSeg, kBdaKbdTail);
  const size_t unread = std::min({size_t((tail - head + 32) % 32 / 2), inBiosCount_, kInBios});
  std::string bytes;
  for (size_t i = inBiosCount_ - unread; i < inBiosCount_; ++i)
    bytes.append(inBios_[i % kInBios].bytes, inBios_[i % kInBios].length);
  for (const QueuedKey& q : queued_) bytes.append(q.bytes, q.length);
  WriteWord(kBiosSeg, kBdaKbdHead, tail);
  inBiosCount_ = 0;
  queued_.clear();
  return bytes;
}

void RealTerminal::ReadKeys() {
  char buf[4096];
  ssize_t n = read(kIn, buf, sizeof buf);
  if (n <= 0) {
    // End of input or an error that will not pass: stop watching, or
    // poll() would report it at once forever.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) inputGone_ = true;
    return;
  }
  std::vector<TermKey> keys;
  std::vector<KeyDecoder::Step> steps;
  std::vector<KeyDecoder::Step>* kept = &steps;
  decoder_.Feed(std::string_view(buf, size_t(n)), keys, kept);
  // A sequence cut off at the end of a read: its rest follows at once. A
  // lone Esc that came with other bytes was typed as Esc.
  while (decoder_.Pending()) {
    if (decoder_.PendingIsLoneEsc() && n > 1) break;
    struct pollfd pfd = {kIn, POLLIN, 0};
    if (poll(&pfd, 1, kEscWaitMs) <= 0 || (pfd.revents & POLLIN) == 0) break;
    n = read(kIn, buf, sizeof buf);
    if (n <= 0) break;
    decoder_.Feed(std::string_view(buf, size_t(n)), keys, kept);
  }
  if (decoder_.Pending()) decoder_.Flush(keys, kept);
  if (relaying_ && relay_ != nullptr) return relay_->Typed(keys, steps);
  Queue(keys, steps, true);
}

void RealTerminal::Service(int timeoutMs) {
  if (DeliverQueued()) timeoutMs = 0;  // the program has keys to read: no sleeping
  // A negative descriptor is skipped by poll(), which then only sleeps.
  struct pollfd fds[2 + TerminalRelay::kMaxWatched] = {{inputGone_ ? -1 : kIn, POLLIN, 0},
                                                       {wakePipe[0], POLLIN, 0}};
  const int watched = relay_ != nullptr ? relay_->Watch(fds + 2) : 0;
  int r = poll(fds, nfds_t(2 + watched), timeoutMs);
  if (r <= 0) return;
  if (fds[1].revents & POLLIN) HandleWake();
  if (fds[0].revents & POLLIN)
    ReadKeys();
  else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
    inputGone_ = true;  // nothing more will come
  if (watched > 0 && relay_ != nullptr) relay_->Ready(fds + 2, watched);
}

int RealTerminal::MsToNextTick() const {
  uint64_t elapsed = MonotonicNs() - startNs_;
  uint64_t tick = uint64_t(Wide(elapsed) * kPitHz / (Wide(65536) * 1000000000u));
  auto nextNs = uint64_t((Wide(tick + 1) * 65536u * 1000000000u + kPitHz - 1) / kPitHz);
  uint64_t waitNs = nextNs > elapsed ? nextNs - elapsed : 0;
  return int((waitNs + 999999) / 1000000);
}

void RealTerminal::Idle() {
  Present();
  Service(MsToNextTick());
}

}  // namespace docview::tty
