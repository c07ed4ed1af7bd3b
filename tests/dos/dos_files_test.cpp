// The DOS-like file service over host files: handles, errors, the read-only
// attribute, and console output through the machine's host.
#include "dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "machine/memory_map.h"
#include "support/doc_fixture.h"
#include "support/test_files.h"
#include "support/test_pc.h"

namespace docview {
namespace {

TEST(DosFiles, CreateWriteSeekReadClose) {
  TestPc pc;
  const std::string path = TestDirectory() + "/dos1.txt";
  const int h = DosCreate(path);
  ASSERT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "hello world", 11), 11);
  EXPECT_EQ(DosFileLength(h), 11);
  EXPECT_EQ(DosSeek(h, 6, SeekFrom::Start), 6);
  char buf[16] = {};
  EXPECT_EQ(DosRead(h, buf, 16), 5);  // short at the end of the file
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(DosRead(h, buf, 4), 0);
  EXPECT_EQ(DosSeek(h, -3, SeekFrom::End), 8);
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
  EXPECT_EQ(DosOpen(TestDirectory() + "/none/x", OpenMode::Read), -1);
  EXPECT_EQ(LastError(), kErrFileNotFound);
  EXPECT_EQ(DosOpen(TestDirectory(), OpenMode::Read), -1);
  EXPECT_EQ(LastError(), kErrAccessDenied);
  EXPECT_FALSE(DosFindFirst(TestDirectory()));  // directories are not found
}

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
  EXPECT_EQ(LastError(), kErrTooManyOpen);
  EXPECT_GT(opened, 10);
  CloseAllFiles();
  EXPECT_GE(DosOpen(path, OpenMode::Read), 0);
}

TEST(DosFiles, AMachineResetClosesTheFilesAndClearsTheLastError) {
  TestPc pc;
  const std::string path = TestDirectory() + "/reset.txt";
  PutText(path, "x");
  const size_t before = HostDescriptors();
  const int h = DosOpen(path, OpenMode::Read);
  ASSERT_EQ(h, 5);
  EXPECT_EQ(DosOpen(path, OpenMode::Read), 6);
  SetLastError(kErrAccessDenied);
  char c;
  EXPECT_EQ(DosRead(h, &c, 1), 1);
  EXPECT_EQ(DosReadCount(), 1u);

  ResetMachine(pc, {});
  EXPECT_EQ(HostDescriptors(), before);
  EXPECT_EQ(LastError(), kErrNone);
  EXPECT_EQ(DosReadCount(), 0u);
  EXPECT_EQ(DosRead(h, &c, 1), -1);
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_EQ(DosOpen(path, OpenMode::Read), 5);  // numbered from the first again
}

// The handle table and the last error are DOS's, in its memory: memory put
// back as it was puts them back, and the host follows.
TEST(DosFiles, TheHandlesAndTheLastErrorAreInDosMemory) {
  TestPc pc;
  const std::string path = TestDirectory() + "/dosmem.txt";
  PutText(path, "abc");
  const int kept = DosOpen(path, OpenMode::Read);
  SetLastError(kErrFileNotFound);
  std::vector<uint8_t> dos(MemPtr(kDosSeg, 0), MemPtr(kDosSeg, 0) + kDosTablesSize);
  const size_t held = HostDescriptors();

  const int later = DosOpen(path, OpenMode::Read);
  ASSERT_EQ(later, kept + 1);
  std::copy(dos.begin(), dos.end(), MemPtr(kDosSeg, 0));
  EXPECT_EQ(LastError(), kErrFileNotFound);
  char c = 0;
  EXPECT_EQ(DosRead(later, &c, 1), -1);  // not open in the table memory holds now
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_EQ(DosRead(kept, &c, 1), 1);
  EXPECT_EQ(c, 'a');
  // Its number is free again, and the descriptor left behind is let go.
  EXPECT_EQ(DosOpen(path, OpenMode::Read), later);
  EXPECT_EQ(HostDescriptors(), held + 1);
}

