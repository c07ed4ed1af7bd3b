// Fuzzes the bookmark and state file reader and the save that merges with
// it: the input is a file another user or another reader could leave at
// the name. The first byte chooses the place (a bookmark file beside the
// document, or the state directory's file of a read-only document),
// whether the file is one only its owner may write, and whether the run
// sets a bookmark; then come the file found at the start (370 bytes, or
// all there is) and the file another reader saved meanwhile (the rest).
//
// Whatever the files hold: only the reader's state is taken from them
// (the document's password, flags, texts and layout stay the document's),
// and only from a file only its owner may write; the counts stay in their
// ranges; and a bookmark this run set is there at the next start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/quiet_host.h"
#include "sys/state_files.h"

namespace {

using namespace docview;

// A private directory for the documents and the state, removed at the end.
struct Place {
  std::string dir;
  std::string withFile, readOnly;  // the two documents
  DocTrailer withFileTrailer{}, readOnlyTrailer{};
  Place() {
    char pattern[] = "/tmp/saved_state_fuzz.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    withFile = dir + "/GUIDE";
    readOnly = dir + "/READONLY";
    withFileTrailer = Build(withFile, true);
    readOnlyTrailer = Build(readOnly, false);
    ::chmod(readOnly.c_str(), 0444);
  }
  ~Place() { std::filesystem::remove_all(dir); }

  // A document of three pages with an index and a password.
  static DocTrailer Build(const std::string& path, bool bookmarkFile) {
    BuildOptions o;
    o.text.linesPerPage = 10;
    o.useBookmarkFile = bookmarkFile;
    o.password = "OPEN";
    o.title = "Fuzzed";
    o.printDevice = "PRN";
    o.indexText = "3\tthree\n15\tfifteen\n";
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
    const BuildResult r = BuildDocument(o,
                                        std::string("\x7F"
                                                    "ELF") +
                                            std::string(60, '\0'),
                                        text);
    if (!r.ok()) std::abort();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(r.document.data(), 1, r.document.size(), f);
    std::fclose(f);
    return DecodeTrailer(
        reinterpret_cast<const uint8_t*>(r.document.data() + r.document.size() - kTrailerSize));
  }
};

const Place& ThePlace() {
  static const Place place;
  return place;
}

void PutFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
  ::fchmod(fd, mode);
  ::close(fd);
}

// `built` with the reader's state of `t`: what a saved file may change.
DocTrailer WithUserState(DocTrailer built, const DocTrailer& t) {
  built.bookmarkCount = t.bookmarkCount;
  std::memcpy(built.bookmarks, t.bookmarks, sizeof built.bookmarks);
  built.jumpDepth = t.jumpDepth;
  std::memcpy(built.jumpStack, t.jumpStack, sizeof built.jumpStack);
  built.savedTopLine = t.savedTopLine;
  built.monoTextAttr = t.monoTextAttr;
  built.colourTextAttr = t.colourTextAttr;
  std::memcpy(built.printDevice, t.printDevice, sizeof built.printDevice);
  return built;
}

bool SameBytes(const DocTrailer& a, const DocTrailer& b) {
  uint8_t x[kTrailerSize], y[kTrailerSize];
  EncodeTrailer(a, x);
  EncodeTrailer(b, y);
  return std::memcmp(x, y, kTrailerSize) == 0;
}

// Only the user's state, and only from a file only its owner may write.
void CheckTaken(const DocTrailer& built, bool believed) {
  const DocTrailer& t = Trailer();
  if (!SameBytes(t, WithUserState(built, t))) std::abort();
  if (!believed && !SameBytes(t, built)) std::abort();
  if (t.bookmarkCount < 0 || t.bookmarkCount > 5 || t.jumpDepth < 0 || t.jumpDepth > 10) std::abort();
}

bool HasBookmark(const char* name, int32_t line) {
  for (int i = 0; i < Trailer().bookmarkCount; ++i)
    if (FieldText(Trailer().bookmarks[i].name) == name && Trailer().bookmarks[i].line == line) return true;
  return false;
}

// The run in the documents' directory, where bookmark files are looked
// for; the fuzzer's own relative paths count between runs.
struct InDirectory {
  int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  explicit InDirectory(const std::string& dir) {
    if (previous < 0 || ::chdir(dir.c_str()) != 0) std::abort();
  }
  ~InDirectory() {
    if (::fchdir(previous) != 0) std::abort();
    ::close(previous);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static QuietHost host;
  const Place& place = ThePlace();
  const InDirectory there(place.dir);
  const bool stateDirectory = (data[0] & 1) != 0, ownersOnly = (data[0] & 2) == 0,
             setsBookmark = (data[0] & 4) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view atStart = rest.substr(0, kTrailerSize), meanwhile = rest.substr(atStart.size());
  const std::string& doc = stateDirectory ? place.readOnly : place.withFile;
  const DocTrailer& built = stateDirectory ? place.readOnlyTrailer : place.withFileTrailer;
  const std::string stateDir = ReaderStateDirectory(true);
  const std::string stateFile = stateDir + "/" + StateFileName(FullPath(doc));
  const std::string bookmarkFile = place.dir + "/" + BookmarkFileName(doc);
  std::remove(stateFile.c_str());
  std::remove(bookmarkFile.c_str());
  const std::string& target = stateDirectory ? stateFile : bookmarkFile;
  const mode_t mode = ownersOnly ? 0600 : 0666;
  PutFile(target, atStart, mode);

  ResetMachine(host, {});
  FindProgramPath(doc);
  if (!OpenDocument()) std::abort();
  CheckTaken(built, ownersOnly);
  if (setsBookmark) {
    DocTrailer& t = Trailer();
    const int slot = t.bookmarkCount < 5 ? t.bookmarkCount : 0;
    SetFieldText(t.bookmarks[slot].name, "fuzzed");
    t.bookmarks[slot].line = 7;
    if (slot == t.bookmarkCount) ++t.bookmarkCount;
    t.savedTopLine = 11;
  }
  if (!meanwhile.empty()) PutFile(target, meanwhile, mode);  // another reader's save
  SaveTrailer();

  // The next start: the bookmark is there, and still nothing but the
  // reader's state came from a file.
  ResetMachine(host, {});
  FindProgramPath(doc);
  if (!OpenDocument()) std::abort();
  CheckTaken(built, true);
  if (setsBookmark && !HasBookmark("fuzzed", 7)) std::abort();
  CloseAllFiles();
  return 0;
}
