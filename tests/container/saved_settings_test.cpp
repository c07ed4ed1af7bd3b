// Saving the trailer back: into the viewer file in place, or into a bookmark
// file in the current directory; and reading a bookmark file with its checks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_pc.h"
#include "sys/state_files.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Checks where SaveTrailer puts the reader's settings and what the next open takes back. The usual
// course is to build a document, open it, change fields of the shared Trailer(), call SaveTrailer,
// which also closes the document, and then compare file bytes or open again. Opening settles the
// target: the document itself, a .USR file in the current directory, or a file below
// XDG_STATE_HOME. Directory, environment and file modes must therefore be in place before the
// open.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void PutBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a test inside a fresh current directory, with a state directory of
// its own.
class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    // The counter is shared by all tests of the process, so each one gets new names, such as cwd1
    // with state1, and meets no files of an earlier test.
    dir_ = TestDirectory() + "/cwd" + std::to_string(++count_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    // Only the name is made here. The directory must not exist yet, because UnchangedRun checks
    // that a run without changes does not create it.
    stateHome_ = TestDirectory() + "/state" + std::to_string(count_);
    state_.emplace("XDG_STATE_HOME", stateHome_);
  }
  void TearDown() override {
    state_.reset();
    // The current directory belongs to the whole process, so without this the next test would
    // start inside this one's directory.
    std::filesystem::current_path(previous_);
  }
  // Where the state of the document at `path` goes when it is read-only.
  std::string StateFileOf(const std::string& path) const {
    return stateHome_ + "/docview/" + StateFileName(FullPath(path));
  }
  std::string dir_, stateHome_;

 private:
  std::filesystem::path previous_;
  // Optional because the variable can be set only once SetUp knows the directory.
  std::optional<ScopedVariable> state_;
  static inline int count_ = 0;
};

// Slots count from 0, and the count becomes slot + 1: setting slot 2 gives a count of 3. Filling
// slots in rising order keeps them all; going back to slot 0 would hide the later ones.
void SetBookmark(int slot, const char* name, int32_t line) {
  SetFieldText(Trailer().bookmarks[slot].name, name);
  Trailer().bookmarks[slot].line = line;
  Trailer().bookmarkCount = int16_t(slot + 1);
}

TEST(BookmarkFileNameTest, Cases) {
  // The name starts after the last slash, backslash or colon and ends at its first dot, so
  // guide.tar.gz becomes guide.USR. Without a dot, USR is added directly, which turns GUIDE into
  // GUIDEUSR, and a path that ends in a slash leaves just USR.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\DOCS\\GUIDE.EXE", "GUIDE.USR"}, {"GUIDE", "GUIDEUSR"},     {"/home/u/docs/GUIDE", "GUIDEUSR"},
      {"/a.b/guide.tar.gz", "guide.USR"},   {"A:READ.ME", "READ.USR"}, {"/x/y/", "USR"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(BookmarkFileName(path), name) << path;
}

TEST(StateFileNameTest, NamedAfterTheWholePath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/share/doc/guide/GUIDE", "usr-share-doc-guide-GUIDE.USR"},
      {"/home/u/my-doc.exe", "home-u-my%2Ddoc.exe.USR"},
      {"/a%b", "a%25b.USR"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(StateFileName(path), name) << path;
  // No two paths share a name, however they are cut up.
  const std::string tail(300, 'x');
  const std::vector<std::string> paths = {"/x/GUIDE", "/y/GUIDE", "/a-b/c", "/a/b-c",    "/a/b/c",
                                          "/a%2Db/c", "/a%/b",    "/a/%b",  "/a" + tail, "/b" + tail};
  std::set<std::string> names;
  for (const std::string& path : paths) {
    const std::string name = StateFileName(path);
    EXPECT_LE(name.size(), 204u) << path;
    EXPECT_TRUE(name.ends_with(".USR")) << path;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), paths.size());
}

TEST_F(InTempDirectory, SaveIntoTheViewerFileChangesOnlyTheTrailer) {
  TestPc pc;
  const std::string path = WriteDocument({.pages = {{"a"}, {"b"}}, .separators = true});
  const std::vector<uint8_t> before = FileBytes(path);
  struct stat st0;
  ASSERT_EQ(::stat(path.c_str(), &st0), 0);
  ASSERT_TRUE(OpenTestDocument(path));
  SetBookmark(0, "Chapter", 42);
  Trailer().savedTopLine = 17;
  Trailer().colourTextAttr = 0x4F;
  SaveTrailer();
  EXPECT_EQ(Container().documentHandle, -1);

  const std::vector<uint8_t> after = FileBytes(path);
  struct stat st1;
  ASSERT_EQ(::stat(path.c_str(), &st1), 0);
  EXPECT_EQ(st1.st_ino, st0.st_ino);
  EXPECT_EQ(st1.st_mode, st0.st_mode);
  EXPECT_EQ(st1.st_nlink, st0.st_nlink);
  ASSERT_EQ(after.size(), before.size());
  const size_t trailerAt = before.size() - kTrailerSize;
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + long(trailerAt), after.begin()));
  EXPECT_NE(before, after);
  EXPECT_FALSE(std::filesystem::exists(BookmarkFileName(path)));

  const DocTrailer saved = DecodeTrailer(after.data() + trailerAt);
  EXPECT_EQ(saved.savedTopLine, 17);
  EXPECT_EQ(saved.colourTextAttr, 0x4F);
  EXPECT_EQ(saved.monoTextAttr, 0x07);
  EXPECT_EQ(saved.pageSeparator, 1);  // written back normalised
  EXPECT_EQ(saved.bookmarkCount, 1);

  // The next run offers the bookmark.
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(FieldText(Trailer().bookmarks[0].name), "Chapter");
  EXPECT_EQ(Trailer().bookmarks[0].line, 42);
}

