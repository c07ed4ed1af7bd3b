// The search's look-ahead. Helpers take the pages ahead of the scan
// a chunk at a time, in the scan's order, read their stored bytes from the
// document file with reads of their own (positional, apart from DOS and
// the machine), decode them as a load into the line buffer would, and
// note for each page whether any of its lines may hold the text. The scan
// asks page after page and loads only the pairs where one may; there it
// looks line by line as ever, so the hits are exactly those of a scan that
// loads every pair. A page the helpers cannot read or decode whole counts
// as one that may hold the text.
//
// The helpers never use the machine's memory image or the run's state:
// what they need of the trailer is copied before they start, they share
// with the scan only the block of the verdicts, and each has its own
// scratch, so the memory taken does not grow with the document.
#include "navigation/search_ahead.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"

namespace docview {

namespace {

// A helper for every processor but the scan's own: decoding the stored
// forms keeps them all busy. One still helps on a single processor, as its
// reads bypass DOS.
constexpr int kMostHelpers = kMaxHelpers;
static_assert(kMostHelpers <= kMaxHelpers);
// Pages a helper takes at a time, and how far all may be ahead of the scan
// (what a hit near the start costs in pages looked at for nothing). The
// helpers waiting for room are woken together each quarter window: a small
// window wakes them so often that the scan spends its time waking.
constexpr int32_t kChunk = 16;
constexpr int32_t kWindow = 8192;
// The most bytes one page is read with (a page block and its length, twice
// over), and the room for a chunk read at once.
constexpr int32_t kPageSpan = 2 * (2 + kBlockCapacity);
constexpr int32_t kChunkBytes = 256 * 1024;
constexpr int kLooksBeforeSleeping = 20000;

// What the helpers need of the trailer, copied before they start.
struct DocShape {
  int64_t pageTablePos;
  int pageCount;
  int linesPerPage;
  bool blockForm;
};

// One helper's own buffers.
struct Scratch {
  ApartPage page;
  char area[kExpansionArea];
  uint8_t records[(kChunk + 1) * kPageRecordSize];
  uint8_t bytes[kChunkBytes];
};

}  // namespace

// What the scan and its helpers share. The finder and the file are the
// helpers' copies of the scan's own, as they were when they started.
struct PagesAhead::Shared {
  DocShape doc;
  const TextFinder& finder;
  ApartFile file;
  int first, dir;
  int32_t total;  // pages in the scan's order from `first`
  std::atomic<int32_t> claimed{0};
  // The scan has had the verdicts of the pages before this one.
  std::atomic<int32_t> consumed{0};
  std::atomic<int32_t> stop{0};
  // Helpers waiting for room; the scan waiting for a verdict.
  std::atomic<int32_t> roomWaiters{0}, scanWaiting{0};
  // Page n's verdict is in slot n % kWindow: 2n, or 2n + 1 when it may hold the text.
  std::atomic<int32_t> verdict[kWindow];
  int32_t woken = 0;  // the scan's own: consumed when it last woke the helpers

