// SipHash-2-4 over a stream, and the process's key.
#include "sys/keyed_hash.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace docview {

namespace {

inline uint64_t Rotate(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void Round(uint64_t (&v)[4]) {
  v[0] += v[1];
  v[1] = Rotate(v[1], 13);
  v[1] ^= v[0];
  v[0] = Rotate(v[0], 32);
  v[2] += v[3];
  v[3] = Rotate(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = Rotate(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = Rotate(v[1], 17);
  v[1] ^= v[2];
  v[2] = Rotate(v[2], 32);
}

struct ProcessKey {
  uint64_t k[2] = {0, 0};
  ProcessKey() {
    size_t got = 0;
    auto* p = reinterpret_cast<unsigned char*>(k);
    while (got < sizeof k) {
      const ssize_t n = getrandom(p + got, sizeof k - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    // Without the kernel's random numbers (never seen on Linux 3.17 on),
    // the clock still keeps the key from being known in advance.
    if (got < sizeof k) k[0] ^= uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  }
};

const ProcessKey& Key() {
  static const ProcessKey key;
  return key;
}

}  // namespace

KeyedHash::KeyedHash() : KeyedHash(Key().k[0], Key().k[1]) {}

KeyedHash::KeyedHash(uint64_t key0, uint64_t key1) {
  v_[0] = key0 ^ 0x736f6d6570736575ull;
  v_[1] = key1 ^ 0x646f72616e646f6dull;
  v_[2] = key0 ^ 0x6c7967656e657261ull;
  v_[3] = key1 ^ 0x7465646279746573ull;
}

void KeyedHash::Compress(uint64_t m) {
  v_[3] ^= m;
  Round(v_);
  Round(v_);
  v_[0] ^= m;
}

void KeyedHash::Add(const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Whole words straight from the input once the tail is empty.
  while (bytes > 0 && (length_ & 7) != 0) {
    tail_ |= uint64_t(*p++) << (8 * (length_ & 7));
    ++length_;
    --bytes;
    if ((length_ & 7) == 0) {
      Compress(tail_);
      tail_ = 0;
    }
  }
  for (; bytes >= 8; bytes -= 8, p += 8, length_ += 8) {
    uint64_t m;
    std::memcpy(&m, p, sizeof m);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    m = __builtin_bswap64(m);  // the words are little-endian
#endif
    Compress(m);
  }
  for (; bytes > 0; --bytes, ++length_) tail_ |= uint64_t(*p++) << (8 * (length_ & 7));
}

uint64_t KeyedHash::Digest() const {
  uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
  const uint64_t b = (length_ << 56) | tail_;
  v[3] ^= b;
  Round(v);
  Round(v);
  v[0] ^= b;
  v[2] ^= 0xff;
  Round(v);
  Round(v);
  Round(v);
  Round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace docview
