// Pieces shared by the viewer's own files and not used elsewhere.
#pragma once

#include <string>

namespace docview {

// The document line of text row i (1-based) of the window, from the line
// buffer or, for rows beyond its two pages, from the further page.
std::string WindowLine(int textRow);

// The handler bodies of F1, F9 and Shift+F9 without the closing FullRedraw,
// which the key table adds.
void HelpScreen();
void ChangeRows();
void NextHalfScreenMode();

// The start-up's exit sequence (SetExitSequence), which does not return;
// nothing when none is set.
void RunExitSequence();

// The smallest wait, in ticks, that a speed digit sets between two
// automatic scroll steps is 0; the largest is this.
constexpr int kMaxScrollDelay = 40;

}  // namespace docview
