// Small state files: read without following links or waiting on a FIFO,
// replaced whole or not at all, and the reader's state directory.
#include "sys/state_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/scoped_env.h"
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
enum class Planted { Nothing, RegularFile, LinkToFile, Fifo, Directory, ReadOnlyFile };

struct PlantedCase {
  const char* name;
  Planted planted;
  int64_t readResult;  // bytes ReadStateFile gives, -1 none
  bool replaced;       // ReplaceStateFile writes it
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
  }
}

class StateFilePlanted : public testing::TestWithParam<PlantedCase> {};

TEST_P(StateFilePlanted, ReadsAndReplacesOnlyRegularFiles) {
  const PlantedCase& c = GetParam();
  const std::string dir = CaseDirectory(c.name), path = dir + "/GUIDE.USR", target = dir + "/target";
  Plant(c.planted, path, target);
  const mode_t before = ModeOf(path);
  std::vector<std::string> namesBefore = FileNames(dir);

  char buf[64] = {};
  EXPECT_EQ(ReadStateFile(path, buf, sizeof buf), c.readResult);  // a FIFO would block here
  EXPECT_EQ(ReplaceStateFile(path, "new", 3), c.replaced);
  if (c.replaced) {
    EXPECT_EQ(FileText(path), "new");
    EXPECT_TRUE(S_ISREG(ModeOf(path)));
    // A new file is its owner's only; a replaced one keeps its permissions.
    EXPECT_EQ(ModeOf(path) & 0777, c.planted == Planted::Nothing ? 0600u : before & 0777);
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

INSTANTIATE_TEST_SUITE_P(AtTheName, StateFilePlanted,
                         testing::Values(PlantedCase{"Nothing", Planted::Nothing, -1, true},
                                         PlantedCase{"RegularFile", Planted::RegularFile, 9, true},
                                         PlantedCase{"LinkToFile", Planted::LinkToFile, -1, false},
                                         PlantedCase{"Fifo", Planted::Fifo, -1, false},
                                         PlantedCase{"Directory", Planted::Directory, -1, false},
                                         PlantedCase{"ReadOnlyFile", Planted::ReadOnlyFile, 9, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StateFile, ReplacingKeepsTheOldFilesPermissions) {
  const std::string dir = CaseDirectory("permissions"), path = dir + "/shared.USR";
  PutText(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  ASSERT_TRUE(ReplaceStateFile(path, "new", 3));
  EXPECT_EQ(ModeOf(path) & 0777, 0664u);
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
