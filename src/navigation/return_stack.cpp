// The return stack: the top lines saved before each jump, newest last, in
// the trailer so that they are saved with it.
#include <algorithm>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int32_t kReturnDepth = 10;

}  // namespace

// Saves topLine; a full stack forgets its oldest position.
void PushReturn() {
  DocTrailer& t = Trailer();
  if (t.jumpDepth < 0 || t.jumpDepth > kReturnDepth) t.jumpDepth = 0;  // never index with a damaged depth
  if (t.jumpDepth < kReturnDepth) {
    ++t.jumpDepth;
  } else {
    std::copy(t.jumpStack + 1, t.jumpStack + kReturnDepth, t.jumpStack);
  }
  t.jumpStack[t.jumpDepth - 1] = View().topLine;
}

}  // namespace docview
