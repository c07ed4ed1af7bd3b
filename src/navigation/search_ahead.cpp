// The search's look-ahead. Helpers take the pages ahead of the scan
// a chunk at a time, in the scan's order, read their stored bytes from the
// document file with reads of their own (positional, apart from DOS and
// the machine), and note for each page whether any of its lines may hold
// the text. The scan asks page after page and loads only the pairs where
// one may; there it looks line by line as ever, so the hits are exactly
// those of a scan that loads every pair. A page the helpers cannot read or
// decode whole counts as one that may hold the text. When the page it asks
// for is not done yet, the scan takes the next chunk itself; on a single
// processor there are no helpers and the scan does all of it.
//
// A page is looked at where its bytes lie, all at once: the texts of a line
// table or of a stored block are the page's lines back to back, so a page
// whose bytes do not hold the text has no line that does (a place across
// two lines makes a page that may, which the scan then settles). Packed
// lines are looked through for the piece of the text that packing leaves
// as it is (TextFinder::PackedPiece) where their bytes expand byte for
// byte, and expanded line by line where not. Compressed blocks are
// expanded.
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
// forms keeps them all busy.
constexpr int kMostHelpers = kMaxHelpers;
static_assert(kMostHelpers <= kMaxHelpers);
// Pages a helper takes at a time, and how far all may be ahead of the scan
// (what a hit near the start costs in pages looked at for nothing). The
// helpers waiting for room are woken together each quarter window: a small
// window wakes them so often that the scan spends its time waking.
constexpr int32_t kChunk = 16;  // one cache line of verdicts
constexpr int32_t kWindow = 8192;
// A helper for each so many pages the scan has ahead of it, where they are
// looked at where they lie (some 4 ms of work on a processor of today:
// fewer would make the search take more processor time than it saves);
// expanding a compressed page costs about this many times as much.
constexpr int32_t kPagesPerHelper = 8192;
constexpr int32_t kExpandingCost = 12;
// How often the scan tells the helpers how far it has come.
constexpr int32_t kTellEach = 64;
// The most bytes one page is read with (a page block and its length, twice
// over), and the room for a chunk read at once.
constexpr int32_t kPageSpan = 2 * (2 + kBlockCapacity);
constexpr int32_t kChunkBytes = 256 * 1024;
constexpr int kLooksBeforeSleeping = 2000;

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
  TextFinder piece;  // finder.PackedPiece()
  ApartFile file;
  int first, dir;
  int32_t total;  // pages in the scan's order from `first`
  // Each word on a cache line of its own: some are written by the scan,
  // others by every helper, and a line they shared would go to and fro
  // between the processors at every page.
  alignas(64) std::atomic<int32_t> claimed{0};
  // The scan has had the verdicts of the pages before this one; told every
  // so many pages, as it only keeps the helpers within the window.
  alignas(64) std::atomic<int32_t> consumed{0};
  alignas(64) std::atomic<int32_t> stop{0};
  // Helpers waiting for room; the page the scan waits for the verdict on,
  // plus 1 (0: it does not wait).
  alignas(64) std::atomic<int32_t> roomWaiters{0};
  alignas(64) std::atomic<int32_t> scanWaiting{0};
  // Page n's verdict is in slot n % kWindow: 2n, or 2n + 1 when it may hold the text.
  alignas(64) std::atomic<int32_t> verdict[kWindow];
  // The scan's own: the pages it has had, and `consumed` when it last
  // told it and woke the helpers.
  int32_t had = 0, told = 0, woken = 0;
  Scratch scanScratch;  // the scan's own, for the chunks it takes

  Shared(const DocShape& d, const TextFinder& f, int firstPage, int direction)
      : doc(d), finder(f), piece(f.PackedPiece()), first(firstPage), dir(direction) {
    total = dir > 0 ? doc.pageCount - first + 1 : first;
    total = std::max(total, 0);
    for (auto& v : verdict) v.store(-1, std::memory_order_relaxed);
  }
};