  Shared(const DocShape& d, const TextFinder& f, int firstPage, int direction)
      : doc(d), finder(f), first(firstPage), dir(direction) {
    total = dir > 0 ? doc.pageCount - first + 1 : first;
    total = std::max(total, 0);
    for (auto& v : verdict) v.store(-1, std::memory_order_relaxed);
  }
};

namespace {

using Shared = PagesAhead::Shared;

// Whether the lines of a decoded page may hold the text. Lines whose bytes
// follow each other are looked through at once: a place running across
// two of them makes the page one that may, which the scan then settles.
bool LinesMayHold(const ApartPage& page, bool blockForm, const TextFinder& finder, char* area) {
  // A page block's lines lie in its block back to back, as they are.
  if (blockForm) return finder.Find(ApartPageText(page)) != TextFinder::npos;
  const char* run = nullptr;
  size_t length = 0;
  for (int i = 1; i <= page.count; ++i) {
    const LineBytes line = ApartLine(page, i, blockForm);
    if (!line.inMemory) return true;  // read on its own by the scan
    if (line.packed) {
      if (finder.Find({area, TextUnpacker(line.bytes, area)}) != TextFinder::npos) return true;
      continue;
    }
    if (line.bytes.empty()) continue;
    if (run != nullptr && line.bytes.data() == run + length) {
      length += line.bytes.size();
      continue;
    }
    if (run != nullptr && finder.Find({run, length}) != TextFinder::npos) return true;
    run = line.bytes.data();
    length = line.bytes.size();
  }
  return run != nullptr && finder.Find({run, length}) != TextFinder::npos;
}

// `length` bytes of the document from 1-based `position` into the scratch.
StoredBytes ReadStored(const Shared& s, Scratch& scratch, int64_t position, int64_t length) {
  const int32_t n = int32_t(std::clamp<int64_t>(length, 0, kChunkBytes));
  return StoredBytes{position, scratch.bytes, ReadApart(s.file, position - 1, scratch.bytes, n)};
}

// The verdicts on the pages lo to hi, whose records were read from lo on
// (`records` of them).
class ChunkReader {
 public:
  ChunkReader(const Shared& s, Scratch& scratch, int lo, int records)
      : s_(s), scratch_(scratch), lo_(lo), records_(records) {}

  // Where page p's stored bytes end: where the next page starts, when that
  // makes sense, else as far as one page may reach.
  int64_t SpanEnd(int p) const {
    const int64_t start = Record(p).position;
    if (p + 1 <= s_.doc.pageCount && Have(p + 1)) {
      const int64_t next = Record(p + 1).position;
      if (next > start) return std::min(next, start + kPageSpan);
    }
    return start + kPageSpan;
  }
  bool Have(int p) const { return p - lo_ >= 0 && p - lo_ < records_; }
  PageRecord Record(int p) const { return DecodePageRecord(scratch_.records + size_t(p - lo_) * kPageRecordSize); }

  // Pages lo to hi lying back to back, as a builder writes them: one read.
  void HoldAll(int hi) {
    if (!Have(lo_) || !Have(hi)) return;
    const int64_t start = Record(lo_).position, end = SpanEnd(hi);
    if (start >= 1 && end > start && end - start <= kChunkBytes) held_ = ReadStored(s_, scratch_, start, end - start);
  }

  bool MayHold(int p) {
    if (!Have(p)) return true;
    const PageRecord record = Record(p);
    const int64_t start = record.position, end = SpanEnd(p);
    const bool inside = start >= held_.start && end <= held_.start + held_.length;
    // A position before the file's start reads nothing, there as here.
    if (!inside && start >= 1) held_ = ReadStored(s_, scratch_, start, end - start);
    if (!DecodeApartPage(record, s_.doc.blockForm, s_.doc.linesPerPage, held_, scratch_.page)) return true;
    return LinesMayHold(scratch_.page, s_.doc.blockForm, s_.finder, scratch_.area);
  }

