// Text search: F3 and Shift+F3 ask for a text and look for it line by line,
// forward or backward, without wrapping at either end; Space goes on from
// the last hit. The scan walks two pages at a time through the line buffer,
// shows the page it has reached on the status line and stops at Esc. A hit
// puts its line on the second text row; the key loop then scrolls it into
// view and highlights it. Without a hit the view is put back as it was.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "navigation/navigation.h"
#include "navigation/search_ahead.h"
#include "navigation/search_scan.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

enum class Outcome : uint8_t { Running, Hit, NotFound, Cancelled };

struct SavedView {
  int16_t bufferPage;
  int32_t topLine;
  int32_t bufferFirstLine;
};

std::string_view SearchText() {
  const SearchState& s = Search();
  return {s.searchText, strnlen(s.searchText, sizeof s.searchText)};
}

bool IgnoreCase() { return Trailer().searchIgnoresCase != 0; }

// The last buffer index that holds a line: the last one of slot 2.
int LastLineIndex() { return PageStride() + Trailer().linesPerPage; }

// The pair the key loop would load for a window starting at `line`.
int PairFor(int64_t line) {
  int64_t page = (line - 1) / PageStride() + 1;
  if (page >= Trailer().pageCount) --page;
  return int(std::max<int64_t>(page, 1));
}

// Space after the view moved away from the last hit: the buffer may hold
// other pages by now, and foundLine would point outside it. The pair that
// holds the first line to look at comes in first, so the search goes on
// from the hit and every index it reads exists.
void HoldLineInBuffer(int32_t line) {
  const LineBuffer& b = Buffer();
  const int64_t index = int64_t(line) - b.bufferFirstLine + 1;
  const bool loaded =
      b.bufferFirstLine != ForceRedraw && b.bufferPage >= 1 && b.bufferPage <= Trailer().pageCount;
  if (!loaded || index < 1 || index > LastLineIndex() + 1) LoadPagePair(PairFor(line));
}

// The 1-based column of the text in the line without its colour codes; 0
// when it is not there, which happens when the line matched only through
// colour bytes.
int HitColumn(std::string_view line, const TextFinder& finder) {
  const size_t at = finder.Find(StripColourCodes(line));
  return at == TextFinder::npos ? 0 : int(at) + 1;
}

// Page separator rows are no text of the document (printing and pasting
// leave them out too): the scan passes them by.
bool SeparatorRow(int k) { return Trailer().pageSeparator != 0 && k % PageStride() == 0; }

// Examines indices start to end in steps of dir, polling the keyboard once
// per line; a line that matched only through colour bytes is no hit.
// Forward, the lines whose texts lie back to back are looked through at
// once, and the lines found to hold no hit are only polled for.
Outcome ScanPair(int start, int end, int dir, const TextFinder& finder, int& hitIndex, int& column) {
  PairLines pair;
  const int last = LastLineIndex();
  int next = start;  // forward: the first index that may hold a hit
  for (int k = start; dir > 0 ? k <= end : k >= end; k += dir) {
    if (KeyWaiting() && ReadKey() == key::Esc) return Outcome::Cancelled;
    if (k < 1 || k > last || SeparatorRow(k)) continue;  // no line of text there
    if (dir > 0) {
      if (k < next) continue;
      next = pair.NextCandidate(k, end, finder);
      if (next > k) continue;
    }
    const std::string_view line = pair.Line(k);
    if (finder.Find(line) == TextFinder::npos) continue;
    column = HitColumn(line, finder);
    if (column == 0) continue;
    hitIndex = k;
    return Outcome::Hit;
  }
  return Outcome::Running;
}

// The pair after `page` in the direction of the scan and the index to
// start at; false at the end of the document.
bool NextPair(int dir, int& page, int& start) {
  const DocTrailer& t = Trailer();
  if (dir > 0) {
    if (page >= t.pageCount - 1) return false;
    page += 2;
    start = 1;
    if (page >= t.pageCount) {
      page = t.pageCount - 1;
      start = t.linesPerPage + 1;  // past the page searched already
    }
  } else {
    if (page <= 1) return false;
    page -= 2;
    start = 2 * t.linesPerPage + 1;
    if (page < 1) {
      page = 1;
      // Past page 2, searched already: its first line is index stride + 1
      // (linesPerPage + 1 would be that very line without separators).
      start = PageStride();
    }
  }
  return true;
}

// The look-ahead starts when this many pages lie beyond the first pair:
// for fewer, starting its helpers takes longer than loading every pair.
constexpr int kAheadFrom = 32;
// While the look-ahead passes pairs by, the status line shows the page
// reached and the keyboard is looked at for each of the first pairs, as
// when every pair is loaded, and then once every so many pairs (128 pages:
// Esc still ends the scan within a fraction of a millisecond).
constexpr int kPairsShownEach = 8;
constexpr int kPairsPerLook = 64;

// Whether the lines of pair `page` that the scan looks at from `start` to
// `end` may hold the text; each of its pages is asked of the look-ahead,
// in the scan's order.
bool PairMayHold(int page, int start, int end, int dir, PagesAhead& ahead) {
  const int lines = Trailer().linesPerPage, stride = PageStride();
  const int low = std::min(start, end), high = std::max(start, end);
  const bool first = low <= lines && high >= 1;
  const bool second = low <= stride + lines && high >= stride + 1 && page + 1 <= Trailer().pageCount;
  bool may = false;
  if (dir < 0 && second) may = ahead.MayHold(page + 1);
  if (first) may = ahead.MayHold(page) || may;
  if (dir > 0 && second) may = ahead.MayHold(page + 1) || may;
  return may;
}

