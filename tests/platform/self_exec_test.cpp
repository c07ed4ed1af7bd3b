// The running program's image: its length without attached data, and the
// program path handed on through the environment.
#include "platform/self_exec.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/doc_fixture.h"

namespace docview {
namespace {

TEST(SelfExec, ImageLengthLeavesTheAttachedDataOut) {
  const std::string exe = RunningExecutablePath();
  ASSERT_FALSE(exe.empty());
  const uint64_t size = std::filesystem::file_size(exe);
  EXPECT_EQ(ProgramImageLength(exe), size);
  const std::string copy = TestDirectory() + "/with_document";
  std::filesystem::copy_file(exe, copy, std::filesystem::copy_options::overwrite_existing);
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

// Outside the in-memory copy a path in the environment came from somebody
// else: it is dropped, and never names the file to write.
TEST(SelfExec, AForeignProgramPathIsIgnored) {
  ASSERT_FALSE(RunningFromMemoryCopy());
  ::setenv(kProgramPathVariable, "/docs/GUIDE", 1);
  EXPECT_EQ(TakeProgramPathFromEnvironment(), "");
  EXPECT_EQ(::getenv(kProgramPathVariable), nullptr);
}

}  // namespace
}  // namespace docview

namespace docview {
namespace {

// The whole hand-over: a copy of this test program with a "document"
// attached runs the child side below, which re-executes itself from memory
// and then writes into its own file, as SaveTrailer does.
constexpr const char* kChildVariable = "DOCVIEW_SELF_EXEC_CHILD";

std::vector<std::string> CommandLine() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(f, arg, '\0')) args.push_back(arg);
  return args;
}

TEST(SelfExecChild, RunsFromMemoryAndWritesItsOwnFile) {
  if (::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only as the child of SelfExec.HandOver";
  std::vector<std::string> args = CommandLine();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ReexecFromMemory(int(args.size()), argv.data());
  // Only the re-executed program gets here with the path passed on.
  const std::string path = TakeProgramPathFromEnvironment();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, args[0]) << "the path set before the hand-over must not be taken";
  EXPECT_TRUE(RunningFromMemoryCopy());
  char self[256] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(std::string(self).rfind("/memfd:", 0), 0u) << self;
  EXPECT_EQ(std::filesystem::file_size("/proc/self/exe"), ProgramImageLength(path));
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr) << "own file still busy";
  std::fseek(f, -4, SEEK_END);
  std::fputs("SAVE", f);
  std::fclose(f);
}

TEST(SelfExec, HandOver) {
  const std::string copy = TestDirectory() + "/viewer_copy";
  std::filesystem::copy_file(RunningExecutablePath(), copy,
                             std::filesystem::copy_options::overwrite_existing);
  { std::ofstream(copy, std::ios::app | std::ios::binary) << std::string(1000, 'D'); }
  struct stat before;
  ASSERT_EQ(::stat(copy.c_str(), &before), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv(kChildVariable, "1", 1);
    ::setenv(kProgramPathVariable, "/elsewhere", 1);  // set by somebody else
    const char* argv[] = {copy.c_str(), "--gtest_filter=SelfExecChild.*", nullptr};
    ::execv(copy.c_str(), const_cast<char**>(argv));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat after;
  ASSERT_EQ(::stat(copy.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mode, before.st_mode);
  std::ifstream in(copy, std::ios::binary);
  in.seekg(-8, std::ios::end);
  std::string tail(8, '\0');
  in.read(tail.data(), 8);
  EXPECT_EQ(tail, "DDDDSAVE");
}

}  // namespace
}  // namespace docview
