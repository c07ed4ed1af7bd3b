// Saving the trailer back: into the viewer file in place, or into a bookmark
// file in the current directory; and reading a bookmark file with its checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "platform/dos_files.h"
#include "support/doc_fixture.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs a test inside a fresh current directory.
class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = TestDirectory() + "/cwd" + std::to_string(++count_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override { std::filesystem::current_path(previous_); }
  std::string dir_;

 private:
  std::filesystem::path previous_;
  static inline int count_ = 0;
};

void SetBookmark(int slot, const char* name, int32_t line) {
  SetFieldText(Trailer().bookmarks[slot].name, name);
  Trailer().bookmarks[slot].line = line;
  Trailer().bookmarkCount = int16_t(slot + 1);
}

TEST(BookmarkFileNameTest, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\DOCS\\GUIDE.EXE", "GUIDE.USR"}, {"GUIDE", "GUIDEUSR"},     {"/home/u/docs/GUIDE", "GUIDEUSR"},
      {"/a.b/guide.tar.gz", "guide.USR"},   {"A:READ.ME", "READ.USR"}, {"/x/y/", "USR"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(BookmarkFileName(path), name) << path;
}

TEST_F(InTempDirectory, SaveIntoTheViewerFileChangesOnlyTheTrailer) {
  TestPc pc;
  const std::string path = WriteDocument({.pages = {{"a"}, {"b"}}, .separators = true});
  const std::vector<uint8_t> before = FileBytes(path);
  struct stat st0;
  ASSERT_EQ(::stat(path.c_str(), &st0), 0);
  ASSERT_TRUE(OpenTestDocument(path));
  SetBookmark(0, "Chapter", 42);
  View().topLine = 17;
  View().textAttr = 0x4F;
  View().monitorType = 7;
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
  EXPECT_EQ(saved.monoTextAttr, 0x07);  // colour adapter: mono attribute unchanged
  EXPECT_EQ(saved.pageSeparator, 1);    // written back normalised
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
  View().textAttr = 0x70;
  View().monitorType = 1;
  SaveTrailer();
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(Trailer().monoTextAttr, 0x70);
  EXPECT_EQ(Trailer().colourTextAttr, 0x1E);
}

TEST_F(InTempDirectory, BookmarkFileIsCreatedInTheCurrentDirectory) {
  TestPc pc;
  const std::string path = WriteDocument({.useBookmarkFile = true, .path = TestDirectory() + "/GUIDE.EXE"});
  const std::vector<uint8_t> before = FileBytes(path);
  ASSERT_TRUE(OpenTestDocument(path));
  EXPECT_EQ(std::string(Container().saveTarget), "GUIDE.USR");
  SetBookmark(0, "Here", 9);
  View().topLine = 5;
  SaveTrailer();
  EXPECT_EQ(FileBytes(path), before);
  const std::vector<uint8_t> saved = FileBytes(dir_ + "/GUIDE.USR");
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
    SetFieldText(t.title, "Saved");
    t.bookmarkCount = 2;
    t.bookmarks[1].line = 77;
    t.jumpDepth = 1;
    t.jumpStack[0] = 12;
    t.savedTopLine = 33;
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
    bool wholeTaken;
  };
  std::vector<uint8_t> longer = saved([](DocTrailer&) {});
  longer.push_back(0);
  std::vector<uint8_t> shorter = saved([](DocTrailer&) {});
  shorter.pop_back();
  const std::vector<Case> cases = {
      {"same layout: all taken", saved([](DocTrailer&) {}), true, true},
      {"wrong signature", saved([](DocTrailer& t) { t.signature = 18; }), false, false},
      {"too long", longer, false, false},
      {"too short", shorter, false, false},
      {"other page table", saved([](DocTrailer& t) { t.pageTablePos += 6; }), true, false},
      {"other page count", saved([](DocTrailer& t) { t.pageCount = 9; }), true, false},
      {"other lines per page", saved([](DocTrailer& t) { t.linesPerPage = 30; }), true, false},
      {"other index", saved([](DocTrailer& t) { t.indexTablePos = 99; }), true, false},
      {"other index count", saved([](DocTrailer& t) { t.indexCount = 2; }), true, false},
      {"other storage", saved([](DocTrailer& t) { t.pageBlocks = -1; }), true, false},
      {"other separators", saved([](DocTrailer& t) { t.pageSeparator = 1; }), true, false},
  };
  for (const Case& c : cases) {
    TestPc pc;
    WriteTestFile(c.file, "cwd_check.tmp");
    std::filesystem::copy_file(TestDirectory() + "/cwd_check.tmp", dir_ + "/CHECK.USR",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(OpenTestDocument(path)) << c.what;
    const DocTrailer& t = Trailer();
    EXPECT_EQ(t.savedTopLine, c.userStateTaken ? 33 : 0) << c.what;
    EXPECT_EQ(t.bookmarkCount, c.userStateTaken ? 2 : 0) << c.what;
    EXPECT_EQ(t.bookmarks[1].line, c.userStateTaken ? 77 : 0) << c.what;
    EXPECT_EQ(t.jumpStack[0], c.userStateTaken ? 12 : 0) << c.what;
    EXPECT_EQ(t.jumpDepth, c.userStateTaken ? 1 : 0) << c.what;
    EXPECT_EQ(t.monoTextAttr, c.userStateTaken ? 0x0F : 0x07) << c.what;
    EXPECT_EQ(t.colourTextAttr, c.userStateTaken ? 0x2E : 0x1E) << c.what;
    EXPECT_EQ(FieldText(t.printDevice), c.userStateTaken ? "LPT2" : "PRN") << c.what;
    EXPECT_EQ(FieldText(t.title), c.wholeTaken ? "Saved" : "Built") << c.what;
    EXPECT_EQ(t.pageTablePos, built.pageTablePos) << c.what;
    EXPECT_EQ(t.pageCount, 2) << c.what;
    EXPECT_EQ(t.linesPerPage, built.linesPerPage) << c.what;
    EXPECT_EQ(t.pageBlocks, 0) << c.what;
    LoadPagePair(1);
    EXPECT_EQ(FetchLine(1), "a") << c.what;
  }
}

TEST_F(InTempDirectory, UnwritableTargetSavesNothingQuietly) {
  TestPc pc;
  const std::string path = WriteDocument({.useBookmarkFile = true, .path = TestDirectory() + "/RO.EXE"});
  { std::ofstream(dir_ + "/RO.USR") << "x"; }
  ASSERT_EQ(::chmod((dir_ + "/RO.USR").c_str(), 0444), 0);
  ASSERT_TRUE(OpenTestDocument(path));
  SaveTrailer();
  EXPECT_EQ(FileBytes(dir_ + "/RO.USR").size(), 1u);
  EXPECT_EQ(pc.consoleError, "");
  EXPECT_EQ(pc.bells, 0);
}

TEST_F(InTempDirectory, EveryOtherFieldIsWrittenBackAsRead) {
  TestPc pc;
  const std::string path = WriteDocument({.password = "SECRET", .tweak = [](DocTrailer& t) {
                                            t.reserved344 = 0x1234;
                                            t.reserved352 = -7;
                                            t.startInViewer = 1;
                                          }});
  const std::vector<uint8_t> before = FileBytes(path);
  ASSERT_TRUE(OpenTestDocument(path));
  View().topLine = 0;
  View().textAttr = 0x1E;
  View().monitorType = 5;
  SaveTrailer();
  EXPECT_EQ(FileBytes(path), before);
}

}  // namespace
}  // namespace docview
