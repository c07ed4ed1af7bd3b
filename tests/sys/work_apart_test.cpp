// Helpers working apart stop when the process stops (the terminal's stop
// handler, Ctrl+Z during a search, stops them with it) and go on after; a
// stopped helper is still waited for to its end.
#include "sys/work_apart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace docview {
namespace {

struct Work {
  std::atomic<int32_t> rounds[2];
  std::atomic<int32_t> stop;
};

void Count(int i, void* arg) {
  Work& w = *static_cast<Work*>(arg);
  while (w.stop.load() == 0) w.rounds[i].fetch_add(1);
}

// The state letter of process `id` in /proc ('T': stopped).
char StateOf(int id) {
  std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Waits up to five seconds for `done`.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(WorkApart, HelpersStopWithTheProcessAndGoOnAfter) {
  auto* w = new (MapSharedBlock(sizeof(Work))) Work{};
  Helpers helpers;
  ASSERT_EQ(StartHelpers(helpers, 2, Count, w), 2);
  const auto bothCount = [&] { return w->rounds[0].load() > 0 && w->rounds[1].load() > 0; };
  ASSERT_TRUE(Eventually(bothCount));

  StopHelpersNow();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Eventually([&] { return StateOf(helpers.id[i]) == 'T'; })) << i;
  const int32_t before[2] = {w->rounds[0].load(), w->rounds[1].load()};
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(w->rounds[0].load(), before[0]);
  EXPECT_EQ(w->rounds[1].load(), before[1]);

  ContinueHelpersNow();
  EXPECT_TRUE(Eventually([&] { return w->rounds[0].load() > before[0] && w->rounds[1].load() > before[1]; }));
  EXPECT_TRUE(HelpersAlive(helpers));

  // Ended while stopped: the wait lets them go on to their end.
  StopHelpersNow();
  w->stop.store(1);
  WaitForHelpers(helpers);
  EXPECT_EQ(helpers.count, 0);
  UnmapSharedBlock(w, sizeof(Work));
}

}  // namespace
}  // namespace docview
