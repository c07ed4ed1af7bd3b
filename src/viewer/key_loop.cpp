// The main key loop. Each pass first brings the screen in line with the view
// state (keeping topLine inside the document, reloading the line buffer,
// rewriting the page indicator, redrawing the text, flashing at a document
// end, showing a search hit), then reads one key and runs its entry of the
// key table. Handlers only do arithmetic; range checks happen at the top of
// the next pass.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "container/doc_trailer.h"
#include "machine/pc.h"
#include "viewer/view_state.h"
#include "viewer/viewer_private.h"

namespace docview {

namespace {

void ForceTextRedraw() { View().lastDrawnTop = ForceRedraw; }

bool LineUp() { return --View().topLine, true; }
bool LineDown() { return ++View().topLine, true; }
bool PageUp() { return View().topLine -= View().windowRows - 3, true; }
bool PageDown() { return View().topLine += View().windowRows - 3, true; }

bool StartOfDocument() {
  ViewState& v = View();
  // topLine may already be 1: the column change alone must still show.
  if (v.leftColumn != 1) ForceTextRedraw();
  v.leftColumn = 1;
  v.topLine = 1;
  return true;
}

bool EndOfDocument() { return View().topLine = View().topLineLimit - 1, true; }

bool ScrollLeft() {
  ViewState& v = View();
  if (v.leftColumn <= 1) return false;
  --v.leftColumn;
  ForceTextRedraw();
  return true;
}

bool ScrollRight() {
  ViewState& v = View();
  if (v.leftColumn >= v.maxLeftColumn) return false;
  ++v.leftColumn;
  ForceTextRedraw();
  return true;
}

bool FastRight() {
  ViewState& v = View();
  v.leftColumn = int16_t(v.leftColumn + 5 > v.maxLeftColumn ? v.maxLeftColumn : v.leftColumn + 5);
  ForceTextRedraw();
  return true;
}

bool FastLeft() {
  ViewState& v = View();
  if (v.leftColumn <= 1) return false;
  v.leftColumn = int16_t(v.leftColumn - 5 < 1 ? 1 : v.leftColumn - 5);
  ForceTextRedraw();
  return true;
}

bool MaxLeft() {
  View().leftColumn = 1;
  ForceTextRedraw();
  return true;
}

bool MaxRight() {
  View().leftColumn = View().maxLeftColumn;
  ForceTextRedraw();
  return true;
}

bool AutoScrollForward() { return View().autoScrollDir = 1, true; }
bool AutoScrollBackward() { return View().autoScrollDir = -1, true; }

bool Help() { return HelpScreen(), true; }
bool Rows() { return ChangeRows(), true; }
bool HalfScreen() { return NextHalfScreenMode(), true; }
bool Foreground() { return NextForeground(), true; }
bool Background() { return NextBackground(), true; }

bool TsrExit() { return Flags().menuEnabled && Flags().popupResident; }

bool Quit() {
  if (Search().searchHitPending) return false;  // the next pass removes the highlight
  View().quitRequested = 1;
  return true;
}

// The viewer's own rows; the features' rows come from the layers above.
constexpr KeyBinding kKeyTable[] = {
    {key::Up, LineUp, Then::Loop},
    {key::Down, LineDown, Then::Loop},
    {key::PgUp, PageUp, Then::Loop},
    {key::PgDn, PageDown, Then::Loop},
    {key::Home, StartOfDocument, Then::Loop},
    {key::End, EndOfDocument, Then::Loop},
    {key::Left, ScrollLeft, Then::Loop},
    {key::Right, ScrollRight, Then::Loop},
    {key::Tab, FastRight, Then::Loop},
    {key::ShiftTab, FastLeft, Then::Loop},
    {key::CtrlLeft, MaxLeft, Then::Loop},
    {key::CtrlRight, MaxRight, Then::Loop},
    {key::Plus, AutoScrollForward, Then::Loop},
    {key::Minus, AutoScrollBackward, Then::Loop},
    {key::F1, Help, Then::Full},
    {key::F9, Rows, Then::Full},
    {key::ShiftF9, HalfScreen, Then::Full},
    {'F', Foreground, Then::Loop},
    {'f', Foreground, Then::Loop},
    {'B', Background, Then::Loop},
    {'b', Background, Then::Loop},
    {key::F10, TsrExit, Then::Exit},
    {key::Esc, Quit, Then::Loop},
    // The letters readers of other pagers reach for (terminals often keep
    // F1 for themselves), where the table has room: j k h q, / ? n (the
    // search's rows), and g G as the start and end; other capitals stay free.
    {'q', Quit, Then::Loop},
    {'j', LineDown, Then::Loop},
    {'k', LineUp, Then::Loop},
    {'h', Help, Then::Full},
    {'g', StartOfDocument, Then::Loop},
    {'G', EndOfDocument, Then::Loop},
    {key::CtrlL, [] { return RepaintScreen(), true; }, Then::Loop},
};

// The rows the layers above add and the exit sequence: program wiring, the
// same for every run, so kept outside the program's memory (which holds no
// host pointers) and not reset with the machine.
struct Wiring {
  static constexpr int kMaxTables = 4;
  std::span<const KeyBinding> tables[kMaxTables];
  int tableCount = 0;
  void (*exitSequence)() = nullptr;
};
Wiring wiring;

const KeyBinding* FindBinding(std::span<const KeyBinding> rows, KeyCode k) {
  for (const KeyBinding& b : rows)
    if (b.code == k) return &b;
  return nullptr;
}

// A key has one row in all the tables, so the order they are looked in
// does not matter.
void Dispatch(KeyCode k) {
  const KeyBinding* b = FindBinding(kKeyTable, k);
  for (int i = 0; b == nullptr && i < wiring.tableCount; ++i) b = FindBinding(wiring.tables[i], k);
  if (b == nullptr || !b->handler()) return;
  if (b->then == Then::Full) FullRedraw();
  if (b->then == Then::Exit) RunExitSequence();
}

// Moves the view sideways until the search hit lies inside screen columns
// 2 to 79; true when it moved.
bool BringHitIntoView(int length) {
  ViewState& v = View();
  const int column = Search().foundColumn;
  bool moved = false;
  for (;;) {
    if (v.leftColumn < column && column + length <= v.leftColumn + 79) break;
    moved = true;
    if (v.leftColumn >= column) {
      if (v.leftColumn - 10 < 1) {
        v.leftColumn = 1;
        break;
      }
      v.leftColumn = int16_t(v.leftColumn - 10);
    } else {
      if (v.leftColumn + 10 > v.maxLeftColumn) {
        v.leftColumn = v.maxLeftColumn;
        break;
      }
      v.leftColumn = int16_t(v.leftColumn + 10);
    }
  }
  return moved;
}

void ShowSearchHit() {
  ViewState& v = View();
  SearchState& s = Search();
  const int length = int(strnlen(s.searchText, sizeof s.searchText));
  if (BringHitIntoView(length)) RedrawText();
  const int attr = v.textAttr > 111 ? 15 : uint8_t(Trailer().barAttr);
  const int64_t textRow = int64_t(s.foundLine) - v.topLine;
  if (textRow >= 1 && textRow <= v.windowRows - 2) {
    const std::string plain = StripColourCodes(WindowLine(int(textRow)));
    const size_t start = size_t(s.foundColumn - 1);
    std::string hit = start < plain.size() ? plain.substr(start, size_t(length)) : "";
    hit.resize(size_t(length), ' ');
    const int column = s.foundColumn - v.leftColumn + 1;
    if (column >= 1 && column <= 80) {
      hit.resize(std::min(hit.size(), size_t(81 - column)));
      PrintAt(v.windowTopRow + int(textRow), column, hit, attr);
    }
  }
  ShowStatusLine();
  s.foundColumn = 0;
}

// Keeps topLine inside the document and marks the bar to flash at an end.
void ClampTopLine() {
  ViewState& v = View();
  v.flashRow = 0;
  if (v.topLine < 1) {
    v.topLine = 1;
    v.flashRow = v.windowTopRow;
  }
  if (v.topLine >= v.topLineLimit) {
    v.topLine = v.topLineLimit - 1;
    v.flashRow = v.windowBottomRow;
  }
}

void ReloadIfOutside() {
  const ViewState& v = View();
  const LineBuffer& b = Buffer();
  const int32_t stride = PageStride();
  if (v.topLine >= b.bufferFirstLine && v.topLine + v.windowRows - 2 <= b.bufferFirstLine + 2 * stride) {
    return;
  }
  int32_t page = (v.topLine - 1) / stride + 1;
  if (page >= Trailer().pageCount) --page;
  if (page <= 0) page = 1;
  LoadPagePair(int(page));
}

void BringScreenUpToDate() {
  ViewState& v = View();
  ClampTopLine();
  if (v.topLine != v.lastDrawnTop) {
    ReloadIfOutside();
    // At the document end the bottom text row shows the blank line after the
    // last one; without separators that line would count as a page of its own.
    const int32_t page = (v.topLine + v.windowRows - 4) / PageStride() + 1;
    v.currentPage = int16_t(std::min<int32_t>(page, std::max<int16_t>(Trailer().pageCount, 1)));
    if (Trailer().showPageIndicator && v.currentPage != v.shownPage) {
      v.shownPage = v.currentPage;
      WritePageIndicator(v.currentPage);
    }
    RedrawText();
  }
  if (v.flashRow != 0) {
    FlashRow(v.flashRow);
    v.autoScrollDir = 0;
  }
  SearchState& s = Search();
  if (s.foundColumn != 0) {
    ShowSearchHit();
  } else if (s.searchHitPending) {
    s.searchHitPending = 0;
    RedrawText();
    ShowStatusLine();
  }
}

KeyCode NextKey() {
  if (Flags().startWithIndex) {
    Flags().startWithIndex = 0;
    return key::F7;
  }
  return GetKey();
}

}  // namespace

std::span<const KeyBinding> ViewerKeyBindings() { return kKeyTable; }

void AddKeyBindings(std::span<const KeyBinding> rows) {
  for (int i = 0; i < wiring.tableCount; ++i)
    if (wiring.tables[i].data() == rows.data()) return;
  if (wiring.tableCount < Wiring::kMaxTables) wiring.tables[wiring.tableCount++] = rows;
}

void SetExitSequence(void (*exitSequence)()) { wiring.exitSequence = exitSequence; }

void RunExitSequence() {
  if (wiring.exitSequence != nullptr) wiring.exitSequence();
}

// Repaints the whole screen: the background found at start-up, the window's
// bars; the next pass draws the text.
void FullRedraw() {
  ViewState& v = View();
  ClearScreen();
  // A screen switched to fewer rows than it had at start-up shows only what fits.
  const int rows = v.startupRows < v.screenRows ? v.startupRows : v.screenRows;
  if (rows >= 1) RestoreRegion(1, 1, rows, 80, Viewer().background.cells);
  SetCursor(v.savedCursor);
  LayoutWindow();
  v.lastDrawnTop = ForceRedraw;
  HideCursor();
  v.viewerShown = 1;
  DrawTitleBar();
  ShowStatusLine();
  v.shownPage = 0;
  v.quitRequested = 0;
}

// Blinks a bar inverted twice, then drops the keys that came meanwhile.
void FlashRow(int row) {
  const int bar = uint8_t(Trailer().barAttr);
  const int inverted = ((bar & 0x0F) << 4) | (bar >> 4);
  int attr = bar;
  for (int i = 0; i < 4; ++i) {
    attr = attr == bar ? inverted : bar;
    PaintAttr(row, 1, row, 80, attr);
    WaitTicks(1);
  }
  while (ReadKey() != 0) {
  }
}

void KeyLoop() {
  do {
    BringScreenUpToDate();
    Dispatch(NextKey());
  } while (!View().quitRequested);
}

}  // namespace docview