TEST_F(InTempDirectory, MonochromeSavesTheMonoAttribute) {
  TestPc pc;
  const std::string path = WriteDocument({});
  ASSERT_TRUE(OpenTestDocument(path));
  Trailer().monoTextAttr = 0x70;
  SaveTrailer();
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Trailer().monoTextAttr, 0x70);
  // 0x1E is the value the document was built with; saving a new monochrome attribute leaves the
  // colour one alone.
  EXPECT_EQ(Trailer().colourTextAttr, 0x1E);
}

TEST_F(InTempDirectory, BookmarkFileIsCreatedInTheCurrentDirectory) {
  TestPc pc;
  // The document stands in TestDirectory() and the current directory is dir_, so a bookmark file
  // put beside the document would not be found by the checks below.
  const std::string path = WriteDocument({.useBookmarkFile = true, .path = TestDirectory() + "/GUIDE.EXE"});
  const std::vector<uint8_t> before = FileBytes(path);
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(std::string(Container().saveTarget), "GUIDE.USR");
  SetBookmark(0, "Here", 9);
  Trailer().savedTopLine = 5;
  SaveTrailer();
  EXPECT_EQ(FileBytes(path), before);
  const std::vector<uint8_t> saved = FileBytes(dir_ + "/GUIDE.USR");
  // A bookmark file is a bare trailer with nothing in front, so decoding starts at its first byte.
  ASSERT_EQ(saved.size(), kTrailerSize);
  EXPECT_EQ(DecodeTrailer(saved.data()).savedTopLine, 5);

  // The next run takes it.
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Trailer().bookmarks[0].line, 9);
  EXPECT_EQ(Trailer().savedTopLine, 5);

  // From another directory there is none: the document's own settings.
  std::filesystem::create_directories(dir_ + "/other");
  std::filesystem::current_path(dir_ + "/other");
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Trailer().bookmarkCount, 0);
}

TEST_F(InTempDirectory, BookmarkFileOfAnotherSizeIsRewrittenWhole) {
  TestPc pc;
  const std::string path = WriteDocument({.useBookmarkFile = true, .path = TestDirectory() + "/SIZE.EXE"});
  { std::ofstream(dir_ + "/SIZE.USR") << std::string(1000, 'x'); }
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Trailer().bookmarkCount, 0);  // ignored
  SetBookmark(0, "kept", 3);
  SaveTrailer();
  // Writing 370 bytes over the start of the old 1000 would leave 630 behind, and the next open
  // would ignore the file again because of its size.
  EXPECT_EQ(FileBytes(dir_ + "/SIZE.USR").size(), kTrailerSize);
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Trailer().bookmarks[0].line, 3);
}