// A handle reopened for writing reaches the file that was opened, whatever
// has since happened to its name.
TEST(DosFiles, ReopenWritesTheFileOpenedNotItsName) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& other);
    const char* atPath;   // what the name holds afterwards
    const char* atOther;  // and the other name
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&, const std::string&) {}, "NEW held", ""},
      {"renamed", [](const std::string& p, const std::string& o) { std::filesystem::rename(p, o); }, nullptr,
       "NEW held"},
      {"replaced",
       [](const std::string& p, const std::string& o) {
         PutText(o, "replacement");
         std::filesystem::rename(o, p);
       },
       "replacement", nullptr},
  };
  for (const Case& c : cases) {
    TestPc pc;
    const std::string path = TestDirectory() + "/reopen.txt", other = TestDirectory() + "/reopen.other";
    std::filesystem::remove(other);
    PutText(path, "old held");
    const int h = DosOpen(path, OpenMode::Read);
    ASSERT_GE(h, 0) << c.what;
    c.change(path, other);
    const int w = DosReopen(h, OpenMode::Write);
    ASSERT_GE(w, 0) << c.what;
    EXPECT_EQ(DosWrite(w, "NEW", 3), 3);
    DosClose(w);
    char back[8] = {};
    DosSeek(h, 0, SeekFrom::Start);
    EXPECT_EQ(DosRead(h, back, 8), 8);
    EXPECT_EQ(std::string(back, 8), "NEW held") << c.what;
    DosClose(h);
    if (c.atPath != nullptr) {
      EXPECT_EQ(FileText(path), c.atPath) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
    if (c.atOther != nullptr) {
      EXPECT_EQ(FileText(other), c.atOther) << c.what;
    }
  }
}

TEST(DosFiles, HandleIdNamesTheOpenFile) {
  TestPc pc;
  const std::string path = TestDirectory() + "/id.txt";
  PutText(path, "x");
  const int h = DosOpen(path, OpenMode::Read);
  FileId a, b;
  ASSERT_TRUE(DosHandleId(h, a));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(a, (FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}));
  const int d = DosDuplicateHandle(h);
  ASSERT_TRUE(DosHandleId(d, b));
  EXPECT_EQ(a, b);
  DosClose(h);
  EXPECT_FALSE(DosHandleId(h, a));
}

// Whether a file held open for reading may be written: the read-only
// attribute counts for everybody, permissions for all but the superuser.
TEST(DosFiles, MayWriteFollowsTheAttributeAndThePermissions) {
  TestPc pc;
  const std::string path = TestDirectory() + "/maywrite.txt";
  PutText(path, "x");
  const int h = DosOpen(path, OpenMode::Read);
  EXPECT_TRUE(DosMayWrite(h));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(DosMayWrite(h));
  EXPECT_EQ(DosReopen(h, OpenMode::Write), -1);
  EXPECT_EQ(LastError(), kErrAccessDenied);
  const int r = DosReopen(h, OpenMode::Read);
  EXPECT_GE(r, 0);
  DosClose(r);
  EXPECT_FALSE(DosMayWrite(999));
  DosClose(h);
}

TEST(DosFiles, MayWriteIsFalseForAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to become another user";
  TestPc pc;
  char pattern[] = "/tmp/docview-others-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern, path = dir + "/others.txt";
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  PutText(path, "x");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As a program started by that user: its /proc entries are its own.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0) ::_exit(2);
    const int h = DosOpen(path, OpenMode::Read);
    ::_exit(h < 0 ? 3 : DosMayWrite(h) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A file another process made with function 3Ch and still holds (another
// host's swap file beside the same document) is neither truncated nor
// taken: creating it again is a sharing violation and its bytes stay.
// Once that process has let it go, the name is created over as before.
TEST(DosFiles, CreatingAFileAnotherProcessHoldsIsASharingViolation) {
  TestPc pc;
  const std::string path = TestDirectory() + "/held.$$$";
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(done[1]);  // its end comes when the test closes its own
    const int h = DosCreate(path);
    const bool wrote = h >= 0 && DosWrite(h, "held", 4) == 4;
    char c = wrote ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) < 0) ::_exit(2);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(DosCreate(path), -1);
  EXPECT_EQ(LastError(), kErrSharing);
  EXPECT_EQ(FileText(path), "held");
  ::close(done[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  ::close(done[0]);
  const int h = DosCreate(path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(DosFileLength(h), 0);
  DosClose(h);
}

// What the console bell writes with standard error on `fd`.
void BellWith(int fd) {
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ConsoleBell();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
}

TEST(DosFiles, ConsoleBellRingsOnlyOnATerminal) {
  TestPc pc;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  BellWith(terminal);
  char got[8] = {};
  EXPECT_EQ(::read(master, got, sizeof got), 1);
  EXPECT_EQ(got[0], '\a');
  ::close(terminal);
  ::close(master);

  const std::string path = TestDirectory() + "/bell.txt";
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  BellWith(file);
  ::close(file);
  EXPECT_EQ(FileText(path), "");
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
