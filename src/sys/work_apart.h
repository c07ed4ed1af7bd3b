// Work done apart from the machine, in parallel: helpers that are copies
// of this process, made when the work starts, which share with it only a
// block of memory made for them and end when their work is done.
//
// Copies rather than threads: the viewer is linked statically and must
// stay small, and the C library's threads would add some 45 KB to it. A
// helper has its own copy of everything else (the machine's memory image
// too, which it must not use), its signals are blocked, and it ends with
// this process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace docview {

// How many processors this process may run on (at least 1).
int ProcessorCount();

// A zeroed block of `bytes` shared with the helpers started after it is
// made; nullptr when none can be made.
void* MapSharedBlock(size_t bytes);
void UnmapSharedBlock(void* block, size_t bytes);

constexpr int kMaxHelpers = 16;
struct Helpers {
  int count = 0;
  int id[kMaxHelpers] = {};
};
// Starts up to `count` helpers; helper i runs body(i, arg) and ends. What
// `arg` points to is the helper's own copy unless it lies in a shared
// block. The number started.
int StartHelpers(Helpers& helpers, int count, void (*body)(int, void*), void* arg);
// Waits until every helper has ended.
void WaitForHelpers(Helpers& helpers);
// False when a helper has ended already (it was killed, or its work failed).
bool HelpersAlive(Helpers& helpers);
// The helpers working now stop while this process stops (Ctrl+Z) and go on
// when it goes on: their signals are blocked, so the stop of this process
// alone would leave them working and waking while it is suspended. Safe
// inside a signal handler.
void StopHelpersNow();
void ContinueHelpersNow();

// A word of a shared block to wait on: WaitOnWord returns once the word no
// longer holds `seen` (at once if it does not) or another side woke it,
// and false when it still holds `seen` after a while (a hundredth of a
// second). WakeWord wakes everyone waiting on it. Both work across the
// helpers.
bool WaitOnWord(const std::atomic<int32_t>& word, int32_t seen);
void WakeWord(const std::atomic<int32_t>& word);

}  // namespace docview