TEST_F(InTempDirectory, BookmarkFileChecks) {
  const DocSpec doc = {.pages = {{"a"}, {"b"}},
                       .title = "Built",
                       .useBookmarkFile = true,
                       .path = TestDirectory() + "/CHECK.EXE"};
  const std::string path = WriteDocument(doc);
  DocTrailer built;
  {
    TestPc pc;
    ASSERT_TRUE(OpenTestDocument(path));
    built = Trailer();
  }
  auto saved = [&](auto change) {
    DocTrailer t = built;
    // What describes the document: never taken from a saved file.
    SetFieldText(t.title, "Saved");
    SetFieldText(t.password, "\xF6\xE0\xE6");  // scrambled "SEC"
    t.offerMenu = -1;
    t.popupEnabled = -1;
    t.printEnabled = 0;
    t.formFeedAfterPage = -1;
    t.barAttr = 0x00;
    t.bookmarkCount = 2;
    t.bookmarks[0].line = 5;
    t.bookmarks[1].line = 17;  // the document's lines are 1 to 21
    t.jumpDepth = 1;
    t.jumpStack[0] = 12;
    t.savedTopLine = 13;
    t.monoTextAttr = 0x0F;
    t.colourTextAttr = 0x2E;
    SetFieldText(t.printDevice, "LPT2");
    change(t);
    std::vector<uint8_t> bytes(kTrailerSize);
    EncodeTrailer(t, bytes.data());
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool userStateTaken;
  };
  std::vector<uint8_t> longer = saved([](DocTrailer&) {});
  longer.push_back(0);
  std::vector<uint8_t> shorter = saved([](DocTrailer&) {});
  shorter.pop_back();
  const std::vector<Case> cases = {
      {"same layout: the user's state taken", saved([](DocTrailer&) {}), true},
      {"wrong signature", saved([](DocTrailer& t) { t.signature = 18; }), false},
      {"too long", longer, false},
      {"too short", shorter, false},
      {"other page table", saved([](DocTrailer& t) { t.pageTablePos += 6; }), true},
      {"other page count", saved([](DocTrailer& t) { t.pageCount = 9; }), true},
      {"other lines per page", saved([](DocTrailer& t) { t.linesPerPage = 30; }), true},
      {"other index", saved([](DocTrailer& t) { t.indexTablePos = 99; }), true},
      {"other index count", saved([](DocTrailer& t) { t.indexCount = 2; }), true},
      {"other storage", saved([](DocTrailer& t) { t.pageBlocks = -1; }), true},
      {"other separators", saved([](DocTrailer& t) { t.pageSeparator = 1; }), true},
  };
  for (const Case& c : cases) {
    TestPc pc;
    WriteTestFile(c.file, "cwd_check.tmp");
    std::filesystem::copy_file(TestDirectory() + "/cwd_check.tmp", dir_ + "/CHECK.USR",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(OpenTestDocument(path)) << c.what;
    const DocTrailer& t = Trailer();
    EXPECT_EQ(t.savedTopLine, c.userStateTaken ? 13 : 0) << c.what;
    EXPECT_EQ(t.bookmarkCount, c.userStateTaken ? 2 : 0) << c.what;
    EXPECT_EQ(t.bookmarks[1].line, c.userStateTaken ? 17 : 0) << c.what;
    EXPECT_EQ(t.jumpStack[0], c.userStateTaken ? 12 : 0) << c.what;
    EXPECT_EQ(t.jumpDepth, c.userStateTaken ? 1 : 0) << c.what;
    EXPECT_EQ(t.monoTextAttr, c.userStateTaken ? 0x0F : 0x07) << c.what;
    EXPECT_EQ(t.colourTextAttr, c.userStateTaken ? 0x2E : 0x1E) << c.what;
    EXPECT_EQ(FieldText(t.printDevice), c.userStateTaken ? "LPT2" : "PRN") << c.what;
    EXPECT_EQ(FieldText(t.title), "Built") << c.what;
    EXPECT_EQ(FieldText(t.password), "") << c.what;
    EXPECT_EQ(t.offerMenu, 0) << c.what;
    EXPECT_EQ(t.popupEnabled, 0) << c.what;
    EXPECT_NE(t.printEnabled, 0) << c.what;
    EXPECT_EQ(t.formFeedAfterPage, 0) << c.what;
    EXPECT_EQ(t.barAttr, built.barAttr) << c.what;
    EXPECT_EQ(t.pageTablePos, built.pageTablePos) << c.what;
    EXPECT_EQ(t.pageCount, 2) << c.what;
    EXPECT_EQ(t.linesPerPage, built.linesPerPage) << c.what;
    EXPECT_EQ(t.pageBlocks, 0) << c.what;
    LoadPagePair(1);
    EXPECT_EQ(FetchLine(1), "a") << c.what;
  }
}

// The state of another version of the text (a bookmark file of an
// earlier build, a manual page updated since) keeps only the bookmarks and
// jumps that still lead inside the document.
TEST_F(InTempDirectory, AnotherVersionsStateKeepsWhatLiesInside) {
  const std::string path = WriteDocument(
      {.pages = {{"a"}, {"b"}}, .useBookmarkFile = true, .path = TestDirectory() + "/VERSION.EXE"});
  DocTrailer t;
  {
    TestPc pc;
    ASSERT_TRUE(OpenTestDocument(path));
    t = Trailer();
  }
  t.pageCount = 7;  // the other version was longer
  t.bookmarkCount = 4;
  const int32_t marks[] = {5, 22, 21, 500};  // lines 1 to 21 exist
  for (int i = 0; i < 4; ++i) {
    SetFieldText(t.bookmarks[i].name, std::string(1, char('A' + i)));
    t.bookmarks[i].line = marks[i];
  }
  t.jumpDepth = 3;
  t.jumpStack[0] = 90, t.jumpStack[1] = 3, t.jumpStack[2] = 0;
  t.savedTopLine = 90;
  std::vector<uint8_t> bytes(kTrailerSize);
  EncodeTrailer(t, bytes.data());
  WriteTestFile(bytes, "version.tmp");
  std::filesystem::copy_file(TestDirectory() + "/version.tmp", dir_ + "/VERSION.USR");
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(path));
  const DocTrailer& now = Trailer();
  EXPECT_EQ(now.pageCount, 2);
  ASSERT_EQ(now.bookmarkCount, 2);
  EXPECT_EQ(FieldText(now.bookmarks[0].name), "A");
  EXPECT_EQ(now.bookmarks[0].line, 5);
  EXPECT_EQ(FieldText(now.bookmarks[1].name), "C");
  EXPECT_EQ(now.bookmarks[1].line, 21);
  EXPECT_EQ(now.bookmarks[2].line, 0);
  EXPECT_EQ(FieldText(now.bookmarks[2].name), "");
  ASSERT_EQ(now.jumpDepth, 1);
  EXPECT_EQ(now.jumpStack[0], 3);
  EXPECT_EQ(now.savedTopLine, 1);
}

