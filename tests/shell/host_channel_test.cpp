// The channel from a viewer in the host's shell to the host: the viewer
// asks only a host of its own user (a socket of the user's in a directory
// of the user's with mode 0700, the same user at its other end), takes its
// reply as data (an exit code and plain text, bounded), waits a second at
// most; a new host removes the directories killed hosts of its user left.
// The servers here are forked processes, another user's where the fault
// needs one (the superuser makes it).
#include "shell/host_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// A server at `socketPath`: it binds and listens (as `listenAs` from the
// listen on, when set; the socket file stays the caller's), writes what it
// is asked into `heard`, and answers `reply` ("" says nothing, ever).
struct ServerPlan {
  std::string reply;
  std::optional<uid_t> listenAs;
};

class FakeHost {
 public:
  FakeHost(const std::string& socketPath, const std::string& heard, const ServerPlan& plan) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      Serve(socketPath, heard, plan, ready[1]);
      _exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ok_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~FakeHost() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Ok() const { return ok_; }

 private:
  static void Serve(const std::string& path, const std::string& heard, const ServerPlan& plan, int ready) {
    const int heardFd = ::open(heard.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // The peer's credentials are those of the process that listens.
    if (ok && plan.listenAs)
      ok = ::setresgid(*plan.listenAs, *plan.listenAs, *plan.listenAs) == 0 &&
           ::setresuid(*plan.listenAs, *plan.listenAs, *plan.listenAs) == 0;
    ok = ok && ::listen(fd, 4) == 0;
    (void)!::write(ready, ok ? "y" : "n", 1);
    ::close(ready);
    if (!ok) return;
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n > 0 && heardFd >= 0) (void)!::write(heardFd, buf, size_t(n));
      if (plan.reply.empty()) {
        ::pause();  // silent for good
      }
      (void)!::write(c, plan.reply.data(), plan.reply.size());
      ::close(c);
    }
  }
  pid_t pid_ = -1;
  bool ok_ = false;
};

class Channel : public testing::Test {
 protected:
  void SetUp() override {
    base_ = TestDirectory() + "/host_channel";
    fs::remove_all(base_);
    fs::create_directories(base_);
    dir_ = base_ + "/docview-host-test";
    fs::create_directory(dir_);
    ::chmod(dir_.c_str(), 0700);
    socket_ = dir_ + "/channel";
    heard_ = base_ + "/heard";
  }
  void TearDown() override { fs::remove_all(base_); }

  std::optional<HostAnswer> Ask(const std::string& request = "R\t/docs/secret-plans.doc\t/R:1") {
    ScopedVariable name(kHostChannelVariable, socket_);
    return AskHost(request);
  }

  std::string base_, dir_, socket_, heard_;
};

TEST_F(Channel, TheUsersOwnHostIsAskedAndItsReplyTaken) {
  FakeHost host(socket_, heard_, {"0\t" + ConsoleToWire("TSR viewer uninstalled\r\n") + "\n", std::nullopt});
  ASSERT_TRUE(host.Ok());
  const std::optional<HostAnswer> answer = Ask();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->reply, "0");
  EXPECT_EQ(answer->console, "TSR viewer uninstalled\r\n");
  EXPECT_EQ(FileText(heard_), "R\t/docs/secret-plans.doc\t/R:1\n");
}

// Another user's server was asked (it learnt the document's path) and its
// answer taken: the viewer exited with its code and wrote its bytes to the
// terminal. Now neither the directory nor the peer passes, and the server
// hears nothing.
struct ForeignCase {
  const char* name;
  mode_t directoryMode;
  bool directoryOthers;  // the directory belongs to another user
  bool socketOthers;     // the socket file does
  bool listenerOthers;   // the process at the other end is another user's
};

const ForeignCase kForeign[] = {
    {"DirectoryOpenToOthers", 0755, false, false, false},
    {"DirectoryWritableByAll", 01777, false, false, false},
    {"AnotherUsersDirectory", 0700, true, false, false},
    {"AnotherUsersSocket", 0700, false, true, false},
    {"AnotherUserAtTheOtherEnd", 0700, false, false, true},
};

class ForeignHost : public Channel, public testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignHost, IsNeverAskedAndNothingItSaysCounts) {
  const ForeignCase& c = GetParam();
  if (::geteuid() != 0 && (c.directoryOthers || c.socketOthers || c.listenerOthers))
    GTEST_SKIP() << "needs the superuser to act as another user";
  ServerPlan plan{"77\t" + ConsoleToWire("\x1b]0;owned\x07\x1b[2J") + "\n", std::nullopt};
  if (c.listenerOthers) plan.listenAs = kOtherUser;
  FakeHost host(socket_, heard_, plan);
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(::chmod(dir_.c_str(), c.directoryMode), 0);
  if (c.directoryOthers) {
    ASSERT_EQ(::chown(dir_.c_str(), kOtherUser, kOtherUser), 0);
  }
  if (c.socketOthers) {
    ASSERT_EQ(::lchown(socket_.c_str(), kOtherUser, kOtherUser), 0);
  }
  EXPECT_FALSE(Ask());
  EXPECT_EQ(FileText(heard_), "") << "the request went to another user";
}

INSTANTIATE_TEST_SUITE_P(Hosts, ForeignHost, testing::ValuesIn(kForeign),
                         [](const testing::TestParamInfo<ForeignCase>& i) {
                           return std::string(i.param.name);
                         });

