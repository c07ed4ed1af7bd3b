// The view set up as the program's start-up sets it, for tests and
// benchmarks that enter the viewer without running the start-up.
#pragma once

#include <cstdint>

#include "startup/run_state.h"
#include "viewer/screen.h"
#include "viewer/view_state.h"

namespace docview {

// With the document open: the key table wired, the view state, screen and
// colours as the start-up leaves them, the opening menu enabled so that Esc
// returns from EnterViewer instead of ending the program.
inline void StartViewLikeTheProgram(int32_t topLine = 1) {
  WireViewer();
  ViewState& v = View();
  v.monitorType = DetectMonitor();
  v.leftColumn = 1;
  v.maxLeftColumn = 56;
  v.autoScrollDelay = 9;
  InitScreenState();
  InitViewColours();
  v.topLine = topLine;
  Flags().menuEnabled = 1;
}

}  // namespace docview
