// Saved bookmarks and settings: the trailer written back at the end of a
// run, into the viewer file, into a bookmark file in the current directory
// or, for a document this reader may not write, into a file of the same
// form in the reader's state directory.
//
// The viewer file is written only through the handle it was read from, and
// only while it still ends in the trailer of the document shown: a document
// renamed while open gets its save, one replaced or rebuilt is left alone.
// Separate files are replaced whole (see sys/state_files.h). A run that
// changes nothing writes nothing, so that the file keeps its time and bytes.
// What another reader saved meanwhile is kept where this run did not change
// the same thing; bookmarks this run set are added to theirs. The read,
// merge and write of a save hold a lock on the file, so that readers who
// leave at the same moment (a window of tabs closed) take turns.
//
// A saved file gives only the reader's own state: bookmarks, return stack,
// place, colours and print device. What the document is (its password, its
// flags, its layout) comes from the document alone, and a bookmark file is
// read only when it is the reader's own and no other user may write it.
// Where the place chosen at the start can no longer be written (the
// document or its bookmark file made read-only meanwhile), the state goes
// to the state directory, where the next start looks for it.
#include <cstring>
#include <utility>

#include "container/container_private.h"
#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "sys/state_files.h"

namespace docview {

namespace {

// Longest state file name kept readable; a longer path is cut and hashed.
constexpr size_t kLongestStateName = 200;
constexpr size_t kHashPart = 17;  // "~" and 16 hexadecimal digits

bool SameLayout(const DocTrailer& a, const DocTrailer& b) {
  return a.pageTablePos == b.pageTablePos && a.pageCount == b.pageCount && a.linesPerPage == b.linesPerPage &&
         a.indexTablePos == b.indexTablePos && a.indexCount == b.indexCount &&
         (a.pageBlocks != 0) == (b.pageBlocks != 0) && (a.pageSeparator != 0) == (b.pageSeparator != 0);
}

// The fields a run changes, and nothing that describes the document or
// what it offers: a saved file cannot give the document a password, a
// feature or a layout.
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

bool SameSlot(const BookmarkSlot& a, const BookmarkSlot& b) {
  return a.line == b.line && std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

bool SameBookmarks(const DocTrailer& a, const DocTrailer& b) {
  if (a.bookmarkCount != b.bookmarkCount) return false;
  for (int i = 0; i < 5; ++i)
    if (!SameSlot(a.bookmarks[i], b.bookmarks[i])) return false;
  return true;
}

bool SameJumps(const DocTrailer& a, const DocTrailer& b) {
  if (a.jumpDepth != b.jumpDepth) return false;
  for (int i = 0; i < 10; ++i)
    if (a.jumpStack[i] != b.jumpStack[i]) return false;
  return true;
}

// The bookmarks of `now` with this run's own changes: slots it replaced
// take its bookmark, bookmarks it set anew follow the others' (in the slot
// this run gave them when all five are taken).
void MergeBookmarks(DocTrailer& ours, const DocTrailer& loaded, const DocTrailer& now) {
  BookmarkSlot merged[5];
  for (int i = 0; i < 5; ++i) merged[i] = now.bookmarks[i];
  int count = now.bookmarkCount;
  for (int i = 0; i < 5; ++i) {
    if (SameSlot(ours.bookmarks[i], loaded.bookmarks[i]) || i >= ours.bookmarkCount) continue;
    // A slot replaced that the others' file still has; one it no longer
    // has (a bookmark file made anew meanwhile) makes this a new bookmark.
    if (i < loaded.bookmarkCount && i < count) {
      merged[i] = ours.bookmarks[i];
      continue;
    }
    bool there = false;
    for (int j = 0; j < count; ++j) there = there || SameSlot(merged[j], ours.bookmarks[i]);
    if (there) continue;
    if (count < 5) {
      merged[count++] = ours.bookmarks[i];
    } else {
      merged[i] = ours.bookmarks[i];
    }
  }
  for (int i = 0; i < 5; ++i) ours.bookmarks[i] = merged[i];
  ours.bookmarkCount = int16_t(count);
}

// Another reader of the same state may have saved since this run read it
// (two terminals on one document): what that reader saved stays, except
// where this run changed the same thing itself.
void KeepOthersChanges(DocTrailer& ours, const DocTrailer& loaded, const DocTrailer& now) {
  if (SameBookmarks(ours, loaded)) {
    ours.bookmarkCount = now.bookmarkCount;
    for (int i = 0; i < 5; ++i) ours.bookmarks[i] = now.bookmarks[i];
  } else if (!SameBookmarks(now, loaded)) {
    MergeBookmarks(ours, loaded, now);
  }
  if (SameJumps(ours, loaded)) {
    ours.jumpDepth = now.jumpDepth;
    for (int i = 0; i < 10; ++i) ours.jumpStack[i] = now.jumpStack[i];
  }
  if (ours.savedTopLine == loaded.savedTopLine) ours.savedTopLine = now.savedTopLine;
  if (ours.monoTextAttr == loaded.monoTextAttr) ours.monoTextAttr = now.monoTextAttr;
  if (ours.colourTextAttr == loaded.colourTextAttr) ours.colourTextAttr = now.colourTextAttr;
  if (std::memcmp(ours.printDevice, loaded.printDevice, sizeof ours.printDevice) == 0)
    std::memcpy(ours.printDevice, now.printDevice, sizeof ours.printDevice);
}

// Whether `name` is the open document itself, under this or another name.
bool IsTheDocument(std::string_view name) {
  FileId file, document;
  return PathFileId(name, file) && DosHandleId(Container().documentHandle, document) && file == document;
}

// The identity KeepStateUnderName was given: one a process, outside the
// machine's memory, as the program's path is.
std::string& StateIdentity() {
  static std::string identity;
  return identity;
}

// A bookmark file the save may replace and the next start read: none yet,
// or one of the reader's own that the reader may write.
bool BookmarkFileUsable(const std::string& name) {
  return NothingAtName(name) || (IsOwnStateFile(name) && !StateFileReadOnly(name));
}

// Where the state is kept; true when a bookmark file is meant but cannot
// be used where the reader is.
bool ChooseSaveTarget() {
  if (!StateIdentity().empty()) {
    SetSaveTarget(SaveInto::StateFile, NamedStateFileName(StateIdentity()));
    return false;
  }
  bool noRoomForBookmarkFile = false;
  if (Trailer().useBookmarkFile != 0) {
    const std::string name = BookmarkFileName(ProgramPath());
    // A document named like its own bookmark file keeps its state in itself,
    // as one without a bookmark file does; writing "the bookmark file"
    // would put 370 bytes in its place.
    if (!IsTheDocument(name)) {
      // Started in a directory this reader may not write in (where the
      // documentation is installed), or beside a bookmark file that is not
      // the reader's to write (another user's, one made read-only, a link),
      // the state goes where a document this reader may not write keeps it,
      // instead of nowhere.
      if (MayCreateFilesIn(".") && BookmarkFileUsable(name)) {
        SetSaveTarget(SaveInto::BookmarkFile, name);
        return false;
      }
      noRoomForBookmarkFile = true;
    }
  }
  if (!noRoomForBookmarkFile && DosMayWrite(Container().documentHandle)) {
    SetSaveTarget(SaveInto::Document, ProgramPath());
  } else {
    SetSaveTarget(SaveInto::StateFile, StateFileName(FullPath(ProgramPath())));
  }
  return noRoomForBookmarkFile;
}

// The separate file the state is kept in; "" for none (or no usable state
// directory).
std::string SavedFilePath(bool create) {
  const ContainerData& c = Container();
  if (c.saveInto == SaveInto::BookmarkFile) return c.saveTarget;
  if (c.saveInto != SaveInto::StateFile) return "";
  const std::string dir = ReaderStateDirectory(create);
  return dir.empty() ? dir : dir + "/" + c.saveTarget;
}

// The state of another version of the text (a new release of a manual
// page) keeps the bookmarks and jumps whose lines are still in this one.
void DropPlacesBeyondTheEnd(DocTrailer& t) {
  const int32_t last = t.pageCount > 0
                           ? (int32_t(t.pageCount) - 1) * (t.linesPerPage + (t.pageSeparator != 0 ? 1 : 0)) +
                                 Buffer().lastPageLines
                           : 0;
  auto inside = [last](int32_t line) { return line >= 1 && line <= last; };
  // Each entry is taken out and put back at the next free place if kept.
  int kept = 0;
  for (int i = 0; i < t.bookmarkCount; ++i) {
    const auto mark = t.bookmarks[i];
    std::memset(t.bookmarks[i].name, ' ', sizeof mark.name);
    t.bookmarks[i].line = 0;
    if (inside(mark.line)) t.bookmarks[kept++] = mark;
  }
  t.bookmarkCount = int16_t(kept);
  kept = 0;
  for (int i = 0; i < t.jumpDepth; ++i) {
    const int32_t line = std::exchange(t.jumpStack[i], 0);
    if (inside(line)) t.jumpStack[kept++] = line;
  }
  t.jumpDepth = kept;
  if (!inside(t.savedTopLine)) t.savedTopLine = 1;
}

// True when the file was taken.
bool TakeSavedFile(const std::string& path) {
  // Another user's file, or one others may write, could give the reader
  // bookmarks and a print device of someone else's choosing.
  if (!IsOwnStateFile(path)) return false;
  uint8_t bytes[kTrailerSize + 1];
  // Only a file of exactly one trailer record with its signature is taken:
  // anything else would replace the document's settings with garbage.
  if (ReadStateFile(path, bytes, sizeof bytes) != int64_t(kTrailerSize)) return false;
  DocTrailer saved = DecodeTrailer(bytes);
  if (saved.signature != kTrailerSignature) return false;
  KeepTrailerInBounds(saved);
  DocTrailer& t = Trailer();
  const bool otherVersion = !SameLayout(saved, t);
  TakeUserState(t, saved);
  if (otherVersion) DropPlacesBeyondTheEnd(t);
  return true;
}

// The trailer the open file ends in now; false when the file was rewritten
// in place with another document since it was read.
bool StillTheDocumentShown(DocTrailer& now) {
  const int64_t length = DosFileLength(Container().documentHandle);
  uint8_t bytes[kTrailerSize];
  if (length < int64_t(kTrailerSize) || ReadDocumentAt(length - int64_t(kTrailerSize) + 1, bytes,
                                                       int32_t(kTrailerSize)) != int32_t(kTrailerSize))
    return false;
  now = DecodeTrailer(bytes);
  KeepTrailerInBounds(now);
  return now.signature == kTrailerSignature && SameLayout(now, DecodeTrailer(Container().loadedTrailer));
}

enum class Saved { Written, LeftAlone, Refused };

// Saved::LeftAlone when the file is another document now (nothing of ours
// to write there), Saved::Refused when it can no longer be written.
Saved WriteIntoDocument(DocTrailer trailer) {
  // The lock is on the file itself, through the descriptor that read it:
  // every reader of the document holds one of its own.
  ApartFile lock = OpenApart(Container().documentHandle);
  const bool locked = lock.descriptor >= 0 && LockOpenFile(lock.descriptor);
  Saved result = Saved::LeftAlone;
  DocTrailer now;
  if (StillTheDocumentShown(now)) {
    KeepOthersChanges(trailer, DecodeTrailer(Container().loadedTrailer), now);

    uint8_t bytes[kTrailerSize];
    EncodeTrailer(trailer, bytes);
    result = Saved::Refused;
    const int h = DosReopen(Container().documentHandle, OpenMode::Write);
    if (h >= 0) {
      const int64_t length = DosFileLength(h);
      if (DosSeek(h, length - int64_t(kTrailerSize), SeekFrom::Start) >= 0 &&
          DosWrite(h, bytes, int32_t(kTrailerSize)) == int32_t(kTrailerSize))
        result = Saved::Written;
      if (!DosClose(h)) result = Saved::Refused;
    }
  }
  if (locked) UnlockOpenFile(lock.descriptor);
  CloseApart(lock);
  return result;
}

// A bookmark or state file replaced whole, with what another reader saved
// there meanwhile kept; false when it could not be written.
bool WriteStateFile(const std::string& path, DocTrailer trailer) {
  if (path.empty()) return false;
  HeldStateFile held = HoldStateFile(path);
  uint8_t bytes[kTrailerSize + 1];
  const int64_t got =
      held.fd >= 0 ? ReadHeldStateFile(held, bytes, sizeof bytes) : ReadStateFile(path, bytes, sizeof bytes);
  if (got == int64_t(kTrailerSize) && IsOwnStateFile(path)) {
    DocTrailer now = DecodeTrailer(bytes);
    KeepTrailerInBounds(now);
    if (now.signature == kTrailerSignature)
      KeepOthersChanges(trailer, DecodeTrailer(Container().loadedTrailer), now);
  }
  EncodeTrailer(trailer, bytes);
  const bool ok = ReplaceStateFile(path, bytes, kTrailerSize);
  ReleaseStateFile(held, path);
  return ok;
}

// The state directory's file for this document, made ready to be written.
std::string StateFileForThisDocument() {
  SetSaveTarget(SaveInto::StateFile, StateFileName(FullPath(ProgramPath())));
  return SavedFilePath(true);
}

// '/' becomes '-'; '-' and '%' are written %2D and %25, so that no two
// paths give one name.
std::string EscapedPath(std::string_view fullPath) {
  std::string name;
  for (char c : fullPath.substr(fullPath.starts_with('/') ? 1 : 0)) {
    if (c == '/') {
      name += '-';
    } else if (c == '-' || c == '%') {
      name += c == '-' ? "%2D" : "%25";
    } else {
      name += c;
    }
  }
  return name;
}

std::string HexHash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;  // 64-bit FNV-1a
  for (char c : text) h = (h ^ uint8_t(c)) * 1099511628211ull;
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) hex[size_t(i)] = kDigits[h & 15];
  return hex;
}

}  // namespace

