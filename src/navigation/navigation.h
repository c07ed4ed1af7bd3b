// Navigation aids: the prompt widgets, page jump and the return stack, and
// the text search.
//
// Sections: the prompt widgets (edit_field.cpp), page jump and return stack
// (page_jump.cpp), text search (search.cpp, with the scan's text access and
// substring finder in search_scan.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/screen.h"

namespace docview {

// ---- prompt line editor (edit_field.cpp) ---------------------------------
// Edits `text` in place at the cursor, `width` cells, in `attr`; returns 13
// (Enter) or 27 (Esc). With `masked` the typed characters show as the mask.
KeyCode EditField(std::string& text, int width, int attr, bool masked = false);
// A box in the middle of the viewer window with message `message` and an
// empty field of `width`; sets the prompt results.
void PromptBox(int message, int width, bool masked = false);
int32_t TextValue(std::string_view text);

// ---- page jump and return stack (page_jump.cpp) ----------------------------
// The return stack is the trailer's jumpDepth and jumpStack, so it is saved
// and reloaded with the other settings.
constexpr int kReturnStackSize = 10;
// Saves topLine on the return stack; a full stack forgets its oldest entry.
void PushReturn();
// Backspace: back to the position saved last; nothing when none is saved.
void PopReturn();
// F4: asks for a page number and moves to the page's first line.
void JumpToPage();

// ---- text search (search.cpp) ------------------------------------------------
constexpr int kSearchTextWidth = 25;

struct SearchState {
  int16_t foundColumn;       // column of a hit to show, 0 = none
  int32_t foundLine;         // line of the last hit plus 1; 0 = start from the view
  char searchText[kSearchTextWidth + 1];  // NUL-terminated; empty = no search
  int16_t searchHitPending;  // a hit is on screen
  int16_t searchDirection;   // 1 forward, -1 backward
};

// F3 (direction 1) and Shift+F3 (-1): asks for the text to look for.
void NewSearch(int direction);
// Looks for the next hit from the last one (or from the view) in the search
// direction; returns with the hit set up for the key loop to show, or with
// the view as it was.
void FindNext();

struct NavigationData {
  KeyCode promptKey;
  int16_t promptValue;
  char promptText[32];  // NUL-terminated
  SearchState search;
};

NavigationData& Navigation();
inline SearchState& Search() { return Navigation().search; }

}  // namespace docview
