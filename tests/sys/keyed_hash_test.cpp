// The keyed hash: SipHash-2-4's published digests, whatever pieces the
// bytes come in.
#include "sys/keyed_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace docview {
namespace {

// The reference key 00 01 .. 0F.
KeyedHash ReferenceHash() { return KeyedHash(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull); }

struct Vector {
  size_t length;  // of the message 00 01 02 ..
  uint64_t digest;
};

// From the SipHash paper's test vectors (vectors.h of the reference code).
const Vector kVectors[] = {
    {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull},  {7, 0xab0200f58b01d137ull},
    {8, 0x93f5f5799a932462ull}, {15, 0xa129ca6149be45e5ull}, {63, 0x958a324ceb064572ull},
};

TEST(KeyedHash, GivesTheReferenceDigestsInOnePieceOrByteByByte) {
  for (const Vector& v : kVectors) {
    std::vector<uint8_t> message(v.length);
    for (size_t i = 0; i < v.length; ++i) message[i] = uint8_t(i);
    KeyedHash whole = ReferenceHash();
    whole.Add(message.data(), message.size());
    EXPECT_EQ(whole.Digest(), v.digest) << v.length;
    KeyedHash pieces = ReferenceHash();
    for (size_t i = 0; i < v.length; ++i) pieces.Add(&message[i], 1);
    EXPECT_EQ(pieces.Digest(), v.digest) << v.length;
    // Three bytes, then the rest: the words cross the pieces.
    KeyedHash split = ReferenceHash();
    const size_t first = std::min<size_t>(3, v.length);
    split.Add(message.data(), first);
    split.Add(message.data() + first, v.length - first);
    EXPECT_EQ(split.Digest(), v.digest) << v.length;
  }
}

}  // namespace
}  // namespace docview
