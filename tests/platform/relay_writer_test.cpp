// The relay's writer thread: what it is given reaches the terminal in
// order, and everyone waiting for room is woken as the terminal takes it
// (the shell host's reader and its main flow wait at the same time when a
// pop-up comes during a flood).
#include "platform/relay_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace docview {
namespace {

// A terminal that takes each write only when the test lets it.
class GatedTerminal final : public RelayTerminal {
 public:
  void Let(int writes) {
    std::lock_guard<std::mutex> lock(mu_);
    allowed_ += writes;
    cv_.notify_all();
  }
  void WaitEntered(int writes) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return entered_ >= writes; });
  }
  std::string Written() {
    std::lock_guard<std::mutex> lock(mu_);
    return written_;
  }

  void WriteRaw(std::string_view bytes) override {
    std::unique_lock<std::mutex> lock(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return allowed_ > 0; });
    --allowed_;
    written_.append(bytes);
  }
  void BeginRelay(TerminalRelay*) override {}
  void EndRelay() override {}
  void SetRelaying(bool) override {}
  bool Relaying() const override { return true; }
  void Wait(int) override {}
  int MsToNextTick() const override { return 55; }
  int Rows() const override { return 25; }
  int Columns() const override { return 80; }
  const TermCaps& Caps() const override { return caps_; }
  void AssumeShown(const TermFrame&) override {}
  void VideoFrame(TermFrame&) const override {}
  void CaptureConsole(std::string*) override {}
  std::string TakeHeldConsole() override { return ""; }
  void SetRestoreSequence(std::string_view) override {}
  const struct termios* FoundSettings() const override { return nullptr; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int allowed_ = 0, entered_ = 0;
  std::string written_;
  TermCaps caps_;
};

TEST(RelayWriter, EveryoneWaitingForRoomIsWokenAsTheTerminalTakesIt) {
  GatedTerminal terminal;
  {
    RelayWriter writer(terminal);
    writer.Put("0123456789");
    // The first piece is taken and waits in the terminal: the second queues.
    terminal.WaitEntered(1);
    writer.Put("abcdefghij");
    bool readerRoom = false;
    std::mutex doneMu;
    std::condition_variable doneCv;
    bool drained = false;
    std::thread reader([&] { readerRoom = writer.WaitBelow(10, 10000); });
    std::thread main([&] {
      writer.WaitBelow(0, 10000);
      std::lock_guard<std::mutex> lock(doneMu);
      drained = true;
      doneCv.notify_all();
    });
    usleep(50000);  // both wait
    terminal.Let(1);
    reader.join();
    EXPECT_TRUE(readerRoom);
    terminal.Let(1);
    {
      // Woken when the terminal has taken the rest, not at the end of its
      // wait (the deadline only keeps a failure from hanging).
      std::unique_lock<std::mutex> lock(doneMu);
      EXPECT_TRUE(doneCv.wait_for(lock, std::chrono::seconds(5), [&] { return drained; }));
    }
    main.join();
    EXPECT_EQ(writer.Pending(), 0u);
  }
  EXPECT_EQ(terminal.Written(), "0123456789abcdefghij");
}

TEST(RelayWriter, WritesWhatIsStillQueuedBeforeItEnds) {
  GatedTerminal terminal;
  terminal.Let(100);
  {
    RelayWriter writer(terminal);
    for (int i = 0; i < 50; ++i) writer.Put(std::to_string(i) + ",");
  }
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += std::to_string(i) + ",";
  EXPECT_EQ(terminal.Written(), expected);
}

}  // namespace
}  // namespace docview
