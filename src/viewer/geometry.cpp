// Screen geometry and modes: the screen found at start-up, the row count of
// the text mode (F9, and the fall-back when the display shrinks), the
// half-screen windows (Shift+F9) and the limit that keeps the window inside
// the document.
#include <iterator>

#include "container/doc_trailer.h"
#include "machine/pc.h"
#include "viewer/view_state.h"
#include "viewer/viewer_private.h"

namespace docview {

namespace {

// The text modes, largest first; 24 rows stand in for 25 on a display too
// short for them (an 80x24 terminal), with the same layout: title bar, 22
// text rows, status line.
constexpr int kRowModes[] = {50, 43, 25, 24};
constexpr int kFirstSmallMode = 2;

// Sets the first mode from kRowModes[first] on that the adapter and the
// display take; returns the rows set.
int SetFirstRowsFrom(int first) {
  for (int i = first; i < int(std::size(kRowModes)); ++i) {
    if (SetTextRows(kRowModes[i])) return kRowModes[i];
  }
  return ScreenRowsFromBios();
}

// The display became too short for the row mode (the terminal shrank):
// the largest mode that fits, as if F9 had been pressed. Or it holds 25
// rows again while the 24 that stood in for them are shown: the 25 rows
// back, so the status line is on the last row again. The text is drawn
// here too, since the Ctrl+L that makes the key loop's pass follow can be
// taken by a drain of typed-ahead keys (the end flash); that pass still
// draws everything once more.
bool FitDisplay() {
  ViewState& v = View();
  if (v.screenRows == 24 && LargestTextRows() >= 25 && SetTextRows(25)) {
    v.screenRows = 25;
  } else if (v.screenRows > LargestTextRows()) {
    ChangeRows();
  } else {
    return false;
  }
  FullRedraw();
  RedrawText();
  v.lastDrawnTop = ForceRedraw;
  return true;
}

// The enhanced-adapter query (INT 10h function 12h, BL = 10h) leaves BL alone
// when no enhanced or VGA-class adapter answers.
bool EnhancedAdapterPresent() {
  Registers r;
  r.ax = 0x1200;
  r.bx = 0x0010;
  CallInterrupt(kVideoInterrupt, r);
  return r.bl() != 0x10;
}

int StartupRowCount() {
  const int noted = ReadByte(kBiosSeg, kBdaRowsMinus1) + 1;
  if (ReadWord(kBiosSeg, kBdaCrtcBase) != kMonoCrtc && EnhancedAdapterPresent()) return noted;
  return noted == 24 ? 24 : 25;  // a display too short for 25 rows, on any adapter
}

}  // namespace

// Notes the screen as found: its rows, its contents and the cursor.
void InitScreenState() {
  ViewState& v = View();
  v.startupRows = int16_t(StartupRowCount());
  v.screenRows = v.savedScreenRows = v.startupRows;
  if (v.windowRows == 0) v.windowRows = v.startupRows;
  v.savedCursor = GetCursor();
  SaveRegion(1, 1, v.startupRows, 80, Viewer().background.cells);
}

// Chooses the text colour for the adapter and arms the first full draw.
void InitViewColours() {
  ViewState& v = View();
  const DocTrailer& t = Trailer();
  v.textAttr = uint8_t(IsMonochrome(v.monitorType) ? t.monoTextAttr : t.colourTextAttr);
  ComputeTopLineLimit();
  v.lastDrawnTop = ForceRedraw;
  Buffer().bufferFirstLine = ForceRedraw;
}

// The place and the text colour of this adapter kind, for SaveTrailer.
void StoreViewInTrailer() {
  const ViewState& v = View();
  DocTrailer& t = Trailer();
  if (IsMonochrome(v.monitorType)) {
    t.monoTextAttr = v.textAttr;
  } else {
    t.colourTextAttr = v.textAttr;
  }
  t.savedTopLine = v.topLine;
}

// Switches to the row count of the last visit and runs the key loop.
void EnterViewer() {
  ViewState& v = View();
  v.screenRows = v.savedScreenRows;
  // The display may have changed since that mode was set: the small mode
  // that it shows now, or the largest that fits.
  if (!SetTextRows(v.screenRows))
    v.screenRows = int16_t(SetFirstRowsFrom(v.screenRows > 25 ? 0 : kFirstSmallMode));
  FullRedraw();
  SetShrinkHandler([](Registers& r) { r.ax = FitDisplay() ? 1 : 0; });
  KeyLoop();
  SetShrinkHandler(nullptr);  // the menu, or the exit, takes over
  v.savedScreenRows = v.screenRows;
  if (Flags().menuEnabled) return;
  RunExitSequence();
}

// Places the window for the row count and half-screen mode.
void LayoutWindow() {
  ViewState& v = View();
  const int16_t half = int16_t(v.screenRows / 2);
  switch (v.halfScreenMode) {
    case 1:
      v.windowTopRow = 1;
      v.windowRows = half;
      v.windowBottomRow = half;
      break;
    case 2:
      v.windowTopRow = int16_t(v.screenRows - half + 1);
      v.windowRows = half;
      v.windowBottomRow = v.screenRows;
      break;
    default:
      v.windowTopRow = 1;
      v.windowRows = v.screenRows;
      v.windowBottomRow = v.screenRows;
      break;
  }
  ComputeTopLineLimit();
}

// The largest topLine puts the line after the document's last line into the
// bottom text row.
void ComputeTopLineLimit() {
  ViewState& v = View();
  const int32_t pages = Trailer().pageCount;
  const int32_t limit = (pages - 1) * int32_t(PageStride()) + (Buffer().lastPageLines + 1) - v.windowRows + 4;
  v.topLineLimit = limit < 2 ? 2 : limit;
}

// F9: 25 rows become 50 (or 43 where 50 are not offered); more become 25.
// Only modes the display shows are chosen: 24 rows in place of 25 on a
// display too short for 25, and on a display that became too short for the
// current mode the largest that fits.
void ChangeRows() {
  ViewState& v = View();
  const bool fits = v.screenRows <= LargestTextRows();
  v.screenRows = int16_t(SetFirstRowsFrom(fits && v.screenRows > 25 ? kFirstSmallMode : 0));
}

// Shift+F9: full screen, upper half, lower half, full screen again.
void NextHalfScreenMode() {
  ViewState& v = View();
  v.halfScreenMode = int16_t(v.halfScreenMode >= 2 ? 0 : v.halfScreenMode + 1);
}

// Puts back the row count, the contents and the cursor found at start-up.
void RestoreScreen() {
  const ViewState& v = View();
  SetTextRows(v.startupRows);
  ClearScreen();
  RestoreRegion(1, 1, v.startupRows, 80, Viewer().background.cells);
  SetCursor(v.savedCursor);
}

}  // namespace docview
