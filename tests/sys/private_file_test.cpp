// Private files beside others' files: made new with mode 0600 and no name
// left; a file this user's killed process left taken over; whatever else
// stands at the name (another user's file, a link, a FIFO, a file in use)
// refused and left exactly as it was.
#include "sys/private_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_files.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

// Must differ from the user running the tests, or the planted file would count as that user's own.
constexpr uid_t kOtherUser = 65534;

// A directory every user may write to, as /tmp is (1777).
std::string SharedDirectory(const std::string& name) {
  std::string dir = TestDirectory() + "/private_file/" + name;
  // Clears what an earlier run left: the tests expect an empty listing, and mkfifo or a link call
  // fails when its name already exists.
  fs::remove_all(dir);
  // The umask cuts the mode given here, so the chmod that follows sets 01777 exactly.
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 01777);
  return dir;
}

TEST(PrivateFile, IsMadeNewForTheUserAloneAndLeavesNoName) {
  const std::string dir = SharedDirectory("new");
  const mode_t old = ::umask(0);  // a umask that would leave it open to all
  // No assertion stands between the two umask calls: a failing ASSERT returns at once and would
  // leave the process-wide mask at 0.
  const PrivateFile file = MakePrivateFile(dir + "/DOC.$$$");
  ::umask(old);
  ASSERT_GE(file.fd, 0) << PrivateRefusalText(file);
  struct stat st {};
  ASSERT_EQ(::fstat(file.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // A link count of 0 on an open descriptor means the file lives on without a name until its last
  // descriptor is closed.
  EXPECT_EQ(st.st_nlink, 0u) << "its name is gone";
  EXPECT_TRUE(FileNames(dir).empty());
  EXPECT_EQ(::write(file.fd, "image", 5), 5);
  ::close(file.fd);
}

TEST(PrivateFile, AFileOfTheUsersOwnNobodyHoldsIsTakenOverAndMadeAnew) {
  const std::string dir = SharedDirectory("stale");
  const std::string path = dir + "/DOC.$$$";
  PutText(path, "what a killed host left");
  // A descriptor opened on the old file (as anyone could while it was
  // readable) never sees the new one.
  const int oldFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(oldFd, 0);
  // The old descriptor is open but holds no flock, so it does not count as use; the HeldFile case
  // below differs by its lock.
  const PrivateFile file = MakePrivateFile(path);
  ASSERT_GE(file.fd, 0) << PrivateRefusalText(file);
  EXPECT_EQ(::write(file.fd, "secret", 6), 6);
  char buf[64] = {};
  // 23 is the length of the old text. Had the old file been reused, this read would find "secret"
  // at its start.
  EXPECT_EQ(::pread(oldFd, buf, sizeof buf, 0), 23);
  EXPECT_EQ(std::string(buf), "what a killed host left");
  EXPECT_TRUE(FileNames(dir).empty());
  ::close(oldFd);
  ::close(file.fd);
}

enum class Planted { OthersFile, SymbolicLink, HardLink, Fifo, Directory, HeldFile };

struct RefusedCase {
  const char* name;
  Planted planted;
  PrivateRefusal refusal;
  // Giving a file away with chown takes superuser rights, so such a case is skipped for ordinary
  // users.
  bool needsOtherUser;
};

const RefusedCase kRefused[] = {
    {"AnotherUsersFile", Planted::OthersFile, PrivateRefusal::OtherOwner, true},
    {"SymbolicLink", Planted::SymbolicLink, PrivateRefusal::Link, false},
    {"HardLink", Planted::HardLink, PrivateRefusal::Link, false},
    {"Fifo", Planted::Fifo, PrivateRefusal::NotRegular, false},
    {"Directory", Planted::Directory, PrivateRefusal::NotRegular, false},
    {"FileInUse", Planted::HeldFile, PrivateRefusal::InUse, false},
};

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, TheNameIsLeftAsItWasAndNothingIsWritten) {
  const RefusedCase& c = GetParam();
  if (c.needsOtherUser && ::geteuid() != 0)
    GTEST_SKIP() << "needs the superuser to give a file to another user";
  const std::string dir = SharedDirectory(c.name);
  const std::string path = dir + "/DOC.$$$";
  const std::string target = dir + "/victim";
  PutText(target, "the victim's file");
  int held = -1;
  switch (c.planted) {
    case Planted::OthersFile:
      PutText(path, "planted");
      ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
      // Open to all for writing, so the refusal has to come from the owner and not from missing
      // permission.
      ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
      break;
    case Planted::SymbolicLink:
      fs::create_symlink(target, path);
      break;
    case Planted::HardLink:
      fs::create_hard_link(target, path);
      break;
    case Planted::Fifo:
      // Nobody opens the other end, so a blocking one-way open of this name would hang the test.
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
    case Planted::Directory:
      fs::create_directory(path);
      break;
    case Planted::HeldFile:
      PutText(path, "a live host's");
      held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      // A flock belongs to the open file description, so this lock conflicts with one tried
      // through another open, even within the same process. It must last until the checks are
      // done.
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
      break;
  }
  struct stat before {};
  // lstat describes a symbolic link itself; stat would follow it to the victim and miss a replaced
  // link.
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);
  const PrivateFile file = MakePrivateFile(path);
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.refusal, c.refusal) << PrivateRefusalText(file);
  EXPECT_FALSE(PrivateRefusalText(file).empty());
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "the planted name stays";
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(after.st_size, before.st_size);
  // Both link cases lead to this file, so a write through the planted name would show here.
  EXPECT_EQ(FileText(target), "the victim's file");
  if (c.planted == Planted::OthersFile) {
    EXPECT_EQ(FileText(path), "planted");
  }
  if (held >= 0) ::close(held);
}

INSTANTIATE_TEST_SUITE_P(Planted, Refused, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& i) {
                           // Test names must be unique and made of letters, digits or underscores,
                           // which binds the name field of each case.
                           return std::string(i.param.name);
                         });

TEST(PrivateFile, ADirectoryThatCannotTakeFilesIsAFailureWithItsReason) {
  // The directory is never created, so making a file in it fails with ENOENT, which must come back
  // in error.
  const PrivateFile file = MakePrivateFile(TestDirectory() + "/private_file/no_such_dir/DOC.$$$");
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.refusal, PrivateRefusal::Failed);
  EXPECT_EQ(file.error, ENOENT);
}

}  // namespace
}  // namespace docview
