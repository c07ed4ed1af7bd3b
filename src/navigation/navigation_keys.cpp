// The navigation aids' rows of the viewer's key table: page jump and return,
// bookmarks, the index and the search.
#include <span>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

bool PageJump() { return JumpToPage(), true; }
bool ReturnFromJump() { return PopReturn(), true; }

bool Bookmark() { return SetBookmark(), true; }
bool Bookmarks() { return UseBookmark(), true; }

bool Index() {
  if (Trailer().indexCount == 0) return false;
  ShowIndex();
  return true;
}

// The search keys hand over to the search, which returns into the loop with
// a hit to show or with the view as it was.
bool SearchForward() {
  NewSearch(1);
  FindNext();
  return true;
}

bool SearchBackward() {
  NewSearch(-1);
  FindNext();
  return true;
}

bool ContinueSearch() { return FindNext(), true; }

constexpr KeyBinding kNavigationKeys[] = {
    {key::F5, Bookmark, Then::Loop},
    {key::F6, Bookmarks, Then::Full},
    {key::F7, Index, Then::Loop},
    {key::F4, PageJump, Then::Loop},
    {key::Backspace, ReturnFromJump, Then::Loop},
    {key::F3, SearchForward, Then::Loop},
    {key::ShiftF3, SearchBackward, Then::Loop},
    {key::Space, ContinueSearch, Then::Loop},
    // As readers of other pagers search.
    {'/', SearchForward, Then::Loop},
    {'?', SearchBackward, Then::Loop},
    {'n', ContinueSearch, Then::Loop},
};

}  // namespace

std::span<const KeyBinding> NavigationKeyBindings() { return kNavigationKeys; }

}  // namespace docview
