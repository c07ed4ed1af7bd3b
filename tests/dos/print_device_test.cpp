// The print device service: where each DOS output name leads, files replaced
// or appended to without following what someone planted, the buffered
// writer after a failed write, and finding the spooler on PATH.
#include "dos/print_device.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "dos/dos_files.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// A fresh directory for each test.
std::string Fresh(const std::string& name) {
  // create_directories accepts a directory that is already there and keeps its contents, so
  // freshness rests on each test passing a name of its own.
  std::string dir = TestDirectory() + "/" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

struct RouteCase {
  const char* name;
  std::string typed;
  OutputTarget target;
  // The meaning follows target: for Spooler the printer's name, or empty when none is set; for
  // Serial and Device the path of the device; for File the name to open.
  std::string where;
};

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

// Both variables are settled before the routing, so LPT1 has no printer of its own and LPT2 leads
// to "office". The checks are EXPECTs, which let a failing case go on to the cleanup at the end.
TEST_P(RouteTest, LeadsThere) {
  ::unsetenv("DOCVIEW_LPT1");
  ::setenv("DOCVIEW_LPT2", "office", 1);
  const RouteCase& c = GetParam();
  const OutputRoute route = RouteOutputName(c.typed);
  EXPECT_EQ(route.target, c.target);
  EXPECT_EQ(route.where, c.where);
  ::unsetenv("DOCVIEW_LPT2");
}

// The cases fix the rules for a device name: blanks around it are trimmed, one trailing colon is
// dropped and case is ignored. COM numbers count from one and ttyS numbers from zero, so COM4
// leads to ttyS3. A number out of range, a second colon, an extension or a path makes it a file
// name. The literal with the box character is split because "\xC4b" would be read as one longer
// hex escape.
INSTANTIATE_TEST_SUITE_P(
    Names, RouteTest,
    ::testing::Values(RouteCase{"Prn", "PRN", OutputTarget::Spooler, ""},
                      RouteCase{"PrnAnyCase", "pRn", OutputTarget::Spooler, ""},
                      RouteCase{"PrnWithColonAndBlanks", "  prn:  ", OutputTarget::Spooler, ""},
                      RouteCase{"Lpt1", "LPT1", OutputTarget::Spooler, ""},
                      RouteCase{"Lpt2NamedPrinter", "lpt2", OutputTarget::Spooler, "office"},
                      RouteCase{"Lpt3", "LPT3:", OutputTarget::Spooler, ""},
                      RouteCase{"Lpt4IsAFile", "LPT4", OutputTarget::File, "LPT4"},
                      RouteCase{"Lpt0IsAFile", "LPT0", OutputTarget::File, "LPT0"},
                      RouteCase{"Com1", "COM1", OutputTarget::Serial, "/dev/ttyS0"},
                      RouteCase{"Com4", "com4:", OutputTarget::Serial, "/dev/ttyS3"},
                      RouteCase{"Com5IsAFile", "COM5", OutputTarget::File, "COM5"},
                      RouteCase{"AuxIsCom1", "aux", OutputTarget::Serial, "/dev/ttyS0"},
                      RouteCase{"Nul", "NUL", OutputTarget::Device, "/dev/null"},
                      RouteCase{"PrnWithAnExtensionIsAFile", "PRN.TXT", OutputTarget::File, "PRN.TXT"},
                      RouteCase{"PathToPrnIsAFile", "./PRN", OutputTarget::File, "./PRN"},
                      RouteCase{"FileTrimmed", "  out.txt ", OutputTarget::File, "out.txt"},
                      RouteCase{"TwoColonsIsAFile", "PRN::", OutputTarget::File, "PRN::"},
                      // Typed on the screen in code page 437; a Linux file name is UTF-8.
                      RouteCase{"AccentedFileNameInUtf8", "\x82t\x82 \x9C.txt", OutputTarget::File,
                                "\u00E9t\u00E9 \u00A3.txt"},
                      RouteCase{"BoxCharacterInUtf8",
                                "a\xC4"
                                "b",
                                OutputTarget::File, "a\u2500b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same inode afterwards shows that the file was emptied and rewritten, not swapped for a new
// one by a rename; its mode 0640 survives for the same reason. The old text is longer than the
// new, so a missing truncation would leave a tail behind.
TEST(PrintDevice, ReplacesAFileInPlace) {
  const std::string dir = Fresh("replace");
  const std::string path = dir + "/out.txt";
  PutText(path, "a much longer old text\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int h = OpenPrintOutput(path);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(WriteOutputBytes(h, "new\r\n"));
  EXPECT_TRUE(FinishOutput(h));
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(FileText(path), "new\r\n");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  // A successful finish gives the handle up, so a second one finds nothing to close and reports an
  // invalid handle.
  EXPECT_FALSE(FinishOutput(h));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
}

// A create mode of 0666 with the bits of 027 masked out leaves 0640: the group loses write and
// others lose everything.
TEST(PrintDevice, CreatesWithTheUmask) {
  const std::string dir = Fresh("create");
  const mode_t old = ::umask(027);
  const int h = OpenPrintOutput(dir + "/new.txt");
  ::umask(old);
  // The umask belongs to the whole process, so it is put back before the first assertion that
  // could leave the test.
  ASSERT_GE(h, 0);
  // Nothing was written, yet finishing succeeds and leaves an empty file behind.
  EXPECT_TRUE(FinishOutput(h));
  struct stat st;
  ASSERT_EQ(::stat((dir + "/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FileText(dir + "/new.txt"), "");
}

TEST(PrintDevice, AppendAddsAtTheEnd) {
  const std::string dir = Fresh("append");
  const std::string path = dir + "/paste.txt";
  // The first round finds no file and creates it; the second must keep what the first wrote. Each
  // round finishes its handle, so the text is on disk before the next open.
  for (const char* text : {"one\r\n", "two\r\n"}) {
    const int h = OpenAppendOutput(path);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(WriteOutputBytes(h, text));
    EXPECT_TRUE(FinishOutput(h));
  }
  EXPECT_EQ(FileText(path), "one\r\ntwo\r\n");
}

// OpenHere: the document, as the viewer holds it; HeldElsewhere: a file
// another process made with DOS's create and holds (another host's swap
// file beside the same document).
enum class Planted { Symlink, DanglingSymlink, Directory, Fifo, HardLink, ReadOnly, OpenHere, HeldElsewhere };

struct RefusedCase {
  const char* name;
  Planted planted;
  bool append;
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// Each case plants something at the target, tries to open it for output and then checks three
// things: the open failed with an error set, the victim kept its text, and nothing appeared where
// the dangling link points.
TEST_P(RefusedTest, NothingIsWritten) {
  const RefusedCase& c = GetParam();
  const std::string dir = Fresh(std::string("refused_") + c.name);
  const std::string victim = dir + "/victim", target = dir + "/out.txt";
  PutText(victim, "precious\n");
  TestPc pc;
  // Two pipes keep the processes in step: over ready the child reports that it holds the file, and
  // done keeps it waiting until the parent closes its end.
  int held = -1, ready[2] = {-1, -1}, done[2] = {-1, -1};
  pid_t holder = -1;
  // clang-format off
  switch (c.planted) {
    case Planted::Symlink: std::filesystem::create_symlink(victim, target); break;
    case Planted::DanglingSymlink: std::filesystem::create_symlink(dir + "/nowhere", target); break;
    case Planted::Directory: std::filesystem::create_directory(target); break;
    // No process reads from this FIFO, so an open for writing that blocks would hang the test
    // instead of failing it.
    case Planted::Fifo: ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0); break;
    // The target is then the victim's own inode, and refusing to follow symbolic links would not
    // protect it: writing in place would change the victim too.
    case Planted::HardLink: std::filesystem::create_hard_link(victim, target); break;
    case Planted::ReadOnly:
      PutText(target, "precious\n");
      ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
      break;
    case Planted::OpenHere:
      PutText(target, "precious\n");
      // The handle stays open across the attempt below and is closed after the checks.
      held = DosOpen(target, OpenMode::Read);
      ASSERT_GE(held, 0);
      break;
    case Planted::HeldElsewhere: {
      ASSERT_EQ(::pipe(ready), 0);
      ASSERT_EQ(::pipe(done), 0);
      holder = ::fork();
      ASSERT_GE(holder, 0);
      if (holder == 0) {
        ::close(done[1]);  // its end comes when the test closes its own
        // The child creates the file itself, so the handle belongs to another process than the one
        // that tries to open it for output.
        const int h = DosCreate(target);
        char ok = h >= 0 && DosWrite(h, "precious\n", 9) == 9 ? 'y' : 'n';
        // The read returns 0 once the parent closes its end, which counts as success here. Leaving
        // through _exit keeps the child from running the rest of the test program and its exit
        // handlers.
        if (::write(ready[1], &ok, 1) != 1 || ::read(done[0], &ok, 1) < 0) ::_exit(2);
        ::_exit(0);
      }
      char ok = 0;
      // This blocks until the child has created and filled the file, so the open below cannot run
      // ahead of it.
      ASSERT_EQ(::read(ready[0], &ok, 1), 1);
      ASSERT_EQ(ok, 'y');
      break;
    }
  }
  // clang-format on
  const int h = c.append ? OpenAppendOutput(target) : OpenPrintOutput(target);
  EXPECT_EQ(h, -1);
  EXPECT_NE(LastError(), kErrNone);
  EXPECT_EQ(FileText(victim), "precious\n");
  // An open that followed the dangling link with permission to create would have made this file.
  EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere"));
  // Just these cases put a regular file of their own at the target. Reading it back would block on
  // the FIFO and fail on the directory, and the links lead to the victim, checked above.
  if (c.planted == Planted::ReadOnly || c.planted == Planted::OpenHere ||
      c.planted == Planted::HeldElsewhere) {
    EXPECT_EQ(FileText(target), "precious\n");
  }
  if (held >= 0) DosClose(held);
  // Closing the last write end ends the child's read, so the wait after it cannot hang. The holder
  // is -1 in the other cases, and waitpid would take that as any child.
  if (holder > 0) {
    ::close(done[1]);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    for (int fd : {ready[0], ready[1], done[0]}) ::close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedTest,
                         ::testing::Values(RefusedCase{"Symlink", Planted::Symlink, false},
                                           RefusedCase{"DanglingSymlink", Planted::DanglingSymlink, false},
                                           RefusedCase{"Directory", Planted::Directory, false},
                                           RefusedCase{"Fifo", Planted::Fifo, false},
                                           RefusedCase{"HardLink", Planted::HardLink, false},
                                           RefusedCase{"ReadOnly", Planted::ReadOnly, false},
                                           RefusedCase{"AppendSymlink", Planted::Symlink, true},
                                           RefusedCase{"AppendDanglingSymlink", Planted::DanglingSymlink,
                                                       true},
                                           RefusedCase{"AppendFifo", Planted::Fifo, true},
                                           RefusedCase{"AppendHardLink", Planted::HardLink, true},
                                           RefusedCase{"AppendReadOnly", Planted::ReadOnly, true},
                                           RefusedCase{"OpenHere", Planted::OpenHere, false},
                                           RefusedCase{"AppendOpenHere", Planted::OpenHere, true},
                                           RefusedCase{"HeldElsewhere", Planted::HeldElsewhere, false},
                                           RefusedCase{"AppendHeldElsewhere", Planted::HeldElsewhere, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrintDevice, NulTakesEverything) {
  const int h = OpenPrintOutput("nul");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(WriteOutputBytes(h, std::string(200000, 'x')));
  EXPECT_TRUE(FinishOutput(h));
}

// The line lengths vary with i % 97, so the buffer fills at differing places within a line. The
// final block is larger than the buffer, and the lines still waiting there must go out before it.
TEST(PrintDevice, LargeWritesArriveInOrder) {
  const std::string path = Fresh("large") + "/big.txt";
  const int h = OpenPrintOutput(path);
  ASSERT_GE(h, 0);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(size_t(i % 97), '.') + "\r\n";
    expected += line;
    ASSERT_TRUE(WriteOutputBytes(h, line));
  }
  ASSERT_TRUE(WriteOutputBytes(h, std::string(100000, 'z')));
  expected += std::string(100000, 'z');
  EXPECT_TRUE(FinishOutput(h));
  EXPECT_EQ(FileText(path), expected);
}

// A file size limit makes writes fail part way, as a full disk does.
class SizeLimit {
 public:
  // Passing the limit raises SIGXFSZ, which kills the process by default. With the signal ignored,
  // the write fails with an error instead, which the writer can report.
  explicit SizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  ~SizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  // Just the soft limit moves. The hard one stays as it was, because an unprivileged process could
  // not raise it again; the minimum keeps the soft limit from exceeding it, which setrlimit
  // refuses.
  void Set(rlim_t bytes) {
    rlimit r = old_;
    r.rlim_cur = std::min(bytes, old_.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  // The signal stays ignored until the destructor runs.
  void Lift() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

// The limit of 100000 bytes takes all 70000 of a and leaves room for 30000 of b's 40000. The
// failed write of c must therefore keep the other 10000 of b pending and take nothing of c, since
// the caller passes c again. The finished file then holds 140000 bytes, each once.
TEST(PrintDevice, AFailedWriteCanBeWrittenAgainWithoutLossOrDoubling) {
  const std::string path = Fresh("full") + "/out.txt";
  const std::string a(70000, 'a'), b(40000, 'b'), c(30000, 'c');
  {
    SizeLimit limit(100000);
    const int h = OpenPrintOutput(path);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(WriteOutputBytes(h, a));   // written at once: more than the buffer holds
    EXPECT_TRUE(WriteOutputBytes(h, b));   // buffered
    EXPECT_FALSE(WriteOutputBytes(h, c));  // the buffer fills, the disk is full
    EXPECT_EQ(LastError(), kErrWriteFault);
    EXPECT_FALSE(FinishOutput(h));  // still full: the handle stays
    limit.Lift();
    EXPECT_TRUE(WriteOutputBytes(h, c));  // the same write again
    EXPECT_TRUE(FinishOutput(h));
  }
  EXPECT_EQ(FileText(path), a + b + c);
}

// The order of names outranks the order of directories: lpr in the first directory is used while
// there is no lp, but an lp in the second one then wins over it.
TEST(PrintDevice, FindsLpBeforeLprAndOnlyInAbsoluteDirectories) {
  const std::string dir = Fresh("spoolers");
  for (const char* sub : {"one", "two"}) std::filesystem::create_directories(dir + "/" + sub);
  auto install = [&](const std::string& path) {
    PutText(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
  };
  std::optional<ScopedVariable> path;
  path.emplace("PATH", dir + "/one:" + dir + "/two");
  EXPECT_EQ(FindSpooler(), "");
  install(dir + "/one/lpr");
  EXPECT_EQ(FindSpooler(), dir + "/one/lpr");
  install(dir + "/two/lp");
  EXPECT_EQ(FindSpooler(), dir + "/two/lp");
  // Not executable, or a directory of that name: passed over.
  PutText(dir + "/one/lp", "#!/bin/sh\n");
  EXPECT_EQ(FindSpooler(), dir + "/two/lp");
  // Relative and empty entries name the current directory: never searched.
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current directory now holds an executable lp, so a search through the empty entry or the
  // dot would find it and fail the check.
  std::filesystem::current_path(dir + "/two");
  path.reset();
  path.emplace("PATH", ":.:two");
  EXPECT_EQ(FindSpooler(), "");
  // The working directory is shared by the whole process, so later tests need it back.
  std::filesystem::current_path(previous);
}

// The only directory on PATH is empty, so the error comes from the open itself, before anything is
// written.
TEST(PrintDevice, NoSpoolerOnPathFailsTheOpen) {
  const std::string dir = Fresh("nospooler");
  ScopedVariable path("PATH", dir);
  EXPECT_EQ(OpenPrintOutput("PRN"), -1);
  EXPECT_EQ(LastError(), kErrNotReady);
}

}  // namespace
}  // namespace docview
