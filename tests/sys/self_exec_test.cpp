// The running program's image: its length without attached data, the
// program path handed on through the environment, and the hand-over to a
// copy of the image (in memory, or the user's own in the runtime directory).
#include "sys/self_exec.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "sys/self_exec_entry.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

TEST(SelfExec, ImageLengthLeavesTheAttachedDataOut) {
  const std::string exe = RunningExecutablePath();
  ASSERT_FALSE(exe.empty());
  const uint64_t size = fs::file_size(exe);
  EXPECT_EQ(ProgramImageLength(exe), size);
  const std::string copy = TestDirectory() + "/with_document";
  fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
  { std::ofstream(copy, std::ios::app | std::ios::binary) << std::string(5000, '\xEE'); }
  EXPECT_EQ(ProgramImageLength(copy), size);
}

TEST(SelfExec, NotAnExecutable) {
  const std::string path = WriteTestFile({'M', 'Z', 0, 0});
  EXPECT_EQ(ProgramImageLength(path), 0u);
  EXPECT_EQ(ProgramImageLength(TestDirectory() + "/none"), 0u);
  // An ELF header whose tables lie past the end of the file.
  const std::string exe = RunningExecutablePath();
  std::ifstream in(exe, std::ios::binary);
  std::vector<uint8_t> head(200);
  in.read(reinterpret_cast<char*>(head.data()), 200);
  EXPECT_EQ(ProgramImageLength(WriteTestFile(head)), 0u);
}

// Outside a copy a path in the environment came from somebody else: it is
// dropped, and never names the file to write.
TEST(SelfExec, AForeignProgramPathIsIgnored) {
  ASSERT_FALSE(RunningFromCopy());
  ::setenv(kProgramPathVariable, "/docs/GUIDE", 1);
  EXPECT_EQ(TakeProgramPathFromEnvironment(), "");
  EXPECT_EQ(::getenv(kProgramPathVariable), nullptr);
}

// ---- the whole hand-over -------------------------------------------------
//
// A copy of this test program with a "document" attached runs the child
// side below, which hands over to a copy of its image, notes what it runs
// from in a report file and then writes into its own file, as SaveTrailer
// does.
constexpr const char* kChildVariable = "DOCVIEW_SELF_EXEC_CHILD";  // the report file
// Set: the child, run from the user's copy, removes that file and runs
// itself again from it, as when another start replaced the copy meanwhile.
constexpr const char* kRemoveCopyVariable = "DOCVIEW_SELF_EXEC_REMOVE_COPY";

std::vector<std::string> CommandLine() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(f, arg, '\0')) args.push_back(arg);
  return args;
}

TEST(SelfExecChild, RunsFromACopyAndWritesItsOwnFile) {
  const char* report = ::getenv(kChildVariable);
  if (report == nullptr) GTEST_SKIP() << "runs only as the child of SelfExecHandOver";
  std::vector<std::string> args = CommandLine();
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunFromCopy(argv.data());
  // Only the program run from the copy gets here with the path passed on.
  const std::string path = TakeProgramPathFromEnvironment();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, args[0]) << "the path set before the hand-over must not be taken";
  EXPECT_TRUE(RunningFromCopy());
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(fs::file_size("/proc/self/exe"), ProgramImageLength(path));
  if (::getenv(kRemoveCopyVariable) != nullptr) {
    ::unsetenv(kRemoveCopyVariable);
    ASSERT_EQ(::unlink(self), 0);
    ::setenv(kProgramPathVariable, path.c_str(), 1);  // as the hand-over left it
    ::execv("/proc/self/exe", argv.data());
    FAIL() << "no exec";
  }
  std::ofstream(report) << self;
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr) << "own file still busy";
  std::fseek(f, -4, SEEK_END);
  std::fputs("SAVE", f);
  std::fclose(f);
}

