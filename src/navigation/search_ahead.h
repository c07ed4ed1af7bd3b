// The search's look-ahead: the pages beyond the pair in the line buffer,
// looked through by helpers working in parallel, so that the scan loads
// only the pairs that may hold a hit and looks through those line by line
// itself. Only the navigation's own files include this header.
#pragma once

#include "navigation/search_scan.h"
#include "sys/work_apart.h"

namespace docview {

class PagesAhead {
 public:
  // The pages from `first` on in steps of `dir` (1 or -1) to the end of the
  // document, looked through for the finder's text.
  PagesAhead(int first, int dir, const TextFinder& finder);
  ~PagesAhead();  // stops the helpers and waits for them
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // False when the pages cannot be read apart: the scan then loads every
  // pair. Without helpers (on one processor, or when none could start)
  // the scan looks at the pages ahead itself.
  bool Running() const { return running_; }
  // Whether a line of `page`, with its colour codes, may hold the text:
  // false only when none does. Asked for the pages in the order of the
  // scan; while no one has looked at the page yet, the scan looks at the
  // next pages no helper has taken, or waits for the helper that has.
  bool MayHold(int page);
  // The most helpers that look ahead: one for each processor but the
  // scan's. A search makes fewer when it has few pages ahead.
  static int HelperCount();

  struct Shared;

 private:
  Shared* shared_ = nullptr;  // in a block shared with the helpers
  Helpers helpers_;
  bool running_ = false;
  bool abandoned_ = false;  // a helper ended early
};

}  // namespace docview
