// A host that shows nothing, has no keys and swallows console output: for
// programs that drive the container without a display (fuzzers, tools).
#pragma once

#include "machine/pc.h"

namespace docview {

class QuietHost : public Host {
 public:
  uint64_t ElapsedTicks() override { return ticks_++; }
  void Idle() override {}
  void PollInput() override {}
  void Present() override {}
  void Bell() override {}
  void ConsoleWrite(std::string_view, bool) override {}
  int MaxRows() override { return 50; }

 private:
  uint64_t ticks_ = 0;
};

}  // namespace docview