std::string BookmarkFileName(std::string_view programPath) {
  const size_t cut = programPath.find_last_of(":\\/");
  std::string name(cut == std::string_view::npos ? programPath : programPath.substr(cut + 1));
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot + 1);
  return name + "USR";
}

std::string StateFileName(std::string_view fullPath) {
  std::string name = EscapedPath(fullPath);
  // A file name has at most 255 bytes, and its temporary name needs room.
  if (name.size() > kLongestStateName)
    name = name.substr(name.size() - (kLongestStateName - kHashPart)) + "~" + HexHash(fullPath);
  return name + ".USR";
}

void KeepStateUnderName(std::string_view identity) { StateIdentity() = identity; }

std::string NamedStateFileName(std::string_view identity) { return "%" + StateFileName(identity); }

void ReadBookmarkFile() {
  const bool noRoomForBookmarkFile = ChooseSaveTarget();
  const std::string path = SavedFilePath(false);
  if (!path.empty() && TakeSavedFile(path)) return;
  // Until this reader saved a state of their own, a bookmark file of the
  // reader's own that cannot be written (or sits where the reader may not
  // write) counts.
  if (noRoomForBookmarkFile) TakeSavedFile(BookmarkFileName(ProgramPath()));
}

void SaveTrailer() {
  ContainerData& c = Container();
  uint8_t bytes[kTrailerSize];
  EncodeTrailer(c.trailer, bytes);
  if (std::memcmp(bytes, c.loadedTrailer, kTrailerSize) != 0) {
    // A place that could be written at the start and cannot now (made
    // read-only, its file system too) gives way to the state directory.
    if (c.saveInto == SaveInto::Document) {
      if (WriteIntoDocument(c.trailer) == Saved::Refused)
        WriteStateFile(StateFileForThisDocument(), c.trailer);
    } else if (c.saveInto == SaveInto::BookmarkFile) {
      if (!WriteStateFile(SavedFilePath(true), c.trailer))
        WriteStateFile(StateFileForThisDocument(), c.trailer);
    } else if (c.saveInto == SaveInto::StateFile) {
      WriteStateFile(SavedFilePath(true), c.trailer);
    }
  }
  CloseDocument();
}

}  // namespace docview
