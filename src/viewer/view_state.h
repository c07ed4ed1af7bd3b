// The viewer: where it is in the document, how its window lies on the screen,
// and the operations of the key loop.
//
// Sections: geometry and modes (geometry.cpp), line rendering (render.cpp),
// title and status bars (bars.cpp), the key loop (key_loop.cpp), help,
// colours and automatic scrolling (help_colours.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "viewer/screen.h"

namespace docview {

struct ViewState {
  int32_t topLine;        // 0 until a starting line is chosen
  int16_t leftColumn;
  int16_t maxLeftColumn;  // 56
  int16_t screenRows;
  int16_t startupRows;
  int16_t savedScreenRows;
  int16_t halfScreenMode;  // 0 full, 1 upper, 2 lower
  int16_t windowRows;
  int16_t windowTopRow;
  int16_t windowBottomRow;
  uint8_t textAttr;
  int32_t lastDrawnTop;
  int32_t topLineLimit;
  int16_t currentPage;
  int16_t shownPage;
  int16_t quitRequested;
  int16_t flashRow;
  int16_t autoScrollDir;
  int16_t autoScrollDelay;
  int32_t nextScrollTick;
  CursorState savedCursor;
  MonitorType monitorType;
  int16_t viewerShown;
};

struct ViewerData {
  ViewState view;
  BackgroundScreen background;
  uint32_t renderedRows;  // RenderLine calls since the run began (tests, benchmarks)
};

ViewerData& Viewer();
inline ViewState& View() { return Viewer().view; }

// Geometry and modes.
void InitScreenState();
void InitViewColours();
// Runs the viewer until the user leaves it for the opening menu (Esc with the
// menu enabled); every other way out ends the run through the exit sequence.
void EnterViewer();
void LayoutWindow();
void ComputeTopLineLimit();
void ToggleRows();
void CycleHalfScreen();
void RestoreScreen();

// Line rendering.
void RenderLine(std::string_view line, int row);
void RedrawText();

// Bars.
void DrawTitleBar();
void WritePageIndicator(int page);
void StatusText(std::string_view text);
void ShowStatusLine();

// Key loop.
void FullRedraw();
void FlashRow(int row);
// Runs passes of the key loop until quitRequested.
void KeyLoop();

// Help, colours, automatic scrolling.
void ShowHelp();
// The help screen's box: rows centred on the whole screen, columns 3 to 78.
BoxRect HelpBox(int screenRows);
// Where the help texts start in it.
constexpr int kHelpColumn = 5;
void NextForeground();
void NextBackground();
KeyCode GetKey();

}  // namespace docview
