// Finding the viewer file, opening it and checking its trailer.
//
// The trailer's signature is the only check the format provides; counts that
// size the viewer's tables are also kept inside those tables here, so that a
// damaged document shows wrong lines instead of taking the viewer outside
// its memory.
#include <cstring>

#include "container/container_private.h"
#include "container/doc_trailer.h"
#include "container/le_bytes.h"
#include "dos/dos_files.h"
#include "sys/self_exec.h"

namespace docview {

namespace {

void CopyPath(char (&to)[4096], std::string_view from) {
  size_t n = from.size() < sizeof to - 1 ? from.size() : sizeof to - 1;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

void SetSaveTarget(SaveInto into, std::string_view name) {
  Container().saveInto = into;
  CopyPath(Container().saveTarget, name);
}

void FindProgramPath(std::string_view knownPath) {
  CopyPath(Container().programPath, knownPath.empty() ? RunningExecutablePath() : std::string(knownPath));
}

std::string_view ProgramPath() { return Container().programPath; }

void CloseDocument() {
  ContainerData& c = Container();
  if (c.documentHandle > 0) DosClose(c.documentHandle);
  c.documentHandle = -1;
}

void KeepTrailerInBounds(DocTrailer& t) {
  // A page slot holds at most 82 indices (81 and a separator), and the
  // viewer divides by the page stride: other values cannot be shown.
  const int maxLines = t.pageSeparator != 0 ? 81 : 82;
  if (t.linesPerPage < 1) t.linesPerPage = 1;
  if (t.linesPerPage > maxLines) t.linesPerPage = int16_t(maxLines);
  if (t.pageCount < 0) t.pageCount = 0;
  if (t.indexCount < 0) t.indexCount = 0;
  // The bookmark and return-stack counts index fixed arrays.
  if (t.bookmarkCount < 0) t.bookmarkCount = 0;
  if (t.bookmarkCount > 5) t.bookmarkCount = 5;
  // A depth beyond the stack says nothing about which entries are real.
  if (t.jumpDepth < 0 || t.jumpDepth > 10) t.jumpDepth = 0;
}

bool OpenDocument(bool resident) {
  ContainerData& c = Container();
  c.openFailed = 0;
  CloseDocument();
  SetSaveTarget(SaveInto::Nothing, "");
  bool ok = false;
  // Read only: a file held open for writing cannot be started as a program
  // ("text file busy"), and a document is often read by several at once.
  const int h = DosOpen(ProgramPath(), OpenMode::Read);
  if (h >= 0) {
    const int64_t length = DosFileLength(h);
    uint8_t bytes[kTrailerSize];
    if (length >= int64_t(kTrailerSize) && DosSeek(h, length - int64_t(kTrailerSize), SeekFrom::Start) >= 0 &&
        DosRead(h, bytes, int32_t(kTrailerSize)) == int32_t(kTrailerSize) &&
        GetI16(bytes) == kTrailerSignature) {
      c.trailer = DecodeTrailer(bytes);
      KeepTrailerInBounds(c.trailer);
      c.documentHandle = h;
      ok = true;
    } else {
      DosClose(h);
    }
  }
  if (!ok) {
    c.openFailed = 1;
    if (!resident) ConsoleWriteError("Unable to open document.\r\n");
  } else {
    LoadMessageTable();
    NoteLastPage();
    ReadBookmarkFile();
  }
  if (c.trailer.pageSeparator != 0) c.trailer.pageSeparator = 1;
  EncodeTrailer(c.trailer, c.loadedTrailer);
  return ok;
}

void ReadPageRecord(int page) {
  ContainerData& c = Container();
  uint8_t bytes[kPageRecordSize] = {};
  ReadDocumentAt(int64_t(c.trailer.pageTablePos) + int64_t(kPageRecordSize) * page, bytes,
                 int32_t(kPageRecordSize));
  c.lineBuffer.current = DecodePageRecord(bytes);
}

int32_t ReadIndexEntry(int entry, std::string* text) {
  uint8_t bytes[kIndexEntrySize] = {};
  ReadDocumentAt(int64_t(Trailer().indexTablePos) + int64_t(kIndexEntrySize) * (int64_t(entry) - 1), bytes,
                 int32_t(kIndexEntrySize));
  const IndexEntry e = DecodeIndexEntry(bytes);
  if (text != nullptr) {
    // An entry's text is one pick-list row; a longer length is damage.
    int32_t n = e.textLength < 0 ? 0 : e.textLength > 255 ? 255 : e.textLength;
    text->assign(size_t(n), ' ');
    // A text that does not lie wholly inside the file is damage: shown empty.
    int32_t got = n > 0 ? ReadDocumentAt(e.textPosition, text->data(), n) : 0;
    text->resize(size_t(got == n ? n : 0));
  }
  return e.line;
}

int32_t ReadDocumentAt(int64_t position, void* buf, int32_t count) {
  const int h = Container().documentHandle;
  if (h <= 0 || count <= 0 || position < 1) return 0;
  if (DosSeek(h, position - 1, SeekFrom::Start) < 0) return 0;
  const int32_t got = DosRead(h, buf, count);
  return got > 0 ? got : 0;
}

}  // namespace docview
