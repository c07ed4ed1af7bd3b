// Small state files: read without following links or waiting on a FIFO,
// replaced whole or not at all, and the reader's state directory.
#include "sys/state_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/scoped_env.h"
#include "support/shell_command.h"
#include "support/test_files.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

// A fresh directory for one case.
std::string CaseDirectory(const std::string& name) {
  std::string dir = TestDirectory() + "/state_files/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// What stands at the name before a read or a replace.
enum class Planted { Nothing, RegularFile, LinkToFile, Fifo, Directory, ReadOnlyFile, GroupWritableFile };

struct PlantedCase {
  const char* name;
  Planted planted;
  int64_t readResult;  // bytes ReadStateFile gives, -1 none
  bool replaced;       // ReplaceStateFile writes it
  bool own;            // IsOwnStateFile believes it
  bool held;           // HoldStateFile holds it (or one it makes)
};

void Plant(Planted what, const std::string& path, const std::string& target) {
  switch (what) {
    case Planted::Nothing:
      break;
    case Planted::RegularFile:
      PutText(path, "old state");
      break;
    case Planted::LinkToFile:
      PutText(target, "somebody's file");
      fs::create_symlink(target, path);
      break;
    case Planted::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    case Planted::Directory:
      fs::create_directory(path);
      break;
    case Planted::ReadOnlyFile:
      PutText(path, "old state");
      ::chmod(path.c_str(), 0444);
      break;
    case Planted::GroupWritableFile:
      PutText(path, "old state");
      ::chmod(path.c_str(), 0664);
      break;
  }
}

class StateFilePlanted : public testing::TestWithParam<PlantedCase> {};

TEST_P(StateFilePlanted, ReadsAndReplacesOnlyRegularFiles) {
  const PlantedCase& c = GetParam();
  const std::string dir = CaseDirectory(c.name), path = dir + "/GUIDE.USR", target = dir + "/target";
  Plant(c.planted, path, target);
  const mode_t before = ModeOf(path);
  std::vector<std::string> namesBefore = FileNames(dir);

  EXPECT_EQ(IsOwnStateFile(path), c.own);
  // Held and let go without a write: a file made to be held goes again.
  HeldStateFile held = HoldStateFile(path);  // a FIFO would block here
  EXPECT_EQ(held.fd >= 0, c.held);
  EXPECT_EQ(held.made, c.planted == Planted::Nothing);
  if (held.made) {
    EXPECT_EQ(ModeOf(path) & 0777, 0600u);
  }
  char buf[64] = {};
  EXPECT_EQ(ReadHeldStateFile(held, buf, sizeof buf), c.held ? std::max<int64_t>(c.readResult, 0) : -1);
  ReleaseStateFile(held, path);
  EXPECT_EQ(held.fd, -1);
  EXPECT_EQ(FileNames(dir), namesBefore);
  EXPECT_EQ(ModeOf(path), before);

  EXPECT_EQ(ReadStateFile(path, buf, sizeof buf), c.readResult);  // a FIFO would block here
  EXPECT_EQ(ReplaceStateFile(path, "new", 3), c.replaced);
  if (c.replaced) {
    EXPECT_EQ(FileText(path), "new");
    EXPECT_TRUE(S_ISREG(ModeOf(path)));
    // A new file is its owner's only; a replaced one keeps its permissions
    // but others' right to write.
    EXPECT_EQ(ModeOf(path) & 0777, c.planted == Planted::Nothing ? 0600u : before & 0755);
    if (namesBefore.empty()) namesBefore = {"GUIDE.USR"};
  } else {
    EXPECT_EQ(ModeOf(path), before);
    if (c.planted == Planted::ReadOnlyFile) {
      EXPECT_EQ(FileText(path), "old state");
    }
  }
  if (c.planted == Planted::LinkToFile) {
    EXPECT_EQ(FileText(target), "somebody's file");
  }
  EXPECT_EQ(FileNames(dir), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    AtTheName, StateFilePlanted,
    testing::Values(PlantedCase{"Nothing", Planted::Nothing, -1, true, false, true},
                    PlantedCase{"RegularFile", Planted::RegularFile, 9, true, true, true},
                    PlantedCase{"LinkToFile", Planted::LinkToFile, -1, false, false, false},
                    PlantedCase{"Fifo", Planted::Fifo, -1, false, false, false},
                    PlantedCase{"Directory", Planted::Directory, -1, false, false, false},
                    PlantedCase{"ReadOnlyFile", Planted::ReadOnlyFile, 9, false, true, true},
                    PlantedCase{"GroupWritableFile", Planted::GroupWritableFile, 9, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader that waits for the lock while the holder replaces the file
// ends up holding the new file at the name, not the old one it opened.
TEST(StateFile, AWaiterHoldsTheFileThatReplacedTheOneItWaitedFor) {
  const std::string dir = CaseDirectory("waiter"), path = dir + "/shared.USR";
  PutText(path, "first");
  HeldStateFile held = HoldStateFile(path);
  ASSERT_GE(held.fd, 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HeldStateFile mine = HoldStateFile(path);
    char buf[16] = {};
    const int64_t n = ReadHeldStateFile(mine, buf, sizeof buf);
    (void)!::write(report[1], buf, size_t(n > 0 ? n : 0));
    ::_exit(0);
  }
  ::close(report[1]);
  ::usleep(50'000);  // the child is waiting for the lock by now (or soon: the outcome is the same)
  ASSERT_TRUE(ReplaceStateFile(path, "second", 6));
  ReleaseStateFile(held, path);
  EXPECT_EQ(ReadToEnd(report[0]), "second");
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// Others lose the right to write it: a state file they may write is not
// believed, so that what was saved would be lost.
TEST(StateFile, ReplacingKeepsTheOldFilesPermissionsButOthersWrite) {
  const std::string dir = CaseDirectory("permissions"), path = dir + "/shared.USR";
  for (const auto& [before, after] : std::vector<std::pair<mode_t, mode_t>>{
           {0644, 0644}, {0640, 0640}, {0664, 0644}, {0666, 0644}, {0604, 0604}}) {
    PutText(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), before), 0);
    ASSERT_TRUE(ReplaceStateFile(path, "new", 3));
    EXPECT_EQ(ModeOf(path) & 0777, after) << std::oct << before;
    EXPECT_EQ(IsOwnStateFile(path), true) << std::oct << before;
  }
}

TEST(StateFile, FullPathResolvesRelativeNames) {
  const std::string dir = CaseDirectory("full");
  PutText(dir + "/doc", "x");
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(FullPath("./doc"), fs::canonical(dir + "/doc").string());
  EXPECT_EQ(FullPath("../full/doc"), fs::canonical(dir + "/doc").string());
  fs::current_path(previous);
  EXPECT_EQ(FullPath("/no/such/file"), "/no/such/file");
}

TEST(ReaderStateDirectory, TheXdgDirectoryFirstThenTheHome) {
  const std::string dir = CaseDirectory("xdg");
  {
    ScopedVariable xdg("XDG_STATE_HOME", dir + "/xdg"), home("HOME", dir + "/home");
    EXPECT_EQ(ReaderStateDirectory(false), "");  // not made unless asked
    EXPECT_FALSE(fs::exists(dir + "/xdg"));
    EXPECT_EQ(ReaderStateDirectory(true), dir + "/xdg/docview");
    EXPECT_EQ(ModeOf(dir + "/xdg") & 0777, 0700u);
    EXPECT_EQ(ModeOf(dir + "/xdg/docview") & 0777, 0700u);
    EXPECT_EQ(ReaderStateDirectory(false), dir + "/xdg/docview");
  }
  // Unset, or relative (which the XDG rules say to ignore): the home's.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("rel/xdg")}) {
    fs::remove_all(dir + "/home");
    fs::create_directories(dir + "/home");
    ScopedVariable xdg("XDG_STATE_HOME", value), home("HOME", dir + "/home");
    EXPECT_EQ(ReaderStateDirectory(true), dir + "/home/.local/state/docview");
    for (const char* made : {"/home/.local", "/home/.local/state", "/home/.local/state/docview"})
      EXPECT_EQ(ModeOf(dir + made) & 0777, 0700u) << made;
  }
  EXPECT_FALSE(fs::exists("rel"));
}

// A docview directory that is a link, or that others may write to, is not
// used: files in it could be planted or replaced by somebody else.
TEST(ReaderStateDirectory, RefusesADirectoryThatIsNotSafelyOwn) {
  const std::string dir = CaseDirectory("unsafe");
  ScopedVariable xdg("XDG_STATE_HOME", dir);
  fs::create_directories(dir + "/elsewhere");
  fs::create_directory_symlink(dir + "/elsewhere", dir + "/docview");
  EXPECT_EQ(ReaderStateDirectory(true), "");
  EXPECT_EQ(ReaderStateDirectory(false), "");
  fs::remove(dir + "/docview");
  fs::create_directory(dir + "/docview");
  ASSERT_EQ(::chmod((dir + "/docview").c_str(), 0777), 0);
  EXPECT_EQ(ReaderStateDirectory(true), "");
  ASSERT_EQ(::chmod((dir + "/docview").c_str(), 0755), 0);
  EXPECT_EQ(ReaderStateDirectory(true), dir + "/docview");
}

}  // namespace
}  // namespace docview
