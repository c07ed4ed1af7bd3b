// Navigation aids: the prompt widgets and the state of the search.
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

// ---- search state ----------------------------------------------------------
struct SearchState {
  int16_t foundColumn;       // column of a hit to show, 0 = none
  int32_t foundLine;
  char searchText[26];       // NUL-terminated
  int16_t searchHitPending;  // a hit is on screen
};

struct NavigationData {
  KeyCode promptKey;
  int16_t promptValue;
  char promptText[32];  // NUL-terminated
  SearchState search;
};

NavigationData& Navigation();
inline SearchState& Search() { return Navigation().search; }

}  // namespace docview
