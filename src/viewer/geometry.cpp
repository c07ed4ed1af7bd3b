// Screen geometry and modes: the screen found at start-up, the row count of
// the text mode (F9), the half-screen windows (Shift+F9) and the limit that
// keeps the window inside the document.
#include "container/doc_trailer.h"
#include "platform/pc.h"
#include "startup/run_state.h"
#include "viewer/view_state.h"
#include "viewer/viewer_private.h"

namespace docview {

namespace {

// The enhanced-adapter query (INT 10h function 12h, BL = 10h) leaves BL alone
// when no enhanced or VGA-class adapter answers.
bool EnhancedAdapterPresent() {
  Registers r;
  r.ax = 0x1200;
  r.bx = 0x0010;
  CallInterrupt(0x10, r);
  return r.bl() != 0x10;
}

int StartupRowCount() {
  if (ReadWord(kBiosSeg, kBdaCrtcBase) != 0x3B4 && EnhancedAdapterPresent()) {
    return ReadByte(kBiosSeg, kBdaRowsMinus1) + 1;
  }
  return 25;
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
  v.textAttr = uint8_t(v.monitorType < 3 ? t.monoTextAttr : t.colourTextAttr);
  ComputeTopLineLimit();
  v.lastDrawnTop = ForceRedraw;
  Buffer().bufferFirstLine = ForceRedraw;
}

// Switches to the row count of the last visit and runs the key loop.
void EnterViewer() {
  ViewState& v = View();
  v.screenRows = v.savedScreenRows;
  SetTextRows(v.screenRows);
  FullRedraw();
  KeyLoop();
  v.savedScreenRows = v.screenRows;
  if (Run().menuEnabled) return;
  ExitViewer();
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
void ToggleRows() {
  ChangeRows();
  FullRedraw();
}

void ChangeRows() {
  ViewState& v = View();
  int rows = 25;
  if (v.screenRows == 25) {
    if (SetTextRows(50)) {
      rows = 50;
    } else if (SetTextRows(43)) {
      rows = 43;
    } else {
      SetTextRows(25);
    }
  } else {
    SetTextRows(25);
  }
  v.screenRows = int16_t(rows);
}

// Shift+F9: full screen, upper half, lower half, full screen again.
void CycleHalfScreen() {
  NextHalfScreenMode();
  FullRedraw();
}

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
