// The list widget and the index pick list built on it.
//
// The list keeps only where it stands (in the navigation record): entries
// are drawn, and tested by the letter search, through the caller's
// callbacks, so a list over the index holds no copy of it. Each move draws
// at most the two rows that change, or the whole list when it scrolls.
#include <algorithm>
#include <string>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "navigation/navigation_private.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

// The first shown entry before anything is drawn: above any current entry,
// so the first update draws the whole list.
constexpr int16_t kNothingShown = 999;

// The index list's placement needs indexWidth <= 74 to lie inside the screen.
constexpr int kMaxListWidth = 74;

ListState& List() { return Navigation().list; }

struct ListKey {
  KeyCode code;
  int (*target)(const ListState& s, const ListSpec& list);  // the new current entry, not yet clipped
};

constexpr ListKey kListKeys[] = {
    {key::Up, [](const ListState& s, const ListSpec&) { return s.current - 1; }},
    {key::Down, [](const ListState& s, const ListSpec&) { return s.current + 1; }},
    {key::Home, [](const ListState&, const ListSpec&) { return 1; }},
    {key::End, [](const ListState&, const ListSpec& l) { return l.count; }},
    {key::PgUp, [](const ListState& s, const ListSpec& l) { return s.current - l.rows; }},
    {key::PgDn, [](const ListState& s, const ListSpec& l) { return s.current + l.rows; }},
};

void DrawEntry(const ListSpec& list, int entry, int attr) {
  const int row = list.top + 1 + entry - List().firstShown;
  if (row <= list.top || row > list.top + list.rows) return;
  list.draw(entry, row, list.left + 1, list.width, attr);
}

void DrawAllRows(const ListSpec& list) {
  for (int k = 0; k < list.rows; ++k) {
    const int entry = List().firstShown + k;
    if (entry <= list.count) {
      list.draw(entry, list.top + 1 + k, list.left + 1, list.width, list.attr);
    } else {
      PrintAt(list.top + 1 + k, list.left + 1, std::string(size_t(std::max(list.width, 0)), ' '), list.attr);
    }
  }
}

// Clips the current entry and draws what changed since the last update.
void BringUpToDate(const ListSpec& list) {
  ListState& s = List();
  s.current = int16_t(std::clamp<int>(s.current, 1, list.count));
  if (s.current == s.previous) return;
  if (s.firstShown > s.current) {
    s.firstShown = s.current;
    DrawAllRows(list);
  } else if (s.current < s.firstShown + list.rows) {
    DrawEntry(list, s.highlighted, list.attr);
  } else {
    s.firstShown = int16_t(s.current - list.rows + 1);
    DrawAllRows(list);
  }
  DrawEntry(list, s.current, list.selectAttr);
  s.highlighted = s.current;
  s.previous = s.current;
}

// Whether a text, leading blanks skipped and its first letter upper-cased,
// begins with `c`.
bool BeginsWith(const std::string& text, int c) {
  const size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  int first = uint8_t(text[i]);
  if (first >= 'a' && first <= 'z') first -= 32;
  return first == c;
}

// The entry after the current one (wrapping round, the current one last)
// whose text begins with `c`; the current entry when none does.
int LetterSearch(const ListSpec& list, int c) {
  const int current = List().current;
  if (list.text == nullptr) return current;
  for (int step = 1; step <= list.count; ++step) {
    const int entry = (current - 1 + step) % list.count + 1;
    if (BeginsWith(list.text(entry), c)) return entry;
  }
  return current;
}

int IndexWidth() { return std::clamp<int>(Trailer().indexWidth, 0, kMaxListWidth); }

std::string IndexText(int entry) {
  std::string text;
  ReadIndexEntry(entry, &text);
  return text;
}

void DrawIndexEntry(int entry, int row, int column, int width, int attr) {
  std::string shown = " " + IndexText(entry);
  shown.resize(size_t(width), ' ');
  PrintAt(row, column, shown, attr);
}

}  // namespace

// Runs the list until Enter (the current entry) or Esc (0).
int RunList(const ListSpec& list) {
  if (list.count < 1 || list.rows < 1) return 0;
  DrawFrame(list.top, list.left, list.top + list.rows + 1, list.left + list.width + 1,
            int(FrameStyle::Single), list.attr);
  ListState& s = List();
  s = ListState{1, kNothingShown, 0, 0};
  for (;;) {
    if (s.current != s.previous) BringUpToDate(list);
    KeyCode k = WaitForKey();
    if (k > 96) k = KeyCode(k - 32);
    if (k == key::Enter) return s.current;
    if (k == key::Esc) return 0;
    const ListKey* move = std::find_if(std::begin(kListKeys), std::end(kListKeys),
                                       [k](const ListKey& m) { return m.code == k; });
    if (move != std::end(kListKeys)) {
      // Clipped to the list's ends by the update: the cursor keys never wrap.
      s.current = int16_t(std::clamp(move->target(s, list), -32768, 32767));
    } else if (k > 0) {
      s.current = int16_t(LetterSearch(list, k));
    }
  }
}

// The index in a list centred in the viewer window.
void PickList(int32_t& line) {
  const DocTrailer& t = Trailer();
  const ViewState& v = View();
  if (t.indexCount < 1) return;
  ListSpec list{};
  list.count = t.indexCount;
  list.rows = std::min<int>(v.windowRows - 6, t.indexCount);
  // An index wider than the screen allows is shown cut to the widest list.
  const int width = IndexWidth();
  list.left = 38 - width / 2;
  list.width = width + 2;
  list.top = (v.windowRows - list.rows) / 2 + v.windowTopRow - 1;
  list.attr = uint8_t(t.indexAttr);
  list.selectAttr = uint8_t(t.indexSelectAttr);
  list.draw = DrawIndexEntry;
  list.text = IndexText;
  const BoxRect box{list.top, list.left, list.top + list.rows + 1, list.left + list.width + 1};
  OpenDialog(box);
  const int chosen = RunList(list);
  CloseDialog();
  if (chosen > 0) line = ReadIndexEntry(chosen);
}

}  // namespace docview
