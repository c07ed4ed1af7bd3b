// Saved bookmarks and settings: the trailer written back at the end of a
// run, into the viewer file or into a bookmark file in the current directory.
#include "container/container_private.h"
#include "container/doc_trailer.h"
#include "platform/dos_files.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

bool SameLayout(const DocTrailer& a, const DocTrailer& b) {
  return a.pageTablePos == b.pageTablePos && a.pageCount == b.pageCount && a.linesPerPage == b.linesPerPage &&
         a.indexTablePos == b.indexTablePos && a.indexCount == b.indexCount &&
         (a.pageBlocks != 0) == (b.pageBlocks != 0) && (a.pageSeparator != 0) == (b.pageSeparator != 0);
}

// The fields a run changes, and nothing that describes the document.
void TakeUserState(DocTrailer& to, const DocTrailer& from) {
  to.bookmarkCount = from.bookmarkCount;
  for (int i = 0; i < 5; ++i) to.bookmarks[i] = from.bookmarks[i];
  to.jumpDepth = from.jumpDepth;
  for (int i = 0; i < 10; ++i) to.jumpStack[i] = from.jumpStack[i];
  to.savedTopLine = from.savedTopLine;
  to.monoTextAttr = from.monoTextAttr;
  to.colourTextAttr = from.colourTextAttr;
  for (size_t i = 0; i < sizeof to.printDevice; ++i) to.printDevice[i] = from.printDevice[i];
}

bool UsesBookmarkFile() { return std::string_view(Container().saveTarget) != ProgramPath(); }

}  // namespace

std::string BookmarkFileName(std::string_view programPath) {
  const size_t cut = programPath.find_last_of(":\\/");
  std::string name(cut == std::string_view::npos ? programPath : programPath.substr(cut + 1));
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot + 1);
  return name + "USR";
}

void ReadBookmarkFile() {
  DocTrailer& t = Trailer();
  if (t.useBookmarkFile == 0) {
    SetSaveTarget(ProgramPath());
    return;
  }
  const std::string name = BookmarkFileName(ProgramPath());
  SetSaveTarget(name);
  if (!DosFindFirst(name)) return;
  const int h = DosOpen(name, OpenMode::Read);
  if (h < 0) return;
  uint8_t bytes[kTrailerSize + 1];
  // Only a file of exactly one trailer record with its signature is taken:
  // anything else would replace the document's settings with garbage.
  const int32_t got = DosRead(h, bytes, int32_t(sizeof bytes));
  DosClose(h);
  if (got != int32_t(kTrailerSize)) return;
  DocTrailer saved = DecodeTrailer(bytes);
  if (saved.signature != kTrailerSignature) return;
  KeepTrailerInBounds(saved);
  // A bookmark file left from another build of the document must not
  // replace the new build's page table: then only the user's state is taken.
  if (SameLayout(saved, t)) {
    t = saved;
  } else {
    TakeUserState(t, saved);
  }
}

void SaveTrailer() {
  DocTrailer& t = Trailer();
  const ViewState& v = View();
  if (v.monitorType < 3) {
    t.monoTextAttr = v.textAttr;
  } else {
    t.colourTextAttr = v.textAttr;
  }
  t.savedTopLine = v.topLine;
  CloseDocument();
  const std::string target = Container().saveTarget;
  if (target.empty()) return;
  uint8_t bytes[kTrailerSize];
  EncodeTrailer(t, bytes);
  // The bookmark file holds exactly one record, so it is written whole; an
  // older file of another size would otherwise never be read again.
  const int h = UsesBookmarkFile() ? DosCreate(target) : DosOpen(target, OpenMode::ReadWrite);
  if (h < 0) return;  // nothing is saved, and nothing is said
  int64_t position = DosFileLength(h) - int64_t(kTrailerSize) + 1;
  if (position < 1) position = 1;
  if (DosSeek(h, position - 1, SeekFrom::Start) >= 0) DosWrite(h, bytes, int32_t(kTrailerSize));
  DosClose(h);
}

}  // namespace docview