// A server that says nothing held the viewer for up to 600 s.
TEST_F(Channel, ASilentHostIsTakenForNoneWithinASecond) {
  FakeHost host(socket_, heard_, {"", std::nullopt});
  ASSERT_TRUE(host.Ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Ask());
  // Far above the second it waits, far below the old ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

struct ReplyCase {
  const char* name;
  std::string line;                  // without its newline
  std::optional<std::string> reply;  // nothing: not a reply
  std::string console;
};

const ReplyCase kReplies[] = {
    {"CodeAlone", "0", "0", ""},
    {"CodeAndText", "1\t" + ConsoleToWire("TSR viewer not installed\r\n"), "1",
     "TSR viewer not installed\r\n"},
    {"EscapesAndControlsDropped",
     "0\t" + ConsoleToWire("\x1b]0;title\x07\x1b[2Jhi\x9b"
                           "31m\r\n"),
     "0", "]0;title[2Jhi31m\r\n"},
    {"HighTextKeptButNoC1Control", "0\t" + ConsoleToWire("a\xE1\x82\x9b\r\n"), "0", "a\xE1\r\n"},
    {"CodeOutOfRange", "256", std::nullopt, ""},
    {"CodeNotDecimal", "0x4d", std::nullopt, ""},
    {"CodeTooLong", "0000", std::nullopt, ""},
    {"Empty", "", std::nullopt, ""},
    {"OddDigits", "0\t414", std::nullopt, ""},
    {"NotHex", "0\t4g", std::nullopt, ""},
    {"UpperCaseHex", "0\t4A", std::nullopt, ""},
};

class Replies : public testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, AreDataOrNothing) {
  const ReplyCase& c = GetParam();
  const std::optional<HostAnswer> answer = ParseHostReply(c.line);
  ASSERT_EQ(answer.has_value(), c.reply.has_value());
  if (!answer) return;
  EXPECT_EQ(answer->reply, *c.reply);
  EXPECT_EQ(answer->console, c.console);
}

INSTANTIATE_TEST_SUITE_P(Lines, Replies, testing::ValuesIn(kReplies),
                         [](const testing::TestParamInfo<ReplyCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(Channel, AnOverlongReplyIsNone) {
  FakeHost host(socket_, heard_, {"0\t" + std::string(4096, '4') + "\n", std::nullopt});
  ASSERT_TRUE(host.Ok());
  EXPECT_FALSE(Ask());
}

// A host killed with SIGKILL left its directory and socket for good.
TEST_F(Channel, ANewHostRemovesWhatKilledHostsOfItsUserLeft) {
  ScopedVariable runtime("XDG_RUNTIME_DIR", base_);
  // Killed: a socket nobody listens on any more.
  const std::string killed = base_ + "/docview-host-killed";
  fs::create_directory(killed);
  ::chmod(killed.c_str(), 0700);
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, (killed + "/channel").c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  // Killed before its socket was made.
  const std::string empty = base_ + "/docview-host-empty";
  fs::create_directory(empty);
  ::chmod(empty.c_str(), 0700);
  // Alive: the test's fake host listens in dir_.
  FakeHost alive(socket_, heard_, {"0\n", std::nullopt});
  ASSERT_TRUE(alive.Ok());
  // Not as a host makes it: left alone.
  const std::string open = base_ + "/docview-host-open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0755);
  const std::string other = base_ + "/docview-host-other";
  fs::create_directory(other);
  ::chmod(other.c_str(), 0700);
  PutText(other + "/channel", "not a socket");

  const std::unique_ptr<HostChannel> channel = HostChannel::Open();
  ASSERT_TRUE(channel);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_TRUE(fs::exists(socket_));
  EXPECT_TRUE(fs::exists(open));
  EXPECT_TRUE(fs::exists(other + "/channel"));
  EXPECT_EQ(FileText(heard_), "") << "the live host was asked nothing";
  struct stat st {};
  const std::string own = channel->Name().substr(0, channel->Name().rfind('/'));
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Where a host makes its channel when the runtime directory cannot hold
// it: TMPDIR, else /tmp. A runtime directory named but gone (the login
// session ended under a multiplexer that lives on, `su` keeping the other
// user's) or too deep for a socket's name left the host without a channel,
// so `/R:` in its shell said "TSR viewer not installed".
struct RuntimeCase {
  const char* name;
  bool tooDeep;  // else gone
};

class UnusableRuntimeDirectory : public Channel, public testing::WithParamInterface<RuntimeCase> {};

TEST_P(UnusableRuntimeDirectory, LeavesTheChannelToTmpdir) {
  std::string runtime = base_ + "/gone";
  if (GetParam().tooDeep) {
    runtime = base_ + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    fs::create_directories(runtime);
  }
  const std::string tmp = base_ + "/tmp";
  fs::create_directory(tmp);
  ScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtime), tmpDir("TMPDIR", tmp);
  const std::unique_ptr<HostChannel> channel = HostChannel::Open();
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->Name().rfind(tmp + "/", 0), 0u) << channel->Name();
  const std::string own = channel->Name().substr(0, channel->Name().rfind('/'));
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(fs::exists(base_ + "/gone"));
  if (GetParam().tooDeep) {
    EXPECT_TRUE(fs::is_empty(runtime)) << "the directory a socket did not fit in is taken away";
  }
}

INSTANTIATE_TEST_SUITE_P(Runtime, UnusableRuntimeDirectory,
                         testing::Values(RuntimeCase{"Gone", false}, RuntimeCase{"TooDeepForASocket", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
