// The scripted test machine: keys arrive when the program waits.
#include "support/test_pc.h"

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "viewer/screen.h"

namespace docview {

TestPc::TestPc(MachineConfig config) { ResetMachine(*this, config); }

TestPc::~TestPc() {
  CloseAllFiles();
  DetachHost(*this);
}

void TestPc::Keys(std::initializer_list<int16_t> keys) {
  for (int16_t k : keys) script_.push_back(Entry{{KeyEventFor(k)}, 0});
}

void TestPc::KeysAtOnce(std::initializer_list<int16_t> keys) {
  Entry e;
  for (int16_t k : keys) e.keys.push_back(KeyEventFor(k));
  script_.push_back(e);
}

void TestPc::Type(std::string_view text) {
  for (char c : text) script_.push_back(Entry{{KeyEventFor(int16_t(uint8_t(c)))}, 0});
}

void TestPc::Press(const KeyEvent& e) { script_.push_back(Entry{{e}, 0}); }

void TestPc::WaitTicksThen(uint64_t n) { script_.push_back(Entry{{}, n}); }

void TestPc::AdvanceTicks(uint64_t n) { ticks += n; }

void TestPc::Idle() {
  ++waits;
  // A program that waits while keys are still in the buffer is waiting for
  // time: let a tick pass rather than pile up (and overflow) the buffer.
  bool keysWaiting = ReadWord(kBiosSeg, kBdaKbdHead) != ReadWord(kBiosSeg, kBdaKbdTail);
  while (!keysWaiting && !script_.empty()) {
    idleRun_ = 0;
    Entry& e = script_.front();
    if (e.waitTicks > 0) {
      --e.waitTicks;
      AdvanceTicks(1);
      return;
    }
    std::vector<KeyEvent> keys = std::move(e.keys);
    script_.pop_front();
    if (keys.empty()) continue;  // a finished pause: go on to the next entry
    for (const KeyEvent& k : keys) PressKey(k);
    return;
  }
  AdvanceTicks(1);
  if (++idleRun_ >= idleLimit) throw ScriptExhausted{};
}

void TestPc::ConsoleWrite(std::string_view bytes, bool error) {
  (error ? consoleError : console).append(bytes);
}

namespace {

struct CellPlace {
  uint16_t seg;
  uint16_t off;
};

// Where the active page's cell is, read straight from the BIOS data area.
CellPlace CellPlaceOf(int row, int column) {
  uint16_t seg = ReadWord(kBiosSeg, kBdaCrtcBase) == kMonoCrtc ? 0xB000 : 0xB800;
  uint32_t page = uint32_t(ReadByte(kBiosSeg, kBdaActivePage)) * ReadWord(kBiosSeg, kBdaRegenLength);
  int columns = ReadWord(kBiosSeg, kBdaColumns);
  return {uint16_t(seg + (page >> 4)), uint16_t((page & 15) + ((row - 1) * columns + column - 1) * 2)};
}

uint16_t CellWord(int row, int column) {
  const CellPlace at = CellPlaceOf(row, column);
  return ReadWord(at.seg, at.off);
}

}  // namespace

uint8_t TestPc::Char(int row, int column) const { return uint8_t(CellWord(row, column)); }
uint8_t TestPc::Attr(int row, int column) const { return uint8_t(CellWord(row, column) >> 8); }

// A row's cells lie one after another: their place is worked out once (the
// screen tests read every row of thousands of screens).
std::string TestPc::Text(int row, int column, int length) const {
  std::string s(size_t(length > 0 ? length : 0), ' ');
  const CellPlace at = CellPlaceOf(row, column);
  for (size_t i = 0; i < s.size(); ++i) s[i] = char(ReadByte(at.seg, uint16_t(at.off + 2 * i)));
  return s;
}

std::string TestPc::RowText(int row) const { return Text(row, 1, 80); }

std::string TestPc::RowTrimmed(int row) const {
  std::string s = RowText(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

int TestPc::Rows() const { return ReadByte(kBiosSeg, kBdaRowsMinus1) + 1; }

std::string TestPc::Dump() const {
  std::string out;
  for (int row = 1; row <= Rows(); ++row) {
    std::string n = std::to_string(row);
    out += std::string(3 - n.size(), ' ') + n + "|" + RowText(row) + "|\n";
  }
  return out;
}

}  // namespace docview
