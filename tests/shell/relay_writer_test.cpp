// The relay's writer process: what it is given reaches the terminal whole
// and in order; the host knows what the terminal has yet to take; a
// terminal that is gone never keeps the host waiting; and the writer keeps
// none of the host's other descriptors (one of the shell's terminal would
// keep the shell from its hang-up).
#include "shell/relay_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace docview {
namespace {

// A pipe standing for the terminal.
struct Terminal {
  Terminal() {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
  }
  ~Terminal() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  std::string Take(size_t bytes) {
    std::string got;
    char buf[65536];
    while (got.size() < bytes) {
      const ssize_t n = read(fds[0], buf, std::min(sizeof buf, bytes - got.size()));
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
  int fds[2] = {-1, -1};
};

std::string Numbers(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(i) + ",";
  return s;
}

TEST(RelayWriter, WritesEverythingInOrderBeforeItEnds) {
  Terminal terminal;
  const std::string expected = Numbers(2000);  // more than the terminal holds at once
  std::string got;
  {
    RelayWriter writer(terminal.fds[1]);
    for (int i = 0; i < 2000; ++i) writer.Put(std::to_string(i) + ",");
    got = terminal.Take(expected.size());
  }
  EXPECT_EQ(got, expected);
}

TEST(RelayWriter, CountsWhatTheTerminalHasYetToTake) {
  Terminal terminal;
  RelayWriter writer(terminal.fds[1]);
  const std::string bytes(100000, 'x');
  writer.Put(bytes);
  EXPECT_FALSE(writer.WaitBelow(0, 0));
  EXPECT_GE(writer.Pending(), bytes.size() - 2 * 4096);
  EXPECT_EQ(terminal.Take(bytes.size()), bytes);
  writer.Drain();
  EXPECT_EQ(writer.Pending(), 0u);
}

TEST(RelayWriter, ATerminalThatIsGoneKeepsNobodyWaiting) {
  Terminal terminal;
  close(terminal.fds[0]);
  terminal.fds[0] = -1;
  RelayWriter writer(terminal.fds[1]);
  writer.Put(std::string(100000, 'x'));
  writer.Drain();
  EXPECT_EQ(writer.Pending(), 0u);
}

// A small piece with nothing pending is written by the host itself, on a
// non-blocking description of its own: the terminal's descriptor (shared
// with the shell the program was started from) stays blocking, and small
// and large pieces still arrive in order.
TEST(RelayWriter, WritesSmallPiecesItselfWithoutMakingTheTerminalNonBlocking) {
  Terminal terminal;
  {
    RelayWriter writer(terminal.fds[1]);
    for (int i = 0; i < 50; ++i) {
      const std::string piece = i % 10 == 9 ? std::string(6000, char('a' + i % 26)) : std::to_string(i) + ";";
      writer.Put(piece);
      EXPECT_EQ(fcntl(terminal.fds[1], F_GETFL) & O_NONBLOCK, 0);
      EXPECT_EQ(terminal.Take(piece.size()), piece) << i;
      writer.Drain();
    }
  }
}

TEST(RelayWriter, KeepsNoneOfTheHostsOtherDescriptors) {
  Terminal terminal;
  int other[2];
  ASSERT_EQ(pipe(other), 0);  // inherited across fork, as the shell's terminal is
  {
    RelayWriter writer(terminal.fds[1]);
    close(other[1]);
    fcntl(other[0], F_SETFL, O_NONBLOCK);
    char c;
    EXPECT_EQ(read(other[0], &c, 1), 0) << "the writer holds the pipe's other end";
  }
  close(other[0]);
}

}  // namespace
}  // namespace docview