// A bookmark file that is there but not the reader's to write (read-only,
// another user's, or one others may write) is neither read nor replaced:
// the state goes to the state directory and comes back from there, and
// nothing is said.
struct NotToBeUsed {
  const char* name;
  mode_t mode;
  bool otherOwner;  // the superuser gives it to another user
  bool readBack;    // a file of the reader's own that only cannot be written counts until the reader saves
};

class UnusableBookmarkFile : public InTempDirectory, public testing::WithParamInterface<NotToBeUsed> {};

TEST_P(UnusableBookmarkFile, GivesWayToTheStateDirectory) {
  const NotToBeUsed& c = GetParam();
  if (c.otherOwner && ::geteuid() != 0) GTEST_SKIP() << "needs the superuser to give a file to another user";
  TestPc pc;
  const std::string path = WriteDocument({.useBookmarkFile = true, .path = TestDirectory() + "/RO.EXE"});
  DocTrailer there = BlankTrailer();
  there.bookmarkCount = 1;
  there.bookmarks[0].line = 1;  // a line the document has: another layout keeps only those
  SetFieldText(there.bookmarks[0].name, "there");
  std::vector<uint8_t> bytes(kTrailerSize);
  EncodeTrailer(there, bytes.data());
  const std::string usr = dir_ + "/RO.USR";
  PutBytes(usr, bytes);
  ASSERT_EQ(::chmod(usr.c_str(), c.mode), 0);
  if (c.otherOwner) {
    ASSERT_EQ(::chown(usr.c_str(), 65534, 65534), 0);
  }

  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Container().saveInto, SaveInto::StateFile);
  EXPECT_EQ(Trailer().bookmarkCount, c.readBack ? 1 : 0);
  SetBookmark(Trailer().bookmarkCount, "mine", 9);
  SaveTrailer();
  EXPECT_EQ(FileBytes(usr), bytes);
  EXPECT_EQ(pc.consoleError, "");
  EXPECT_EQ(pc.bells, 0);
  ASSERT_TRUE(OpenTestDocument(path));
  ASSERT_EQ(Trailer().bookmarkCount, c.readBack ? 2 : 1);
  EXPECT_EQ(FieldText(Trailer().bookmarks[c.readBack ? 1 : 0].name), "mine");
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableBookmarkFile,
                         testing::Values(NotToBeUsed{"ReadOnly", 0444, false, true},
                                         NotToBeUsed{"WritableByTheGroup", 0664, false, false},
                                         NotToBeUsed{"WritableByAll", 0666, false, false},
                                         NotToBeUsed{"AnotherUsers", 0644, true, false},
                                         NotToBeUsed{"AnotherUsersWritableByAll", 0666, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The place chosen at the start that can no longer be written when the
// reader leaves (made read-only meanwhile): the state goes to the state
// directory as for a document read-only from the start, and the next
// start reads it from there.
struct MadeReadOnly {
  const char* name;
  bool useBookmarkFile;
};

class MadeReadOnlyWhileOpen : public InTempDirectory, public testing::WithParamInterface<MadeReadOnly> {};

TEST_P(MadeReadOnlyWhileOpen, TheStateGoesToTheStateDirectory) {
  const MadeReadOnly& c = GetParam();
  TestPc pc;
  const std::string path = WriteDocument({.useBookmarkFile = c.useBookmarkFile, .path = dir_ + "/MADE.EXE"});
  const std::string usr = dir_ + "/MADE.USR";
  if (c.useBookmarkFile) {
    ASSERT_TRUE(OpenTestDocument(path));
    SetBookmark(0, "older", 3);
    SaveTrailer();
  }
  const std::string written = c.useBookmarkFile ? usr : path;
  ASSERT_TRUE(OpenTestDocument(path));
  ASSERT_EQ(Container().saveInto, c.useBookmarkFile ? SaveInto::BookmarkFile : SaveInto::Document);
  ASSERT_EQ(::chmod(written.c_str(), 0444), 0);
  const std::vector<uint8_t> before = FileBytes(written);
  SetBookmark(Trailer().bookmarkCount, "mine", 9);
  Trailer().savedTopLine = 17;
  SaveTrailer();
  EXPECT_EQ(FileBytes(written), before);
  const std::vector<uint8_t> state = FileBytes(StateFileOf(path));
  ASSERT_EQ(state.size(), kTrailerSize);
  EXPECT_EQ(DecodeTrailer(state.data()).savedTopLine, 17);

  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Container().saveInto, SaveInto::StateFile);
  EXPECT_EQ(Trailer().savedTopLine, 17);
  ASSERT_EQ(Trailer().bookmarkCount, c.useBookmarkFile ? 2 : 1);
  EXPECT_EQ(FieldText(Trailer().bookmarks[Trailer().bookmarkCount - 1].name), "mine");
}

INSTANTIATE_TEST_SUITE_P(Targets, MadeReadOnlyWhileOpen,
                         testing::Values(MadeReadOnly{"TheDocument", false},
                                         MadeReadOnly{"TheBookmarkFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A document the reader may not write keeps the reader's state in the
// state directory, one file per document path.
TEST_F(InTempDirectory, ReadOnlyDocumentKeepsItsStateInTheStateDirectory) {
  TestPc pc;
  std::filesystem::create_directories(TestDirectory() + "/ro1");
  std::filesystem::create_directories(TestDirectory() + "/ro2");
  // Both documents are called GUIDE and differ only in their directory, so a state file named
  // after the file name alone would be shared between them.
  const std::string first = WriteDocument({.path = TestDirectory() + "/ro1/GUIDE"});
  const std::string second = WriteDocument({.path = TestDirectory() + "/ro2/GUIDE"});
  for (const std::string& path : {first, second}) ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::vector<uint8_t> before = FileBytes(first);
  ASSERT_TRUE(OpenTestDocument(first));
  SetBookmark(0, "Mine", 9);
  Trailer().savedTopLine = 17;
  SaveTrailer();
  EXPECT_EQ(FileBytes(first), before);
  const std::string state = StateFileOf(first);
  // Like a bookmark file, the state file holds one trailer and nothing else.
  ASSERT_EQ(FileBytes(state).size(), kTrailerSize);
  struct stat st;
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  // Only the owner may read the file or enter its directory. The mask drops the file type bits
  // that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((stateHome_ + "/docview").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(OpenTestDocument(first));  // the next start takes it back
  EXPECT_EQ(FieldText(Trailer().bookmarks[0].name), "Mine");
  EXPECT_EQ(Trailer().savedTopLine, 17);

  ASSERT_TRUE(OpenTestDocument(second));  // the same name elsewhere is another document
  EXPECT_EQ(Trailer().bookmarkCount, 0);
  Trailer().savedTopLine = 5;
  SaveTrailer();
  EXPECT_NE(StateFileOf(second), state);
  EXPECT_EQ(DecodeTrailer(FileBytes(StateFileOf(second)).data()).savedTopLine, 5);
  // The first document's 17 must still be there after the second one saved its 5.
  EXPECT_EQ(DecodeTrailer(FileBytes(state).data()).savedTopLine, 17);
}

// Two readers of one document at once, in two terminals: each saves what it
// changed when it leaves, and what the other saved before stays.
struct TwoReaders {
  const char* name;
  DocSpec doc;
  bool readOnly;  // the state goes to the state directory
};

// A reader's run as SaveTrailer sees it: the trailer found and the trailer now.
struct ReaderRun {
  DocTrailer trailer;
  uint8_t loaded[kTrailerSize];
};

ReaderRun SuspendReader() {
  ReaderRun r{Trailer(), {}};
  std::memcpy(r.loaded, Container().loadedTrailer, kTrailerSize);
  return r;
}

// Opens the document again as the other reader held it, and leaves.
void ResumeAndLeave(const std::string& path, const ReaderRun& r) {
  ASSERT_TRUE(OpenTestDocument(path));
  Trailer() = r.trailer;
  std::memcpy(Container().loadedTrailer, r.loaded, kTrailerSize);
  SaveTrailer();
}

class BothReaders : public InTempDirectory, public testing::WithParamInterface<TwoReaders> {};

TEST_P(BothReaders, KeepWhatEachSaved) {
  TestPc pc;
  DocSpec doc = GetParam().doc;
  doc.path = dir_ + "/SHARED.DOC";
  const std::string path = WriteDocument(doc);
  if (GetParam().readOnly) {
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  }

  // Both start; the first sets a bookmark and leaves, the second (started
  // before that) sets one of its own, moves on and leaves.
  ASSERT_TRUE(OpenTestDocument(path));
  const ReaderRun second = SuspendReader();
  ASSERT_TRUE(OpenTestDocument(path));
  SetBookmark(0, "first", 9);
  Trailer().savedTopLine = 9;
  SaveTrailer();
  ReaderRun later = second;
  SetFieldText(later.trailer.bookmarks[0].name, "second");
  later.trailer.bookmarks[0].line = 64;
  later.trailer.bookmarkCount = 1;
  later.trailer.savedTopLine = 64;
  ResumeAndLeave(path, later);

  ASSERT_TRUE(OpenTestDocument(path));
  ASSERT_EQ(Trailer().bookmarkCount, 2);
  EXPECT_EQ(FieldText(Trailer().bookmarks[0].name), "first");
  EXPECT_EQ(Trailer().bookmarks[0].line, 9);
  EXPECT_EQ(FieldText(Trailer().bookmarks[1].name), "second");
  EXPECT_EQ(Trailer().bookmarks[1].line, 64);
  EXPECT_EQ(Trailer().savedTopLine, 64);  // both moved: the last to leave

  // A reader who only changed the colours leaves the bookmarks, the return
  // stack and the place the others saved.
  const ReaderRun third = SuspendReader();
  ASSERT_TRUE(OpenTestDocument(path));
  SetBookmark(2, "third", 100);
  Trailer().jumpDepth = 1;
  Trailer().jumpStack[0] = 70;
  Trailer().savedTopLine = 100;
  SaveTrailer();
  ReaderRun colours = third;
  colours.trailer.colourTextAttr = 0x4F;
  ResumeAndLeave(path, colours);

  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Trailer().bookmarkCount, 3);
  EXPECT_EQ(FieldText(Trailer().bookmarks[2].name), "third");
  EXPECT_EQ(Trailer().jumpDepth, 1);
  EXPECT_EQ(Trailer().jumpStack[0], 70);
  EXPECT_EQ(Trailer().savedTopLine, 100);
  EXPECT_EQ(Trailer().colourTextAttr, 0x4F);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, BothReaders,
    testing::Values(TwoReaders{"InTheDocument", {.pages = {{"a"}, {"b"}}}, false},
                    TwoReaders{
                        "InTheBookmarkFile", {.pages = {{"a"}, {"b"}}, .useBookmarkFile = true}, false},
                    TwoReaders{"InTheStateDirectory", {.pages = {{"a"}, {"b"}}}, true}),
    [](const testing::TestParamInfo<TwoReaders>& info) { return std::string(info.param.name); });

// A reader replaced a bookmark while the bookmark file was made anew by
// another reader (deleted, then saved with fewer bookmarks): the replaced
// bookmark is kept as a new one, not put in a slot beyond the file's count.
TEST_F(InTempDirectory, AReplacedBookmarkOutlivesABookmarkFileMadeAnew) {
  TestPc pc;
  const std::string path =
      WriteDocument({.pages = {{"a"}, {"b"}}, .useBookmarkFile = true, .path = dir_ + "/ANEW.DOC"});
  ASSERT_TRUE(OpenTestDocument(path));
  SetBookmark(0, "older", 3);
  SetBookmark(1, "old", 4);
  SaveTrailer();
  ASSERT_TRUE(OpenTestDocument(path));
  ReaderRun ours = SuspendReader();
  SetFieldText(ours.trailer.bookmarks[1].name, "mine");
  ours.trailer.bookmarks[1].line = 9;
  std::filesystem::remove(dir_ + "/ANEW.USR");
  ASSERT_TRUE(OpenTestDocument(path));
  SetBookmark(0, "theirs", 7);
  SaveTrailer();
  ResumeAndLeave(path, ours);

  ASSERT_TRUE(OpenTestDocument(path));
  std::set<std::string> kept;
  for (int i = 0; i < Trailer().bookmarkCount; ++i) kept.insert(FieldText(Trailer().bookmarks[i].name));
  EXPECT_EQ(kept, (std::set<std::string>{"theirs", "mine"}));
}

// Readers who leave at the same moment (processes of their own, let go
// together): each had set a bookmark of its own, and every one is kept.
class LeavingTogether : public InTempDirectory, public testing::WithParamInterface<TwoReaders> {};

TEST_P(LeavingTogether, KeepsEveryBookmark) {
  constexpr int kRounds = 30, kReaders = 3;
  DocSpec doc = GetParam().doc;
  doc.path = dir_ + "/SHARED.DOC";
  for (int round = 0; round < kRounds; ++round) {
    std::filesystem::remove(dir_ + "/SHARED.USR");
    std::filesystem::remove_all(stateHome_);
    const std::string path = WriteDocument(doc);
    if (GetParam().readOnly) {
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    int go[2], ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> readers;
    for (int k = 0; k < kReaders; ++k) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(go[1]);
        TestPc pc;
        if (!OpenTestDocument(path)) ::_exit(2);
        SetBookmark(0, ("reader " + std::to_string(k)).c_str(), 10 + k);
        char c = 'r';
        if (::write(ready[1], &c, 1) != 1) ::_exit(4);
        if (::read(go[0], &c, 1) != 0) ::_exit(3);  // all let go at once, by the end of the pipe
        SaveTrailer();
        ::_exit(0);
      }
      readers.push_back(child);
    }
    ::close(ready[1]);
    char c;
    for (int k = 0; k < kReaders; ++k) ASSERT_EQ(::read(ready[0], &c, 1), 1);  // all have read the document
    ::close(ready[0]);
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : readers) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TestPc pc;
    ASSERT_TRUE(OpenTestDocument(path));
    std::set<std::string> kept;
    for (int i = 0; i < Trailer().bookmarkCount; ++i) kept.insert(FieldText(Trailer().bookmarks[i].name));
    EXPECT_EQ(kept, (std::set<std::string>{"reader 0", "reader 1", "reader 2"})) << "round " << round;
    CloseDocument();
    const std::vector<std::string> names = {"SHARED.DOC", "SHARED.USR"};
    EXPECT_EQ(FileNames(dir_),
              std::vector<std::string>(names.begin(), names.begin() + (doc.useBookmarkFile ? 2 : 1)));
    std::filesystem::remove(path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LeavingTogether,
    testing::Values(TwoReaders{"InTheDocument", {.pages = {{"a"}, {"b"}}}, false},
                    TwoReaders{
                        "InTheBookmarkFile", {.pages = {{"a"}, {"b"}}, .useBookmarkFile = true}, false},
                    TwoReaders{"InTheStateDirectory", {.pages = {{"a"}, {"b"}}}, true}),
    [](const testing::TestParamInfo<TwoReaders>& info) { return std::string(info.param.name); });

// What happens to the document's name while it is open does not decide
// where the save goes: the file that was read gets it, or nothing does.
struct WhileOpen {
  // Becomes part of the test name, where GoogleTest accepts only letters, digits and underscores.
  const char* name;
  // Changes the open document at `path`; `other` is another document's bytes.
  void (*change)(const std::string& path, const std::vector<uint8_t>& other);
  bool savedAtNewName;  // the save is in the renamed file
  bool otherAtPath;     // the other document stands at the path, unchanged
};

// InTempDirectory already derives from testing::Test, so the parameter comes in through the
// interface class; TestWithParam would bring a second Test base.
class DocumentChangedWhileOpen : public InTempDirectory, public testing::WithParamInterface<WhileOpen> {};

TEST_P(DocumentChangedWhileOpen, OnlyTheFileThatWasReadGetsTheSave) {
  const WhileOpen& c = GetParam();
  TestPc pc;
  const std::string path = WriteDocument({.pages = {{"a"}, {"b"}}, .path = dir_ + "/DOC"});
  const std::vector<uint8_t> other =
      BuildDocument({.pages = {{"other"}, {"pages"}, {"here"}}, .title = "Other"});
  const std::vector<uint8_t> before = FileBytes(path);
  ASSERT_TRUE(OpenTestDocument(path));
  c.change(path, other);
  Trailer().savedTopLine = 17;
  SaveTrailer();
  if (c.savedAtNewName) {
    const std::vector<uint8_t> renamed = FileBytes(path + ".moved");
    ASSERT_EQ(renamed.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end() - long(kTrailerSize), renamed.begin()));
    EXPECT_EQ(DecodeTrailer(renamed.data() + renamed.size() - kTrailerSize).savedTopLine, 17);
  }
  if (c.otherAtPath) {
    EXPECT_EQ(FileBytes(path), other);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DocumentChangedWhileOpen,
    testing::Values(
        WhileOpen{"Renamed",
                  [](const std::string& path, const std::vector<uint8_t>&) {
                    std::filesystem::rename(path, path + ".moved");
                  },
                  true, false},
        WhileOpen{"ReplacedByRename",
                  [](const std::string& path, const std::vector<uint8_t>& other) {
                    PutBytes(path + ".new", other);
                    std::filesystem::rename(path + ".new", path);
                  },
                  false, true},
        WhileOpen{"RewrittenInPlace",
                  [](const std::string& path, const std::vector<uint8_t>& other) { PutBytes(path, other); },
                  false, true},
        WhileOpen{"Removed",
                  [](const std::string& path, const std::vector<uint8_t>&) { std::filesystem::remove(path); },
                  false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that changes no saved field writes nothing anywhere: the file keeps
// its bytes and its time, and no bookmark or state file appears.
struct Unchanged {
  const char* name;
  bool useBookmarkFile;
  bool readOnly;
};

class UnchangedRun : public InTempDirectory, public testing::WithParamInterface<Unchanged> {};

TEST_P(UnchangedRun, WritesNothing) {
  const Unchanged& c = GetParam();
  TestPc pc;
  const std::string path = WriteDocument({.useBookmarkFile = c.useBookmarkFile,
                                          .tweak = [](DocTrailer& t) { t.savedTopLine = 1; },
                                          .path = TestDirectory() + "/SAME.EXE"});
  if (c.readOnly) {
    ASSERT_EQ(::chmod(path.c_str(), 0555), 0);
  }
  // Any write would set the time to now, and a year's distance shows that even where file times
  // are coarse. The time is set before the open so that it covers the whole run.
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(path, long_ago);
  const std::vector<uint8_t> before = FileBytes(path);
  ASSERT_TRUE(OpenTestDocument(path));
  SaveTrailer();
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(std::filesystem::last_write_time(path), long_ago);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_FALSE(std::filesystem::exists(stateHome_));

  // One change, and it is written where it belongs.
  ASSERT_TRUE(OpenTestDocument(path));
  Trailer().savedTopLine = 2;
  SaveTrailer();
  // The bookmark file setting is looked at before the read-only mode; no case here sets both.
  const std::string target = c.useBookmarkFile ? dir_ + "/SAME.USR" : c.readOnly ? StateFileOf(path) : path;
  const std::vector<uint8_t> saved = FileBytes(target);
  ASSERT_GE(saved.size(), kTrailerSize);
  // Counting back from the end fits all three targets: a document ends with its trailer, and the
  // other two files consist of one.
  EXPECT_EQ(DecodeTrailer(saved.data() + saved.size() - kTrailerSize).savedTopLine, 2);
}

INSTANTIATE_TEST_SUITE_P(Targets, UnchangedRun,
                         testing::Values(Unchanged{"ViewerFile", false, false},
                                         Unchanged{"BookmarkFile", true, false},
                                         Unchanged{"StateFile", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What may stand at the bookmark file's name: none of it is read, followed,
// waited on or replaced.
enum class AtBookmarkName { LinkToTrailer, Fifo, Directory };

struct PlantedBookmark {
  const char* name;
  AtBookmarkName what;
};

class PlantedBookmarkFile : public InTempDirectory, public testing::WithParamInterface<PlantedBookmark> {};

TEST_P(PlantedBookmarkFile, IsLeftAlone) {
  TestPc pc;
  const std::string path = WriteDocument({.useBookmarkFile = true, .path = TestDirectory() + "/PLANT.EXE"});
  // A valid trailer with a bookmark: taking it would show.
  DocTrailer bait = BlankTrailer();
  bait.bookmarkCount = 1;
  bait.bookmarks[0].line = 99;
  std::vector<uint8_t> baitBytes(kTrailerSize);
  EncodeTrailer(bait, baitBytes.data());
  // The number of the case in the name gives each case a victim file of its own.
  const std::string victim = TestDirectory() + "/victim" + std::to_string(int(GetParam().what));
  PutBytes(victim, baitBytes);
  const std::string name = dir_ + "/PLANT.USR";
  switch (GetParam().what) {
    case AtBookmarkName::LinkToTrailer:
      std::filesystem::create_symlink(victim, name);
      break;
    case AtBookmarkName::Fifo:
      ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
      break;
    case AtBookmarkName::Directory:
      std::filesystem::create_directory(name);
      break;
  }
  // symlink_status looks at the entry itself; status would follow the link and report the regular
  // file behind it, hiding that the link had been replaced.
  const auto type = std::filesystem::symlink_status(name).type();
  ASSERT_TRUE(OpenTestDocument(path));  // a FIFO opened for reading would wait here for good
  // The bait carries a count of 1, so 0 shows that it was not read through the link.
  EXPECT_EQ(Trailer().bookmarkCount, 0);
  SetBookmark(0, "new", 4);
  SaveTrailer();
  EXPECT_EQ(std::filesystem::symlink_status(name).type(), type);
  // In the link case a save that followed the name would have changed these bytes.
  EXPECT_EQ(FileBytes(victim), baitBytes);
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedBookmarkFile,
                         testing::Values(PlantedBookmark{"Symlink", AtBookmarkName::LinkToTrailer},
                                         PlantedBookmark{"Fifo", AtBookmarkName::Fifo},
                                         PlantedBookmark{"Directory", AtBookmarkName::Directory}),
                         [](const auto& info) { return std::string(info.param.name); });

// A document whose bookmark file name is its own name (or a link to it)
// keeps its state in itself instead of being cut down to 370 bytes.
TEST_F(InTempDirectory, DocumentAtItsOwnBookmarkFileName) {
  for (const bool hardLink : {false, true}) {
    TestPc pc;
    // Two ways for the bookmark name to lead back to the document. SELF.USR yields its own name,
    // and LINKED.EXE yields LINKED.USR, a hard link to the same file, which a comparison of names
    // alone would miss.
    const std::string doc = hardLink ? TestDirectory() + "/LINKED.EXE" : dir_ + "/SELF.USR";
    const std::string path = WriteDocument({.pages = {{"a"}, {"b"}}, .useBookmarkFile = true, .path = doc});
    if (hardLink) std::filesystem::create_hard_link(path, dir_ + "/LINKED.USR");
    const size_t size = FileBytes(path).size();
    ASSERT_TRUE(OpenTestDocument(path));
    EXPECT_EQ(Container().saveInto, SaveInto::Document) << hardLink;
    SetBookmark(0, "kept", 7);
    SaveTrailer();
    EXPECT_EQ(FileBytes(path).size(), size) << hardLink;
    ASSERT_TRUE(OpenTestDocument(path)) << hardLink;
    EXPECT_EQ(Trailer().bookmarks[0].line, 7) << hardLink;
    // Reading page 2 shows that the pages in front of the trailer survived the save.
    LoadPagePair(2);
    EXPECT_EQ(FetchLine(1), "b");
  }
}

// A bookmark file that cannot be written whole (here: the file size limit;
// in life a full disk) leaves the old one as it was.
TEST_F(InTempDirectory, FailedWriteLeavesTheOldBookmarkFile) {
  TestPc pc;
  const std::string path = WriteDocument({.useBookmarkFile = true, .path = TestDirectory() + "/FULL.EXE"});
  ASSERT_TRUE(OpenTestDocument(path));
  SetBookmark(0, "first", 3);
  SaveTrailer();
  const std::vector<uint8_t> first = FileBytes(dir_ + "/FULL.USR");
  ASSERT_EQ(first.size(), kTrailerSize);
  // The limit applies to a whole process, and an ordinary user cannot raise a lowered hard limit
  // again, so it is set in a child and the rest of the run keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 100 bytes is less than the 370 of a trailer, so the file cannot be written whole. Going over
    // the limit raises SIGXFSZ, which ends the process by default; with the signal ignored, the
    // write fails with an error that SaveTrailer can handle.
    const rlimit limit = {100, 100};
    ::signal(SIGXFSZ, SIG_IGN);
    // Exit code 2 separates a failed setup from a finished save, which exits with 0.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || !OpenTestDocument(path)) ::_exit(2);
    SetBookmark(0, "second", 4);
    SaveTrailer();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FileBytes(dir_ + "/FULL.USR"), first);
  EXPECT_EQ(FileNames(dir_), std::vector<std::string>{"FULL.USR"});  // no temporary file left
}

TEST_F(InTempDirectory, EveryOtherFieldIsWrittenBackAsRead) {
  TestPc pc;
  const std::string path = WriteDocument({.password = "SECRET", .tweak = [](DocTrailer& t) {
                                            t.terminalColours = 0x1234;
                                            t.reserved352 = -7;
                                            t.startInViewer = 1;
                                          }});
  const std::vector<uint8_t> before = FileBytes(path);
  ASSERT_TRUE(OpenTestDocument(path));
  SaveTrailer();
  EXPECT_EQ(FileBytes(path), before);
}

}  // namespace
}  // namespace docview
