// Pieces shared by the navigation aids' own files and not used elsewhere.
#pragma once

#include "viewer/screen.h"

namespace docview {

// Polls the keyboard until a key comes (the widgets do not use GetKey's
// automatic scrolling).
KeyCode WaitForKey();

}  // namespace docview
