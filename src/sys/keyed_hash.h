// A keyed hash of a byte stream (SipHash-2-4) whose key is this process's
// alone, drawn at random on first use: a digest kept in the process's own
// memory tells whether bytes it wrote somewhere came back unchanged, and
// nobody who can only change those bytes can make a match.
#pragma once

#include <cstddef>
#include <cstdint>

namespace docview {

class KeyedHash {
 public:
  KeyedHash();  // keyed with the process's key
  KeyedHash(uint64_t key0, uint64_t key1);
  void Add(const void* data, size_t bytes);
  // The digest of everything added so far (more may be added after).
  uint64_t Digest() const;

 private:
  void Compress(uint64_t m);
  uint64_t v_[4];
  uint64_t tail_ = 0;  // bytes not yet a whole word, low byte first
  uint64_t length_ = 0;
};

}  // namespace docview
