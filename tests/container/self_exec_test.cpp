// The running program's image: its length without attached data, and the
// program path handed on through the environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/self_exec.h"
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

TEST(SelfExec, ProgramPathIsTakenFromTheEnvironmentOnce) {
  ::setenv(kProgramPathVariable, "/docs/GUIDE", 1);
  EXPECT_EQ(TakeProgramPathFromEnvironment(), "/docs/GUIDE");
  EXPECT_EQ(::getenv(kProgramPathVariable), nullptr);
  EXPECT_EQ(TakeProgramPathFromEnvironment(), "");
}

TEST(SelfExec, NoReexecWhenThePathIsAlreadyPassedOn) {
  ::setenv(kProgramPathVariable, "/already", 1);
  char name[] = "x";
  char* argv[] = {name, nullptr};
  ReexecFromMemory(1, argv);  // returns: the program goes on as it is
  EXPECT_EQ(TakeProgramPathFromEnvironment(), "/already");
}

}  // namespace
}  // namespace docview