 private:
  const Shared& s_;
  Scratch& scratch_;
  int lo_, records_;
  StoredBytes held_;
};

// Pages `from` to `to` - 1 in the scan's order.
void LookThrough(Shared& s, int32_t from, int32_t to, Scratch& scratch) {
  const int lo = s.dir > 0 ? s.first + from : s.first - (to - 1);
  const int hi = s.dir > 0 ? s.first + to - 1 : s.first - from;
  // The records of lo to hi, and of the page after hi, where it starts.
  const int last = std::min(hi + 1, s.doc.pageCount);
  const int32_t want = int32_t(kPageRecordSize) * (last - lo + 1);
  const int records = ReadApart(s.file, s.doc.pageTablePos - 1 + int64_t(kPageRecordSize) * lo, scratch.records,
                                want) / int32_t(kPageRecordSize);
  ChunkReader reader(s, scratch, lo, records);
  reader.HoldAll(hi);
  for (int32_t n = from; n < to; ++n) {
    if (s.stop.load(std::memory_order_relaxed) != 0) return;
    const int page = s.dir > 0 ? s.first + n : s.first - n;
    const bool may = reader.MayHold(page);
    std::atomic<int32_t>& slot = s.verdict[n % kWindow];
    // Stored before the scan's flag is looked at, as the scan sets its flag
    // before it looks at the slot: one of the two sees the other.
    slot.store(2 * n + (may ? 1 : 0));
    if (s.scanWaiting.load() != 0) WakeWord(slot);
  }
}

// Waits until pages up to `to` fit in the window ahead of the scan; false
// when the look-ahead stops.
bool WaitForRoom(Shared& s, int32_t to) {
  for (;;) {
    if (s.stop.load() != 0) return false;
    const int32_t seen = s.consumed.load();
    if (to <= seen + kWindow) return true;
    s.roomWaiters.fetch_add(1);
    if (s.stop.load() == 0) WaitOnWord(s.consumed, seen);
    s.roomWaiters.fetch_sub(1);
  }
}

void Work(int, void* shared) {
  Shared& s = *static_cast<Shared*>(shared);
  const auto scratch = std::make_unique<Scratch>();
  for (;;) {
    const int32_t from = s.claimed.fetch_add(kChunk);
    if (from >= s.total) return;
    const int32_t to = std::min(from + kChunk, s.total);
    if (!WaitForRoom(s, to)) return;
    LookThrough(s, from, to, *scratch);
  }
}

// The scan has had the verdicts before page n; the helpers waiting for
// room are woken when it has moved on a good way, or at once.
void Publish(Shared& s, int32_t n, bool wake) {
  s.consumed.store(n);
  if ((wake || n - s.woken >= kWindow / 4) && s.roomWaiters.load() != 0) {
    s.woken = n;
    WakeWord(s.consumed);
  }
}

}  // namespace

int PagesAhead::HelperCount() { return std::clamp(ProcessorCount() - 1, 1, kMostHelpers); }

PagesAhead::PagesAhead(int first, int dir, const TextFinder& finder) {
  const DocTrailer& t = Trailer();
  const DocShape doc{t.pageTablePos, t.pageCount, t.linesPerPage, t.pageBlocks != 0};
  void* block = MapSharedBlock(sizeof(Shared));
  if (block == nullptr) return;
  shared_ = new (block) Shared(doc, finder, first, dir < 0 ? -1 : 1);
  if (shared_->total == 0) return;
  shared_->file = OpenApart(Container().documentHandle);
  if (shared_->file.descriptor < 0) return;
  StartHelpers(helpers_, HelperCount(), Work, shared_);
}

PagesAhead::~PagesAhead() {
  if (shared_ == nullptr) return;
  Shared& s = *shared_;
  s.stop.store(1);
  s.consumed.store(INT32_MAX / 2);
  WakeWord(s.consumed);
  WaitForHelpers(helpers_);
  CloseApart(s.file);
  s.~Shared();
  UnmapSharedBlock(shared_, sizeof(Shared));
}

bool PagesAhead::MayHold(int page) {
  Shared& s = *shared_;
  const int32_t n = s.dir > 0 ? page - s.first : s.first - page;
  // A page out of turn is left to the scan.
  if (!Running() || abandoned_ || n < s.consumed.load() || n >= s.total) return true;
  std::atomic<int32_t>& slot = s.verdict[n % kWindow];
  int32_t v = slot.load();
  if (v >> 1 != n) {
    Publish(s, n, true);  // the helpers may all be waiting for room
    // A page takes microseconds: looking again for a while costs less than
    // sleeping and being woken.
    for (int i = 0; i < kLooksBeforeSleeping && v >> 1 != n; ++i) v = slot.load();
  }
  if (v >> 1 != n) {
    s.scanWaiting.store(1);
    while ((v = slot.load()) >> 1 != n) {
      // A helper that ended before its pages were done leaves the rest of
      // the document to the scan.
      if (!WaitOnWord(slot, v) && !HelpersAlive(helpers_)) {
        s.scanWaiting.store(0);
        abandoned_ = true;
        return true;
      }
    }
    s.scanWaiting.store(0);
  }
  Publish(s, n + 1, false);
  return (v & 1) != 0;
}

}  // namespace docview
