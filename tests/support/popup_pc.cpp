// The pop-up tests' double.
#include "support/popup_pc.h"

#include <sys/stat.h>

#include <cstring>

#include "dos/dos_files.h"
#include "popup/popup.h"
#include "support/dos_calls.h"
#include "support/foreground.h"
#include "sys/own_stack.h"
#include "viewer/view_state.h"

namespace docview {

// OnOwnStack tells whether this wait comes from inside a pop-up. The first inside wait after an
// outside one opens a new record, and later ones add their top line to it. The base call comes
// last, so the record shows the screen before the next key lands, and inside_ is already set if it
// throws.
void PopupPc::Idle() {
  const bool inside = OnOwnStack();
  if (inside) {
    if (!inside_) activations.push_back({{}, View().textAttr, RowTrimmed(2), Dump()});
    activations.back().topLines.push_back(View().topLine);
    if (watchSwapFile && !SwapFileHeld()) ++waitsWithoutSwapFile;
  }
  inside_ = inside;
  TestPc::Idle();
}

MachineConfig ConfigFor(Swap swap) {
  MachineConfig c;
  if (swap == Swap::Ems) c.emsKilobytes = 2048;
  return c;
}

const char* InstallTail(Swap swap) { return swap == Swap::None ? "/TSR:1 /NOS" : "/TSR:1"; }

void ScriptPopUp(TestPc& pc, std::initializer_list<int16_t> keys, uint16_t hotKey) {
  pc.Press(HotKeyPress(hotKey));
  pc.WaitTicksThen(2);
  pc.Keys(keys);
}

DocSpec PopupDocument() {
  DocSpec doc;
  doc.pages.clear();
  for (int p = 1; p <= 30; ++p) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 20; ++i) lines.push_back("page " + std::to_string(p) + " line " + std::to_string(i));
    doc.pages.push_back(lines);
  }
  doc.popupEnabled = true;
  return doc;
}

// A DOS handle means something only within its own process, so the resident PSP is made current
// (AH=50h) for the lookup and the one read with AH=51h is put back after it.
bool SwapFileHeld() {
  if (!KernelHandlersHooked()) return false;
  const SwapKernel& k = KernelAt(ResidentKernelSeg());
  if (k.swapMode != kSwapDisk) return false;
  const uint16_t current = CallInterruptWith(0x21, 0x5100).bx;
  CallInterruptWith(0x21, 0x5000, k.residentPsp);
  FileId id;
  const bool held = DosHandleId(k.handle, id);
  CallInterruptWith(0x21, 0x5000, current);
  return held;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::array<uint8_t, 1024> VectorTable() {
  std::array<uint8_t, 1024> v{};
  std::memcpy(v.data(), MemPtr(0, 0), v.size());
  return v;
}

std::vector<uint16_t> ProgramBlockSizes() {
  std::vector<uint16_t> sizes;
  for (const ChainBlock& b : Chain())
    if (b.owner == b.seg) sizes.push_back(b.size);
  return sizes;
}

// No block of FFFFh paragraphs can be had, so the request fails and DOS leaves the largest free
// size in BX.
uint16_t LargestFreeParagraphs() { return Dos(0x4800, 0xFFFF).bx; }

}  // namespace docview
