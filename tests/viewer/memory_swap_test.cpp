// The viewer's whole run state is in the machine's memory image: the image
// saved while the viewer waits for a key, scrubbed and put back, and the
// viewer goes on as if nothing had happened, as after a pop-up swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/memory_map.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

// Six pages of 40 lines: after three PgDn the window is on pages 2 and 3,
// and the keys after the swap need pages that are not in the buffer yet.
constexpr int kPages = 6, kLinesPerPage = 40;
constexpr int32_t kSwapAt = 67;  // topLine after three PgDn
const std::initializer_list<int16_t> kBefore = {key::PgDn, key::PgDn, key::PgDn};
const std::initializer_list<int16_t> kAfter = {key::PgDn,  key::PgDn, key::PgDn, key::Down,
                                               key::Right, key::End,  key::Up};

struct Outcome {
  int32_t topLine;
  int16_t leftColumn;
  std::vector<uint16_t> cells;  // every cell of the 25 rows, character and attribute
};

Outcome RunViewer(bool swap) {
  ViewerPc pc;
  EXPECT_TRUE(OpenViewer(WriteDocument(NumberedDocument(kPages, kLinesPerPage))));
  bool swapped = false;
  pc.onIdle = [&] {
    if (!swap || swapped || View().topLine != kSwapAt) return;
    swapped = true;
    const int32_t handle = Container().documentHandle;
    const std::string row5 = pc.RowTrimmed(5);
    uint8_t* image = MemPtr(0, 0);
    const std::vector<uint8_t> saved(image, image + kMemorySize);
    std::memset(image, 0xA5, kMemorySize);
    EXPECT_NE(View().topLine, kSwapAt);  // the view is in the image, and gone with it
    std::copy(saved.begin(), saved.end(), image);
    EXPECT_EQ(View().topLine, kSwapAt);
    EXPECT_EQ(Container().documentHandle, handle);
    EXPECT_EQ(pc.RowTrimmed(5), row5);
  };
  pc.KeysEach(kBefore);
  pc.KeysEach(kAfter);
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(swapped, swap);
  Outcome out{View().topLine, View().leftColumn, {}};
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      out.cells.push_back(uint16_t(pc.Char(row, column) | pc.Attr(row, column) << 8));
  return out;
}

TEST(MemorySwap, TheViewerGoesOnWithItsScreenPositionAndDocument) {
  const Outcome plain = RunViewer(false);
  const Outcome swapped = RunViewer(true);
  EXPECT_EQ(plain.topLine, kPages * kLinesPerPage - 22);  // End, then Up: the last window but one line
  EXPECT_EQ(swapped.topLine, plain.topLine);
  EXPECT_EQ(swapped.leftColumn, plain.leftColumn);
  EXPECT_EQ(swapped.cells, plain.cells);
}

}  // namespace
}  // namespace docview
