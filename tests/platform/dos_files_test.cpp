// The DOS-like file service over host files: handles, errors, the read-only
// attribute, and console output through the machine's host.
#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/doc_fixture.h"
#include "support/test_pc.h"

namespace docview {
namespace {

TEST(DosFiles, CreateWriteSeekReadClose) {
  TestPc pc;
  const std::string path = TestDirectory() + "/dos1.txt";
  const int h = DosCreate(path);
  // DOS keeps handles 0 to 4 for its standard devices, so the first file opened gets 5 or above.
  ASSERT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "hello world", 11), 11);
  EXPECT_EQ(DosFileLength(h), 11);
  EXPECT_EQ(DosSeek(h, 6, SeekFrom::Start), 6);
  char buf[16] = {};
  EXPECT_EQ(DosRead(h, buf, 16), 5);  // short at the end of the file
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(DosRead(h, buf, 4), 0);
  // Three back from the end of 11 bytes is offset 8.
  EXPECT_EQ(DosSeek(h, -3, SeekFrom::End), 8);
  // A position before the start of the file is refused, not clamped to 0.
  EXPECT_EQ(DosSeek(h, -100, SeekFrom::Start), -1);
  EXPECT_NE(LastError(), kErrNone);
  EXPECT_TRUE(DosClose(h));
  EXPECT_FALSE(DosClose(h));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_EQ(DosRead(h, buf, 1), -1);
  EXPECT_TRUE(DosFindFirst(path));
  EXPECT_TRUE(DosDelete(path));
  EXPECT_FALSE(DosFindFirst(path));
}

TEST(DosFiles, OpenErrors) {
  TestPc pc;
  EXPECT_EQ(DosOpen(TestDirectory() + "/none", OpenMode::Read), -1);
  EXPECT_EQ(LastError(), kErrFileNotFound);
  // A missing directory on the way gives the same code as a missing file.
  EXPECT_EQ(DosOpen(TestDirectory() + "/none/x", OpenMode::Read), -1);
  EXPECT_EQ(LastError(), kErrFileNotFound);
  EXPECT_EQ(DosOpen(TestDirectory(), OpenMode::Read), -1);
  EXPECT_EQ(LastError(), kErrAccessDenied);
  EXPECT_FALSE(DosFindFirst(TestDirectory()));  // directories are not found
}

// The host lets the superuser write whatever the permission bits say, so the refusal has to come
// from the service looking at the mode itself.
TEST(DosFiles, ReadOnlyFileRefusesWritingEvenForTheSuperuser) {
  TestPc pc;
  const std::string path = TestDirectory() + "/ro.txt";
  int h = DosCreate(path);
  DosClose(h);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  for (OpenMode mode : {OpenMode::Write, OpenMode::ReadWrite}) {
    EXPECT_EQ(DosOpen(path, mode), -1);
    EXPECT_EQ(LastError(), kErrAccessDenied);
  }
  // Creating over an existing read-only file must fail and not truncate it.
  EXPECT_EQ(DosCreate(path), -1);
  EXPECT_EQ(LastError(), kErrAccessDenied);
  EXPECT_FALSE(DosDelete(path));
  h = DosOpen(path, OpenMode::Read);
  EXPECT_GE(h, 0);
  DosClose(h);
  EXPECT_TRUE(DosFindFirst(path));
}

TEST(DosFiles, DuplicateAndCloseAll) {
  TestPc pc;
  const std::string path = TestDirectory() + "/dup.txt";
  const int h = DosCreate(path);
  DosWrite(h, "abc", 3);
  const int d = DosDuplicateHandle(h);
  ASSERT_GE(d, 0);
  EXPECT_NE(d, h);
  DosClose(h);
  // The duplicate outlives the handle it was made from. The write left the position at 3, so it
  // has to go back to 0 before there is anything to read.
  EXPECT_EQ(DosSeek(d, 0, SeekFrom::Start), 0);
  char c;
  EXPECT_EQ(DosRead(d, &c, 1), 1);
  CloseAllFiles();
  EXPECT_EQ(DosRead(d, &c, 1), -1);
}

TEST(DosFiles, RunsOutOfHandlesCleanly) {
  TestPc pc;
  const std::string path = TestDirectory() + "/many.txt";
  DosClose(DosCreate(path));
  int opened = 0;
  while (DosOpen(path, OpenMode::Read) >= 0) ++opened;
  // The loop stops at the first failed open, and this makes sure it failed for want of handles and
  // not for another reason.
  EXPECT_EQ(LastError(), kErrTooManyOpen);
  EXPECT_GT(opened, 10);
  CloseAllFiles();
  EXPECT_GE(DosOpen(path, OpenMode::Read), 0);
}

TEST(DosFiles, ConsoleGoesToTheHost) {
  TestPc pc;
  ConsoleWrite("out\r\n");
  ConsoleWriteError("err\r\n");
  EXPECT_EQ(pc.console, "out\r\n");
  EXPECT_EQ(pc.consoleError, "err\r\n");
}

}  // namespace
}  // namespace docview