namespace {

using Shared = PagesAhead::Shared;

int16_t LengthWord(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Line tables: whether the lines with the length words `words`, whose texts
// are `texts` back to back, may hold the text.
bool TextsMayHold(const uint8_t* words, int lines, std::string_view texts, const Shared& s, char* area) {
  bool packed = false;
  for (int i = 0; i < lines && !packed; ++i) packed = LengthWord(words + 2 * i) < 0;
  if (!packed) return s.finder.Find(texts) != TextFinder::npos;
  if (s.piece.Length() > 0 && PlainlyPacked(texts)) return s.piece.Find(texts) != TextFinder::npos;
  // Line by line, each as the line buffer gives it.
  size_t at = 0;
  for (int i = 0; i < lines; ++i) {
    const int word = LengthWord(words + 2 * i);
    const size_t stored = size_t(std::abs(word));
    // Uncut: more bytes than the line buffer takes give a longer line with
    // the same start.
    const std::string_view bytes = texts.substr(std::min(at, texts.size()), stored);
    at += stored;
    const std::string_view line = word < 0 ? std::string_view(area, TextUnpacker(bytes, area)) : bytes;
    if (s.finder.Find(line) != TextFinder::npos) return true;
  }
  return false;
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
  PageRecord Record(int p) const {
    return DecodePageRecord(scratch_.records + size_t(p - lo_) * kPageRecordSize);
  }

  // Pages lo to hi lying back to back, as a builder writes them: one read.
  void HoldAll(int hi) {
    if (!Have(lo_) || !Have(hi)) return;
    const int64_t start = Record(lo_).position, end = SpanEnd(hi);
    if (start >= 1 && end > start && end - start <= kChunkBytes)
      held_ = ReadStored(s_, scratch_, start, end - start);
  }

  bool MayHold(int p) {
    if (!Have(p)) return true;
    const PageRecord record = Record(p);
    const int64_t start = record.position, end = SpanEnd(p);
    const bool inside = start >= held_.start && end <= held_.start + held_.length;
    // A position before the file's start reads nothing, there as here.
    if (!inside && start >= 1) held_ = ReadStored(s_, scratch_, start, end - start);
    if (!s_.doc.blockForm) return TableMayHold(record);
    if (record.count <= 0) return StoredBlockMayHold(record);
    if (!DecodeApartPage(record, true, s_.doc.linesPerPage, held_, scratch_.page)) return true;
    return s_.finder.Find(ApartPageText(scratch_.page)) != TextFinder::npos;
  }

  // The held bytes from 1-based `position` on, `length` of them; nullptr
  // when they are not all held.
  const uint8_t* Held(int64_t position, int64_t length) const {
    if (position < held_.start || length < 0 || position + length > held_.start + held_.length)
      return nullptr;
    return held_.bytes + (position - held_.start);
  }

  // A line table: the length words of the lines the line buffer takes, and
  // after all the words, the texts of those lines.
  bool TableMayHold(const PageRecord& record) const {
    const int stored = std::max<int>(record.count, 0);
    const int lines = std::min(stored, std::clamp(s_.doc.linesPerPage, 0, kSlotLines));
    if (lines == 0) return false;
    const uint8_t* words = Held(record.position, 2 * int64_t(lines));
    if (words == nullptr) return true;
    int64_t length = 0;
    for (int i = 0; i < lines; ++i) length += std::abs(LengthWord(words + 2 * i));
    const uint8_t* texts = Held(record.position + 2 * int64_t(stored), length);
    if (texts == nullptr) return true;
    return TextsMayHold(words, lines, {reinterpret_cast<const char*>(texts), size_t(length)}, s_,
                        scratch_.area);
  }

  // A page block stored as it is: its line lengths and texts.
  bool StoredBlockMayHold(const PageRecord& record) const {
    if (record.count == 0) return false;  // no lines
    const uint8_t* lengthBytes = Held(record.position, 2);
    if (lengthBytes == nullptr) return true;
    const int length = std::max<int>(LengthWord(lengthBytes), 0);  // negative: damage, an empty block
    const uint8_t* block = Held(record.position + 2, length);
    if (block == nullptr) return true;
    return s_.finder.Find({reinterpret_cast<const char*>(block), size_t(length)}) != TextFinder::npos;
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
  const int records =
      ReadApart(s.file, s.doc.pageTablePos - 1 + int64_t(kPageRecordSize) * lo, scratch.records, want) /
      int32_t(kPageRecordSize);
  ChunkReader reader(s, scratch, lo, records);
  reader.HoldAll(hi);
  int32_t verdicts[kChunk];
  for (int32_t n = from; n < to; ++n) {
    if (s.stop.load(std::memory_order_relaxed) != 0) return;
    const int page = s.dir > 0 ? s.first + n : s.first - n;
    verdicts[n - from] = 2 * n + (reader.MayHold(page) ? 1 : 0);
  }
  // All at once: the chunk's slots share a cache line that the scan may be
  // looking at, and each store on its own would take the line from it.
  for (int32_t n = from; n < to; ++n)
    s.verdict[n % kWindow].store(verdicts[n - from], std::memory_order_release);
  // Stored before the scan's flag is looked at, as the scan sets its flag
  // before it looks at the slot: one of the two sees the other.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const int32_t waiting = s.scanWaiting.load() - 1;
  if (waiting >= from && waiting < to) WakeWord(s.verdict[waiting % kWindow]);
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
  const std::unique_ptr<Scratch> scratch(
      new Scratch);  // not cleared: every byte is written before it is read
  for (;;) {
    const int32_t from = s.claimed.fetch_add(kChunk);
    if (from >= s.total) return;
    const int32_t to = std::min(from + kChunk, s.total);
    if (!WaitForRoom(s, to)) return;
    LookThrough(s, from, to, *scratch);
  }
}

// The scan takes the next chunk no helper has taken and looks through it
// itself, when it lies in the window; false when there is none.
bool LookAtNextChunk(Shared& s) {
  int32_t from = s.claimed.load();
  int32_t to = 0;
  do {
    to = std::min(from + kChunk, s.total);
    if (from >= s.total || to > s.consumed.load() + kWindow) return false;
  } while (!s.claimed.compare_exchange_weak(from, from + kChunk));
  LookThrough(s, from, to, s.scanScratch);
  return true;
}

// The scan has had the verdicts before page n; the helpers waiting for
// room are woken when it has moved on a good way, or at once.
void Publish(Shared& s, int32_t n, bool wake) {
  s.had = n;
  if (!wake && n - s.told < kTellEach) return;
  s.told = n;
  s.consumed.store(n);
  if ((wake || n - s.woken >= kWindow / 4) && s.roomWaiters.load() != 0) {
    s.woken = n;
    WakeWord(s.consumed);
  }
}

}  // namespace

int PagesAhead::HelperCount() { return std::clamp(ProcessorCount() - 1, 0, kMostHelpers); }

PagesAhead::PagesAhead(int first, int dir, const TextFinder& finder) {
  const DocTrailer& t = Trailer();
  const DocShape doc{t.pageTablePos, t.pageCount, t.linesPerPage, t.pageBlocks != 0};
  void* block = MapSharedBlock(sizeof(Shared));
  if (block == nullptr) return;
  shared_ = new (block) Shared(doc, finder, first, dir < 0 ? -1 : 1);
  if (shared_->total == 0) return;
  shared_->file = OpenApart(Container().documentHandle);
  if (shared_->file.descriptor < 0) return;
  running_ = true;
  // A helper costs some tenths of a millisecond to make and end: no more
  // of them than the work ahead is worth.
  uint8_t record[kPageRecordSize] = {};
  ReadApart(shared_->file, t.pageTablePos - 1 + int64_t(kPageRecordSize) * first, record,
            int32_t(sizeof record));
  const bool expanding = doc.blockForm && DecodePageRecord(record).count > 0;
  const int64_t work = int64_t(shared_->total) * (expanding ? kExpandingCost : 1);
  const int64_t worth = (work + kPagesPerHelper - 1) / kPagesPerHelper;
  StartHelpers(helpers_, int(std::min<int64_t>(HelperCount(), worth)), Work, shared_);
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
  if (!Running() || abandoned_ || n < s.had || n >= s.total) return true;
  std::atomic<int32_t>& slot = s.verdict[n % kWindow];
  int32_t v = slot.load();
  if (v >> 1 != n) Publish(s, n, true);  // the helpers may all be waiting for room
  while (v >> 1 != n && LookAtNextChunk(s)) v = slot.load();
  if (v >> 1 != n && helpers_.count == 0) {
    abandoned_ = true;  // cannot be: the scan has looked at every chunk it took
    return true;
  }
  if (v >> 1 != n) {
    // A chunk takes microseconds: looking again for a while costs less than
    // sleeping and being woken.
    for (int i = 0; i < kLooksBeforeSleeping && v >> 1 != n; ++i) v = slot.load();
  }
  if (v >> 1 != n) {
    s.scanWaiting.store(n + 1);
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
