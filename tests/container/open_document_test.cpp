// Opening the document: the trailer check, the console line on failure
// (the bell is the caller's), the normalised separator flag, and index entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "support/doc_fixture.h"
#include "support/test_pc.h"
#include "sys/self_exec.h"

namespace docview {
namespace {

// Compared with the whole of consoleError, so a second line or a missing carriage return would
// fail the cases.
constexpr const char* kFailLine = "Unable to open document.\r\n";

TEST(OpenDocumentTest, AcceptsTheSignatureOnly) {
  struct Case {
    int16_t signature;
    bool opens;
  };
  // 18 has the right magnitude but the wrong sign, and -17 is off by one, so neither a comparison
  // of absolute values nor a mere test for a negative number would pass.
  for (const Case c : {Case{-18, true}, Case{18, false}, Case{0, false}, Case{-17, false}}) {
    // A new TestPc for each case keeps the output of one failure out of the next comparison.
    TestPc pc;
    const std::string path = WriteDocument({.tweak = [&](DocTrailer& t) { t.signature = c.signature; }});
    FindProgramPath(path);
    EXPECT_EQ(OpenDocument(), c.opens) << c.signature;
    EXPECT_EQ(Container().openFailed, c.opens ? 0 : 1);
    EXPECT_EQ(pc.consoleError, c.opens ? "" : kFailLine);
    EXPECT_EQ(pc.bells, 0);
    EXPECT_EQ(pc.console, "");
  }
}

TEST(OpenDocumentTest, FailsOnMissingAndShortFiles) {
  // One byte short of the 370-byte trailer. The first two bytes are 0xFFEE in little-endian order,
  // which is the valid signature -18, so only the length is wrong.
  std::vector<uint8_t> tail(369, 0);
  tail[0] = 0xEE, tail[1] = 0xFF;
  // In order: no file, the short one, an empty one, and a directory, which can be opened for
  // reading on Linux but not read.
  const std::vector<std::string> paths = {TestDirectory() + "/missing.exe", WriteTestFile(tail),
                                          WriteTestFile({}), TestDirectory()};
  for (const std::string& path : paths) {
    TestPc pc;
    FindProgramPath(path);
    EXPECT_FALSE(OpenDocument()) << path;
    EXPECT_EQ(pc.consoleError, kFailLine) << path;
    EXPECT_EQ(pc.bells, 0);
    // A file that was opened and then refused must not leave its handle behind.
    EXPECT_EQ(Container().documentHandle, -1);
  }
}

// Reading is all a document needs: one the reader may not write opens, and
// keeps the reader's state elsewhere.
TEST(OpenDocumentTest, ReadOnlyFileOpens) {
  TestPc pc;
  const std::string path = WriteDocument({.pages = {{"read me"}}});
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  FindProgramPath(path);
  ASSERT_TRUE(OpenDocument());
  EXPECT_EQ(pc.consoleError, "");
  EXPECT_EQ(pc.bells, 0);
  // The place for the save is already settled when the document opens, not when it is saved.
  EXPECT_EQ(Container().saveInto, SaveInto::StateFile);
  LoadPagePair(1);
  EXPECT_EQ(FetchLine(1), "read me");
}

// The open document stays a program others can start ("text file busy"
// when it is held open for writing).
TEST(OpenDocumentTest, OpenDocumentCanStillBeRun) {
  TestPc pc;
  // A program that does nothing and exits with 0, so that status later proves the document really
  // ran.
  std::ifstream in("/bin/true", std::ios::binary);
  const std::string program{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(program.empty());
  // The program's bytes come first and the document follows, so the system still finds an
  // executable header at the start of the file.
  const std::string path = WriteDocument({.programPrefix = program});
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  ASSERT_TRUE(OpenTestDocument(path));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit when execv fails, so it neither carries on with the tests nor runs
  // the exit handlers it shares with the parent.
  if (child == 0) {
    const char* argv[] = {path.c_str(), nullptr};
    ::execv(path.c_str(), const_cast<char**>(argv));
    ::_exit(errno == ETXTBSY ? 26 : 127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 26 here means the file was busy, 127 any other failure to start it.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OpenDocumentTest, ResidentFailureWritesNoLine) {
  TestPc pc;
  FindProgramPath(TestDirectory() + "/missing.exe");
  // The argument silences only the console line; the failure is still returned.
  EXPECT_FALSE(OpenDocument(true));
  EXPECT_EQ(pc.consoleError, "");
  EXPECT_EQ(pc.bells, 0);
}

// The smallest file that can open: the trailer starts at offset 0 with nothing before it. It is
// the counterpart of the 369-byte file above.
TEST(OpenDocumentTest, FileOfExactlyOneTrailerOpens) {
  TestPc pc;
  DocTrailer t = BlankTrailer();
  t.linesPerPage = 10;
  std::vector<uint8_t> bytes(kTrailerSize);
  EncodeTrailer(t, bytes.data());
  FindProgramPath(WriteTestFile(bytes));
  EXPECT_TRUE(OpenDocument());
  EXPECT_EQ(FetchMessage(1), "");  // whatever the positions point at, nothing breaks
}

TEST(OpenDocumentTest, PageSeparatorIsNormalised) {
  // Any nonzero flag must become 1, because the flag also counts as a line in the page stride.
  for (int16_t value : {5, -1, 1}) {
    TestPc pc;
    ASSERT_TRUE(OpenTestDocument(WriteDocument({.pages = {{"a"}, {"b"}},
                                                .linesPerPage = 3,
                                                .tweak = [&](DocTrailer& t) { t.pageSeparator = value; }})));
    EXPECT_EQ(Trailer().pageSeparator, 1);
    // Three text lines and one separator. Added as stored, 5 would give a stride of 8 and -1 a
    // stride of 2.
    EXPECT_EQ(PageStride(), 4);
    LoadPagePair(1);
    EXPECT_EQ(FetchLine(4), std::string(136, '='));
    EXPECT_EQ(FetchLine(5), "b");
  }
}

TEST(OpenDocumentTest, ReopenClosesThePreviousHandle) {
  TestPc pc;
  const std::string path = WriteDocument({});
  // Each round opens while the previous document is still open; handles not closed would add up
  // until an open fails.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(OpenTestDocument(path)) << i;
}

TEST(OpenDocumentTest, ProgramPathDefaultsToTheRunningExecutable) {
  TestPc pc;
  FindProgramPath();
  EXPECT_EQ(ProgramPath(), RunningExecutablePath());
  EXPECT_FALSE(ProgramPath().empty());
  // A path that is given is kept as it stands, with no check that the file exists.
  FindProgramPath("/some/where/GUIDE.EXE");
  EXPECT_EQ(ProgramPath(), "/some/where/GUIDE.EXE");
}

TEST(ReadIndexEntryTest, TargetAndText) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(
      WriteDocument({.pages = {{"a"}, {"b"}}, .index = {{1, "First"}, {25, "Second entry"}, {7, ""}}})));
  EXPECT_EQ(Trailer().indexCount, 3);
  // The width is that of the longest text, "Second entry" with 12 characters.
  EXPECT_EQ(Trailer().indexWidth, 12);
  std::string text;
  EXPECT_EQ(ReadIndexEntry(1, &text), 1);
  EXPECT_EQ(text, "First");
  // The target comes back as stored, even though 25 lies beyond the two pages and their lines.
  EXPECT_EQ(ReadIndexEntry(2, &text), 25);
  EXPECT_EQ(text, "Second entry");
  EXPECT_EQ(ReadIndexEntry(3, &text), 7);
  // An empty entry must clear the string, which still holds the text of entry 2.
  EXPECT_EQ(text, "");
  // The text pointer may be left out when only the target is wanted.
  EXPECT_EQ(ReadIndexEntry(2), 25);
}

TEST(OpenDocumentTest, CountsThatIndexFixedTablesAreKeptInRange) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.tweak = [](DocTrailer& t) {
    t.bookmarkCount = 300;
    t.jumpDepth = -4;
    t.pageCount = -2;
  }})));
  // Too large a count comes down to 5 and negative ones go up to 0, so loops and subscripts that
  // rely on them stay inside the tables.
  EXPECT_EQ(Trailer().bookmarkCount, 5);
  EXPECT_EQ(Trailer().jumpDepth, 0);
  EXPECT_EQ(Trailer().pageCount, 0);
}

}  // namespace
}  // namespace docview
