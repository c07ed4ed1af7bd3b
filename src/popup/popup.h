// Pop-up mode: the hot keys, the resident swap kernel with its interrupt
// handlers, installing and removing the resident copy, and the entry into
// and exit from a pop-up.
#pragma once

#include <cstdint>

namespace docview {

// ---- hot keys ---------------------------------------------------------------

// ---- guards and support operations --------------------------------------------

// ---- swap kernel and its interrupt handlers ----------------------------------

// ---- install, detect and remove ------------------------------------------------

// ---- pop-up entry and exit ---------------------------------------------------------

}  // namespace docview
