// The screen layer: text-screen, keyboard and timer primitives over video
// memory and the BIOS services of the virtual PC.
//
// Rows and columns are 1-based and absolute; rectangles are top, left,
// bottom, right, inclusive. A cell is character (code page 437) plus
// attribute (background * 16 + foreground). The attribute 255 means: write
// characters only and keep each cell's colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/keys.h"  // KeyCode and the key names, used throughout the viewer
#include "machine/pc.h"

namespace docview {

// The adapter classification DetectMonitor makes; all that matters to the
// viewer is whether it is monochrome (below Cga) or colour.
using MonitorType = int16_t;
namespace monitor {
constexpr MonitorType Mda = 1;        // monochrome controller alone
constexpr MonitorType Hercules = 2;   // the same with a status bit 7 that changes
constexpr MonitorType Cga = 3;        // colour controller alone: cells touched in horizontal retrace
constexpr MonitorType EgaMono = 4;    // enhanced adapter in a monochrome mode
constexpr MonitorType EgaColour = 5;  // enhanced adapter in a colour mode
constexpr MonitorType VgaOnMonoController = 6;  // VGA-class display on the monochrome controller
constexpr MonitorType VgaColour = 7;
constexpr MonitorType McgaMono = 8;
constexpr MonitorType McgaColour = 9;
constexpr MonitorType Ega200Lines = 10;  // enhanced adapter in a colour mode on a 200-line display
constexpr MonitorType VgaMono = 11;      // VGA-class monochrome display on the colour controller
}  // namespace monitor
inline bool IsMonochrome(MonitorType m) { return m < monitor::Cga; }

enum class FrameStyle : int16_t { Single = 1, Double = 2, DoubleHorizontal = 3, DoubleVertical = 4 };

// The screen found at start-up: 50 rows x 80 columns plus one cell, as
// character/attribute words (low byte character).
struct BackgroundScreen {
  uint16_t cells[4001];
};

struct CursorState {
  uint8_t startLine = 0, endLine = 0;  // shape
  uint8_t row = 0, column = 0;         // 0-based position
};

constexpr int16_t kActivePage = -1;

void MoveCursor(int row, int column);
void PrintAtCursor(std::string_view text, int attr);
void FillBox(int top, int left, int bottom, int right, int attr, int page = kActivePage);
void DrawFrame(int top, int left, int bottom, int right, int style, int attr, int page = kActivePage);
void PaintAttr(int top, int left, int bottom, int right, int attr);
void SaveRegion(int top, int left, int bottom, int right, uint16_t* buffer, int page = kActivePage);
void RestoreRegion(int top, int left, int bottom, int right, const uint16_t* buffer, int page = kActivePage);
void ScrollRegionUp(int top, int left, int bottom, int right, int n, int page = kActivePage);
void ScrollRegionDown(int top, int left, int bottom, int right, int n, int page = kActivePage);
void ClearScreen();
// Never waits: 0 when no key is waiting. Serves what the host asks for in
// between (see SetEndHandler, SetShrinkHandler).
KeyCode ReadKey();
// Whether a key waits in the keyboard buffer, for a loop that works between
// looks: a look at the buffer alone, so it never counts as waiting and costs
// next to nothing. Keys reach the buffer while the program reads its file.
bool KeyWaiting();
void Beep();
uint32_t ReadTicks();
void WaitTicks(int n);
void ShowCursor();
void HideCursor();
CursorState GetCursor();
void SetCursor(const CursorState& saved);
MonitorType DetectMonitor();
// 25, 43 or 50 rows, or 24 where the display is too short for 25 (which 25
// rows then fail); false when the adapter or the display cannot.
bool SetTextRows(int rows);
int ScreenRowsFromBios();  // rows of the current mode, from the BIOS data area
int LargestTextRows();     // the most rows of a text mode the display shows now (24 at least)

// Shows the whole screen afresh, as video memory holds it, whatever else was
// written to the display meanwhile. ClearScreen does the same, so every full
// redraw also wipes such output.
void RepaintScreen();

// The handlers below are kept as far addresses (RegisterHandler), so that
// the layer's record in memory holds no host pointer; each is called with a
// register record of its own.
//
// What ReadKey runs, in the program's main flow, when the host asks the
// program to end (the terminal hung up or its input ended, SIGTERM): the
// program's orderly way out, which does not return. Without one the process
// ends as the host's signal would have ended it.
void SetEndHandler(InterruptHandler handler);
// What ReadKey runs when the display has become too short for the text mode,
// or holds 25 rows again while the 24 that stand in for them are shown,
// while no box is shown (a box belongs to a dialog, which keeps the screen
// until it ends; a box is gone once the screen is cleared or what it
// covered is drawn again, as a dialog's close or the key loop's redraw
// does): AX nonzero when it chose a mode that fits and
// redrew, and ReadKey then returns Ctrl+L so that its caller brings its
// screen up to date. nullptr: the host asks the user to grow the display
// instead.
void SetShrinkHandler(InterruptHandler handler);
// The boxes on the screen belong to a picture its owner draws whole again
// (the opening menu): none holds anything to put back, so the shrink handler
// may change the mode under them.
void ForgetBoxes();

// Viewer operations built on the primitives.
void PrintAt(int row, int column, std::string_view text, int attr);
void DrawBox(int top, int left, int bottom, int right, int style, int attr);
struct BoxRect {
  int top, left, bottom, right;
};
// The centred dialog box of height h: columns 14..67, top (screenRows - h) \ 2 + 1.
BoxRect CentredBox(int screenRows, int h);
int CentredColumn(int length);  // 40 - length \ 2
// Text inside a box: cut where it would reach the box's right frame.
void PrintInBox(const BoxRect& box, int row, int column, std::string_view text, int attr);
// Centred (CentredColumn) and cut to stay inside the box with `reserve`
// columns after it (a gap and the cursor); returns the column after its end.
int PrintCentred(const BoxRect& box, int row, std::string_view text, int attr, int reserve = 0);
// The longest text PrintCentred shows whole in `box` with `reserve`.
int CentredRoom(const BoxRect& box, int reserve = 0);

// Reading back what is on the screen (tests, the paste feature).
uint16_t CellAt(int row, int column);  // character | attribute << 8

}  // namespace docview
