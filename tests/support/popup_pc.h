// The test double for the pop-up tests: the virtual PC that also watches
// each pop-up from inside (at every wait the viewer makes while it is up,
// its records are the resident copy's), with the helpers those tests share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/doc_fixture.h"
#include "support/test_pc.h"

namespace docview {

class PopupPc : public TestPc {
 public:
  explicit PopupPc(MachineConfig config = {}) : TestPc(config) {}

  // What each pop-up showed: the viewer's top line at each of its waits,
  // its text colour, first text row and whole screen at the first.
  struct Activation {
    std::vector<int32_t> topLines;
    uint8_t textAttr = 0;
    std::string firstTextRow;
    std::string firstScreen;
  };
  std::vector<Activation> activations;
  // When set: waits inside a pop-up while the resident copy held no swap
  // file.
  bool watchSwapFile = false;
  int waitsWithoutSwapFile = 0;

  void Idle() override;

 private:
  bool inside_ = false;
};

// The three ways a copy can go resident: swapping nothing ("/NOS"), to a
// disk file, to expanded memory (configured only for this one).
enum class Swap { None, Disk, Ems };
MachineConfig ConfigFor(Swap swap);
const char* InstallTail(Swap swap);  // the "/TSR:1" run's command tail

// The hot key of the preset 1 (Ctrl+Alt+D).
constexpr uint16_t kCtrlAltD = 0x0C20;

// A pop-up in the script: the hot key, two ticks for the kernel to serve
// it, then the viewer's keys.
void ScriptPopUp(TestPc& pc, std::initializer_list<int16_t> keys, uint16_t hotKey = kCtrlAltD);

// Thirty pages of twenty lines ("page 3 line 7"), pop-up items enabled.
DocSpec PopupDocument();

bool PathExists(const std::string& path);  // a link counts, followed or not
// Whether the resident copy holds its swap file open (the file has no name
// to look for).
bool SwapFileHeld();
std::array<uint8_t, 1024> VectorTable();
// The sizes of the blocks in the memory chain that belong to a program of
// their own (a PSP owning its block), in chain order.
std::vector<uint16_t> ProgramBlockSizes();
// The largest block DOS could give now, in paragraphs.
uint16_t LargestFreeParagraphs();

}  // namespace docview
