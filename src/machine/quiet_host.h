// A host without a display or keys, for whatever runs the machine without a
// terminal: the machine's own stand-in before a real host comes and after it
// goes (pc.cpp), the text of a run without a terminal, the fuzzers, tools and
// benchmarks. What it does with the clock and the console is chosen by name;
// it shows nothing and has no keys.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/pc.h"

namespace docview {

class QuietHost : public Host {
 public:
  enum class Clock : uint8_t {
    Still,          // no tick ever passes
    TicksWhenIdle,  // a tick each Idle, so that waiting for one still ends
    TicksWhenRead,  // a tick each time the clock is read
  };
  enum class Console : uint8_t {
    Swallowed,
    ToStandardStreams,  // standard output and error, each write flushed
  };
  struct Options {
    Clock clock = Clock::TicksWhenIdle;
    Console console = Console::Swallowed;
    int maxRows = 25;
  };

  QuietHost() = default;
  explicit QuietHost(const Options& options) : options_(options) {}

  uint64_t ElapsedTicks() override { return options_.clock == Clock::TicksWhenRead ? ticks_++ : ticks_; }
  void Idle() override {
    if (options_.clock == Clock::TicksWhenIdle) ++ticks_;
  }
  void PollInput() override {}
  void Present() override {}
  void Bell() override {}
  void ConsoleWrite(std::string_view bytes, bool error) override;
  int MaxRows() override { return options_.maxRows; }

  // The clock goes on from `ticks` (a stand-in taking over from a host).
  void SetTicks(uint64_t ticks) {
    if (options_.clock != Clock::Still) ticks_ = ticks;
  }

 private:
  Options options_;
  uint64_t ticks_ = 0;
};

}  // namespace docview
