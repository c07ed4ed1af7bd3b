// The code layout of a compressed page block, shared by the block expander
// and the document builder's compressor.
#pragma once

namespace docview {

// Bits of every code in a batch of 256 whose dictionary counter is `next`
// when the batch starts: 9 below 512, one more at each doubling, 13 from 4096.
int BlockCodeWidth(int next);

}  // namespace docview
