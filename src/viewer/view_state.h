// The viewer: where it is in the document, how its window lies on the screen,
// and the operations of the key loop.
//
// Sections: geometry and modes (geometry.cpp), line rendering (render.cpp),
// title and status bars (bars.cpp), the key loop (key_loop.cpp), help,
// colours and automatic scrolling (help_colours.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "viewer/screen.h"

namespace docview {

struct ViewState {
  int32_t topLine;  // 0 until a starting line is chosen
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

// The run flags that the start-up sets (and the pop-up, which sets
// popupResident) and that the viewer and the features read. They live here,
// in the lowest layer that reads them, so that no layer reads one above it.
struct RunFlags {
  int16_t menuEnabled;     // Esc in the viewer returns to the opening menu
  int16_t popupResident;   // this run is the resident pop-up
  int16_t startWithIndex;  // the viewer's first key is F7
};

// The text search's state. The search (navigation) sets it; it lives here
// because the key loop shows the hit it found and removes it again, and the
// status line offers Space while a hit is shown.
constexpr int kSearchTextWidth = 25;

struct SearchState {
  int16_t foundColumn;                    // column of a hit to show, 0 = none
  int32_t foundLine;                      // line of the last hit plus 1; 0 = start from the view
  char searchText[kSearchTextWidth + 1];  // NUL-terminated; empty = no search
  int16_t searchHitPending;               // a hit is on screen
  int16_t searchDirection;                // 1 forward, -1 backward
};

struct ViewerData {
  ViewState view;
  RunFlags flags;
  SearchState search;
  BackgroundScreen background;
  uint32_t renderedRows;  // RenderLine calls since the run began (tests, benchmarks)
};

ViewerData& Viewer();
inline ViewState& View() { return Viewer().view; }
inline RunFlags& Flags() { return Viewer().flags; }
inline SearchState& Search() { return Viewer().search; }

// Geometry and modes.
void InitScreenState();
void InitViewColours();
// Copies topLine and the text colour into the trailer, which the exit then
// saves.
void StoreViewInTrailer();
// Runs the viewer until the user leaves it for the opening menu (Esc with the
// menu enabled); every other way out ends the run through the exit sequence.
void EnterViewer();
void LayoutWindow();
void ComputeTopLineLimit();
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

// The key table. What follows a key's handler: the next pass, a full repaint
// first, or the exit sequence. A handler whose precondition fails returns
// false, and then only the next pass follows.
enum class Then : uint8_t { Loop, Full, Exit };

struct KeyBinding {
  KeyCode code;
  bool (*handler)();
  Then then;
};

// The viewer's own rows. The layers above add theirs (navigation's, output's)
// at program start, the start-up wiring them; a key has one row in all the
// tables. Adding a table twice adds it once.
std::span<const KeyBinding> ViewerKeyBindings();
void AddKeyBindings(std::span<const KeyBinding> rows);
// The start-up's exit sequence, which does not return: what a key whose row
// says Then::Exit runs, and leaving the viewer when there is no menu.
void SetExitSequence(void (*exitSequence)());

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
