// The stand-in for the program the pop-up comes up over: a small program
// run on the virtual PC with RunProgram. It takes the largest free memory
// block (the memory a swapping viewer gave back), fills it with a pattern,
// writes the screen through interrupt 10h and straight into video memory,
// may hook a vector, and then reads keys, through the BIOS (16h function
// 00h) or DOS's line input (21h function 0Ah, so DOS idles through 28h).
// After every key (or line) it checks that its memory, its screen, its
// cursor and the vector table are as it left them; the end key ends it.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "machine/pc.h"

namespace docview {

struct ForegroundPlan {
  enum class Wait : uint8_t { BiosKey, DosLine };
  Wait wait = Wait::BiosKey;
  uint8_t hookVector = 0;        // a vector it hooks for its run (chaining on), 0 = none
  uint16_t busyTicks = 0;        // after each key, DOS is kept busy (InDOS raised) this long
  uint16_t busyAtStart = 0;      // ... and before the first, this long
  uint16_t leaveParagraphs = 0;  // of the largest free block, left free at its end
  char endKey = '#';             // the character (or line) that ends the program
};

struct ForegroundReport {
  bool ran = false;
  int keys = 0;                                // keys (or lines) read, the end key included
  std::string typed;                           // their characters, a line's followed by '\n'
  int checks = 0;                              // checks made (one after each key)
  int patternFaults = 0;                       // checks that found the memory changed
  int screenFaults = 0;                        // ... the screen's characters or attributes
  int cursorFaults = 0;                        // ... the cursor's place or shape
  int vectorFaults = 0;                        // ... the vector table
  uint16_t blockSeg = 0, blockParagraphs = 0;  // the memory it took
  uint32_t hookCalls = 0;                      // calls that went through its hooked vector
  int exitCode = -1;
  bool residentAfter = false;
};

// Runs the stand-in to its end (the end key) and reports what it saw.
ForegroundReport RunForeground(const ForegroundPlan& plan = {});

// The row the stand-in writes on screen row `row` (1-based), for tests that
// look at the screen it left.
std::string ForegroundRowText(int row);
constexpr uint8_t kForegroundAttr = 0x4E;  // yellow on red, unlike the viewer's colours
constexpr int kForegroundCursorRow = 7, kForegroundCursorColumn = 33;  // 1-based
constexpr uint16_t kForegroundCursorShape = 0x0507;

// ---- the rest of the machine the pop-up tests run on ------------------------
// The viewer loaded at reset leaves: its blocks are freed and the shell's
// process is current, so that the programs a test runs get all of memory.
void BootToShell();

// Runs the viewer file at `path` as a program with the command tail `tail`
// (its data starts out zero, as a program's start-up leaves it).
ProgramEnd RunViewer(const std::string& path, const std::string& tail);

// The key event of pressing a hot key (its shift keys held).
KeyEvent HotKeyPress(uint16_t hotKey);

}  // namespace docview