class SelfExecHandOver : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(RunningExecutablePath(), document_);
    { std::ofstream(document_, std::ios::app | std::ios::binary) << std::string(1000, 'D'); }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the document's child side with XDG_RUNTIME_DIR `runtime` (none
  // when empty) and TMPDIR `tmp` (by default one that does not exist);
  // what it ran from, "" when it failed.
  std::string Run(const std::string& runtime, bool removeCopy = false, const std::string& tmp = "") {
    const std::string report = dir_ + "/report";
    fs::remove(report);
    struct stat before;
    if (::stat(document_.c_str(), &before) != 0) return "";
    const pid_t child = ::fork();
    if (child < 0) return "";
    if (child == 0) {
      ::setenv(kChildVariable, report.c_str(), 1);
      if (removeCopy) ::setenv(kRemoveCopyVariable, "1", 1);
      ::setenv(kProgramPathVariable, "/elsewhere", 1);  // set by somebody else
      if (runtime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
      else
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("TMPDIR", (tmp.empty() ? dir_ + "/no-tmp" : tmp).c_str(), 1);
      // The child runs its one test whichever shard of the tests this is.
      ::unsetenv("GTEST_TOTAL_SHARDS");
      ::unsetenv("GTEST_SHARD_INDEX");
      const char* argv[] = {document_.c_str(), "--gtest_filter=SelfExecChild.*", nullptr};
      ::execv(document_.c_str(), const_cast<char**>(argv));
      ::_exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat after;
    EXPECT_EQ(::stat(document_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
    std::ifstream in(document_, std::ios::binary);
    in.seekg(-8, std::ios::end);
    std::string tail(8, '\0');
    in.read(tail.data(), 8);
    EXPECT_EQ(tail, "DDDDSAVE");
    std::ifstream r(report);
    return std::string(std::istreambuf_iterator<char>(r), std::istreambuf_iterator<char>());
  }

  // The per-user copy's path in the runtime directory.
  std::string CopyPath() const {
    if (!fs::exists(copies_)) return "";
    for (const auto& e : fs::directory_iterator(copies_))
      if (e.path().filename().string().rfind(self_exec::kCopyPrefix, 0) == 0) return e.path().string();
    return "";
  }

  const std::string dir_ = TestDirectory() + "/hand_over";
  const std::string runtime_ = dir_ + "/run";
  const std::string copies_ = runtime_ + "/" + self_exec::kCopyDirectory;
  const std::string document_ = dir_ + "/viewer_copy";
};

TEST_F(SelfExecHandOver, WithoutARuntimeDirectoryOrTemporaryOneTheCopyIsInMemory) {
  EXPECT_EQ(Run("").rfind(kMemoryCopyName, 0), 0u);
  EXPECT_FALSE(fs::exists(copies_));
}

// Without a runtime directory the copy is kept in the user's own directory
// in TMPDIR, made private; one there that others may enter, or that is a
// link, is not used.
TEST_F(SelfExecHandOver, WithoutARuntimeDirectoryTheCopyIsInTheUsersTemporaryDirectory) {
  const std::string tmp = dir_ + "/tmp", own = tmp + "/docview-" + std::to_string(::geteuid());
  fs::create_directories(tmp);
  const std::string ran = Run("", false, tmp);
  EXPECT_EQ(ran.rfind(own + "/" + self_exec::kCopyDirectory + "/" + self_exec::kCopyPrefix, 0), 0u) << ran;
  struct stat st;
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(Run("", false, tmp), ran) << "made again";

  fs::remove_all(own);
  fs::create_directory(own);
  fs::permissions(own, fs::perms::all, fs::perm_options::replace);
  EXPECT_EQ(Run("", false, tmp).rfind(kMemoryCopyName, 0), 0u);
  EXPECT_FALSE(fs::exists(own + "/" + self_exec::kCopyDirectory));

  fs::remove_all(own);
  fs::create_directory(tmp + "/elsewhere");
  fs::permissions(tmp + "/elsewhere", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(tmp + "/elsewhere", own);
  EXPECT_EQ(Run("", false, tmp).rfind(kMemoryCopyName, 0), 0u);
  EXPECT_FALSE(fs::exists(tmp + "/elsewhere/" + self_exec::kCopyDirectory));
}

// The first start makes the user's copy, sealed (no write bits, only the
// user's), in a directory of the user's alone; the next runs the same file.
TEST_F(SelfExecHandOver, TheUsersCopyIsMadeOnceAndRunAfter) {
  const std::string first = Run(runtime_);
  const std::string copy = CopyPath();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(first, copy);
  EXPECT_EQ(fs::file_size(copy), ProgramImageLength(document_));
  struct stat st, dir;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0500u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  ASSERT_EQ(::stat(copies_.c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0077, 0u);
  EXPECT_EQ(Run(runtime_), copy);
  struct stat again;
  ASSERT_EQ(::stat(copy.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, st.st_ino) << "made again";
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(copies_), fs::directory_iterator()).size(), 1u)
      << "a temporary file was left";
}

// The directory keeps one copy: making this build's removes other builds'
// copies (whose documents make theirs again when next run).
TEST_F(SelfExecHandOver, MakingTheCopyRemovesOtherBuildsCopies) {
  fs::create_directory(copies_);
  fs::permissions(copies_, fs::perms::owner_all, fs::perm_options::replace);
  const std::string other = copies_ + "/" + self_exec::kCopyPrefix + "0123456789abcdef";
  const std::string unrelated = copies_ + "/notes";
  std::ofstream(other) << "another build";
  std::ofstream(unrelated) << "kept";
  const std::string copy = Run(runtime_);
  EXPECT_EQ(copy, CopyPath());
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::exists(unrelated));
  std::ofstream(other) << "another build";
  EXPECT_EQ(Run(runtime_), copy);
  EXPECT_TRUE(fs::exists(other)) << "only making a copy removes others";
}

// A start whose copy another start replaced (its file has no name any
// more) still knows it runs from a copy, and saves into its document.
TEST_F(SelfExecHandOver, ACopyReplacedWhileItRunsIsStillTheCopy) {
  const std::string running = Run(runtime_, true);
  EXPECT_EQ(running.rfind(copies_ + "/" + self_exec::kCopyPrefix, 0), 0u) << running;
  EXPECT_NE(running.find(" (deleted)"), std::string::npos) << running;
}

// A runtime directory others may enter or change holds no copy: the copy
// is then made in memory.
struct UnusableDirectory {
  const char* name;
  std::function<std::string(const std::string& runtime)> make;  // gives XDG_RUNTIME_DIR
};

class SelfExecUnusableDirectory : public SelfExecHandOver,
                                  public testing::WithParamInterface<UnusableDirectory> {};

TEST_P(SelfExecUnusableDirectory, RunsTheMemoryCopy) {
  const std::string runtime = GetParam().make(runtime_);
  EXPECT_EQ(Run(runtime).rfind(kMemoryCopyName, 0), 0u);
  EXPECT_EQ(CopyPath(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfExecUnusableDirectory,
    testing::Values(UnusableDirectory{"OpenToOthers",
                                      [](const std::string& r) {
                                        fs::permissions(r,
                                                        fs::perms::owner_all | fs::perms::group_read |
                                                            fs::perms::group_exec | fs::perms::others_read |
                                                            fs::perms::others_exec,
                                                        fs::perm_options::replace);
                                        return r;
                                      }},
                    UnusableDirectory{"CopiesDirectoryOpenToOthers",
                                      [](const std::string& r) {
                                        fs::create_directory(r + "/docview");
                                        fs::permissions(r + "/docview", fs::perms::all,
                                                        fs::perm_options::replace);
                                        return r;
                                      }},
                    UnusableDirectory{"CopiesDirectoryIsALink",
                                      [](const std::string& r) {
                                        fs::create_directory(r + "/elsewhere");
                                        fs::permissions(r + "/elsewhere", fs::perms::owner_all,
                                                        fs::perm_options::replace);
                                        fs::create_directory_symlink(r + "/elsewhere", r + "/docview");
                                        return r;
                                      }},
                    UnusableDirectory{"NotAnAbsolutePath",
                                      [](const std::string&) { return std::string("run"); }},
                    UnusableDirectory{"Missing", [](const std::string& r) { return r + "/none"; }}),
    [](const testing::TestParamInfo<UnusableDirectory>& info) { return std::string(info.param.name); });

// A copy in doubt is never run: it is replaced by a fresh one, which runs.
struct DoubtfulCopy {
  const char* name;
  std::function<void(const std::string& copy)> spoil;
  bool needsRoot;  // another user's file
};

class SelfExecDoubtfulCopy : public SelfExecHandOver, public testing::WithParamInterface<DoubtfulCopy> {};

TEST_P(SelfExecDoubtfulCopy, IsReplacedBeforeItRuns) {
  if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root (chown)";
  ASSERT_FALSE(Run(runtime_).empty());
  const std::string copy = CopyPath();
  ASSERT_FALSE(copy.empty());
  GetParam().spoil(copy);
  struct stat spoilt;
  ASSERT_EQ(::lstat(copy.c_str(), &spoilt), 0);
  EXPECT_EQ(Run(runtime_), copy);
  struct stat fresh;
  ASSERT_EQ(::lstat(copy.c_str(), &fresh), 0);
  EXPECT_NE(fresh.st_ino, spoilt.st_ino);
  EXPECT_TRUE(S_ISREG(fresh.st_mode));
  EXPECT_EQ(fresh.st_mode & 07777, 0500u);
  EXPECT_EQ(fresh.st_uid, ::geteuid());
  EXPECT_EQ(fs::file_size(copy), ProgramImageLength(document_));
}

void Chmod(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfExecDoubtfulCopy,
    testing::Values(DoubtfulCopy{"Writable", [](const std::string& c) { Chmod(c, 0700); }, false},
                    DoubtfulCopy{"ChangedWhileWritable",
                                 [](const std::string& c) {
                                   Chmod(c, 0700);
                                   std::fstream f(c, std::ios::in | std::ios::out | std::ios::binary);
                                   f.seekp(64);
                                   f.put('\x90');
                                   f.close();
                                   Chmod(c, 0500);
                                 },
                                 false},
                    DoubtfulCopy{"Cut",
                                 [](const std::string& c) {
                                   Chmod(c, 0700);
                                   fs::resize_file(c, fs::file_size(c) - 1);
                                   Chmod(c, 0500);
                                 },
                                 false},
                    DoubtfulCopy{"ALinkToAnotherProgram",
                                 [](const std::string& c) {
                                   fs::remove(c);
                                   fs::create_symlink("/bin/true", c);
                                 },
                                 false},
                    DoubtfulCopy{"WithASecondName",
                                 [](const std::string& c) {
                                   fs::create_hard_link(c, fs::path(c).parent_path() / "other");
                                 },
                                 false},
                    DoubtfulCopy{"AnotherUsers",
                                 [](const std::string& c) { ASSERT_EQ(::chown(c.c_str(), 65534, 65534), 0); },
                                 true}),
    [](const testing::TestParamInfo<DoubtfulCopy>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