void RestoreView(const SavedView& saved) {
  ViewState& v = View();
  LineBuffer& b = Buffer();
  const bool hadPair = saved.bufferFirstLine != ForceRedraw && saved.bufferPage >= 1 &&
                       saved.bufferPage <= Trailer().pageCount;
  if (hadPair) LoadPagePair(saved.bufferPage);
  v.topLine = saved.topLine;
  b.bufferFirstLine = saved.bufferFirstLine;
  if (hadPair) {
    RedrawText();
  } else {
    v.lastDrawnTop = ForceRedraw;  // the key loop loads and draws
  }
}

// "Searching...   Page: " and the page.
class SearchingText {
 public:
  SearchingText() : text_(FetchMessage(msg::Searching)), placeholder_(text_.find("&&")) {}
  void Show(int page) const {
    std::string status = text_;
    if (placeholder_ != std::string::npos) status.replace(placeholder_, 2, std::to_string(page));
    StatusText(status);
  }

 private:
  std::string text_;  // fetched once: in line tables every fetch of a message reads the file
  size_t placeholder_;
};

// The scan from the pair after the one in the buffer on. With far to go,
// the look-ahead tells which pairs to load; the others are passed by.
Outcome ScanOn(int dir, int start, int end, const TextFinder& finder, const SearchingText& searching,
               int& hitIndex, int& column) {
  const DocTrailer& t = Trailer();
  int page = Buffer().bufferPage;
  std::unique_ptr<PagesAhead> ahead;
  if ((dir > 0 ? t.pageCount - page - 1 : page - 1) >= kAheadFrom)
    ahead = std::make_unique<PagesAhead>(dir > 0 ? page + 2 : page - 1, dir, finder);
  const bool lookingAhead = ahead != nullptr && ahead->Running();
  RecordsAhead records;
  for (int pairs = 0;; ++pairs) {
    if (!NextPair(dir, page, start)) return Outcome::NotFound;
    if (lookingAhead && !PairMayHold(page, start, end, dir, *ahead)) {
      if (pairs < kPairsShownEach || pairs % kPairsPerLook == 0) {
        searching.Show(page);
        LetMachineRunMeanwhile();
        if (KeyWaiting() && ReadKey() == key::Esc) return Outcome::Cancelled;
      }
      continue;
    }
    LoadPagePairAhead(page, records);
    searching.Show(page);
    HoldPairText();
    const Outcome o = ScanPair(start, end, dir, finder, hitIndex, column);
    if (o != Outcome::Running) return o;
  }
}

Outcome Scan(int& hitIndex, int& column) {
  SearchState& s = Search();
  LineBuffer& b = Buffer();
  const DocTrailer& t = Trailer();
  if (t.pageCount < 1) return Outcome::NotFound;
  const int dir = s.searchDirection < 0 ? -1 : 1;
  const int end = dir > 0 ? 2 * t.linesPerPage + 1 : 1;
  HoldLineInBuffer(dir > 0 ? s.foundLine : s.foundLine - 2);
  // Forward from foundLine, backward from two lines above it; the start is
  // kept where an index can be, one step beyond the end at most.
  const int64_t first = int64_t(s.foundLine) - b.bufferFirstLine + (dir > 0 ? 1 : -1);
  int start = dir > 0 ? int(std::clamp<int64_t>(first, 1, end + 1))
                      : int(std::clamp<int64_t>(first, 0, 2 * t.linesPerPage + 1));
  const TextFinder finder(SearchText(), IgnoreCase());
  const SearchingText searching;
  searching.Show(b.bufferPage);
  HoldPairText();
  const Outcome o = ScanPair(start, end, dir, finder, hitIndex, column);
  if (o != Outcome::Running) return o;
  return ScanOn(dir, start, end, finder, searching, hitIndex, column);
}

}  // namespace

int SearchHelpers() { return PagesAhead::HelperCount(); }

void NewSearch(int direction) {
  SearchState& s = Search();
  NavigationData& nav = Navigation();
  s.searchDirection = int16_t(direction < 0 ? -1 : 1);
  PromptBox(msg::SearchPrompt, kSearchTextWidth);
  std::string text = nav.promptKey == key::Esc ? std::string() : std::string(nav.promptText);
  text.resize(std::min(text.size(), size_t(kSearchTextWidth)));
  if (IgnoreCase()) {
    for (char& c : text) c = char(FoldCase(uint8_t(c)));
  }
  std::memcpy(s.searchText, text.data(), text.size());
  s.searchText[text.size()] = '\0';
  s.foundLine = 0;
  s.foundColumn = 0;
  View().lastDrawnTop = ForceRedraw;  // the prompt box is painted over
}

void FindNext() {
  SearchState& s = Search();
  if (SearchText().empty()) return;
  ViewState& v = View();
  LineBuffer& b = Buffer();
  const SavedView saved{b.bufferPage, v.topLine, b.bufferFirstLine};
  if (s.foundLine == 0) s.foundLine = v.topLine;
  int hitIndex = 0, column = 0;
  const Outcome outcome = Scan(hitIndex, column);
  if (outcome == Outcome::Hit) {
    s.foundColumn = int16_t(column);
    PushReturn();
    s.foundLine = b.bufferFirstLine + hitIndex;  // the hit's line plus 1
    v.topLine = s.foundLine - 2;
    s.searchHitPending = 1;
    // With other pages in the buffer than the window was drawn from, the
    // key loop loads and draws afresh even where topLine stays the same.
    if (b.bufferFirstLine != saved.bufferFirstLine) v.lastDrawnTop = ForceRedraw;
    return;
  }
  if (outcome == Outcome::NotFound) {
    StatusText(FetchMessage(msg::NoMatch));
    GetKey();
  }
  ShowStatusLine();
  s.foundLine = 0;
  RestoreView(saved);
}

}  // namespace docview
