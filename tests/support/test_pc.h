// A test double of the virtual PC: scripted keys, a manual tick clock, a
// chosen adapter and row count, and the screen read back cell by cell.
//
// Keys are delivered when the program waits (polls an empty keyboard twice in
// one tick, or waits for a tick, timed or not): each Keys() entry is one key per wait, a
// KeysAtOnce() group arrives in one wait. When nothing is scripted a wait
// advances the clock by one tick; after a long run of waits with nothing
// left to deliver the double throws ScriptExhausted, so a test that forgets
// to end the program fails instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "machine/pc.h"

namespace docview {

struct ScriptExhausted {};

class TestPc : public Host {
 public:
  explicit TestPc(MachineConfig config = {});
  ~TestPc() override;

  // ---- script ----
  void Keys(std::initializer_list<int16_t> keys);  // KeyCodes, one per wait
  void KeysAtOnce(std::initializer_list<int16_t> keys);
  void Type(std::string_view text);    // characters, one per wait
  void Press(const KeyEvent& e);       // a raw key event, one wait
  void WaitTicksThen(uint64_t ticks);  // let this many ticks pass before the next entry
  bool ScriptDone() const { return script_.empty(); }
  uint64_t idleLimit = 20000;

  // ---- clock ----
  void AdvanceTicks(uint64_t n);  // moves time on (timer interrupts happen at the next sync)
  uint64_t ticks = 0;

  // ---- what the program did ----
  int bells = 0;
  int presents = 0;
  int repaints = 0;          // Ctrl+L's requests to draw the whole display again
  int waits = 0;             // every wait, timed (Idle) or not
  int untimedWaits = 0;      // waits for a key with no timeout (WaitInput)
  std::string console;       // standard output
  std::string consoleError;  // standard error
  int maxRows = 50;          // largest row count the display offers

  // ---- screen ----
  uint8_t Char(int row, int column) const;
  uint8_t Attr(int row, int column) const;
  std::string Text(int row, int column, int length) const;  // code page 437 bytes
  std::string RowText(int row) const;                       // all 80 columns
  std::string RowTrimmed(int row) const;                    // trailing blanks removed
  int Rows() const;                                         // rows of the current mode
  std::string Dump() const;                                 // every row as text, for failure messages

  // ---- Host ----
  uint64_t ElapsedTicks() override { return ticks; }
  void Idle() override;
  // Scripted like Idle (a tick passes when nothing is due), which a double
  // that watches the waits sees as well.
  void WaitInput() override {
    ++untimedWaits;
    Idle();
  }
  void PollInput() override {}
  void Present() override { ++presents; }
  void Bell() override { ++bells; }
  void Repaint() override { ++repaints; }
  void ConsoleWrite(std::string_view bytes, bool error) override;
  int MaxRows() override { return maxRows; }

 private:
  struct Entry {
    std::vector<KeyEvent> keys;
    uint64_t waitTicks = 0;
  };
  std::deque<Entry> script_;
  uint64_t idleRun_ = 0;
};

}  // namespace docview
