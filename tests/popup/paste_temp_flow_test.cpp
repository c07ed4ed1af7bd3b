// Alt+U from end to end on the test double: the viewer installed in each
// swap mode over the stand-in foreground, a companion resident on interrupt
// 8Ah, TEMP in the shell's environment (so in the viewer's, copied by
// EXEC). The paste lands in TEMP, the companion hears BX = 67 once, the
// pop-up goes down, and the next hot key finds the viewer where it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "dos/dos.h"
#include "machine/memory_map.h"
#include "popup/popup.h"
#include "support/doc_fixture.h"
#include "support/dos_calls.h"
#include "support/foreground.h"
#include "support/param_names.h"
#include "support/popup_pc.h"
#include "support/test_files.h"
#include "sys/own_stack.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

struct SwapCase {
  const char* name;
  Swap swap;
};

const SwapCase kSwapCases[] = {{"NoSwapping", Swap::None}, {"Disk", Swap::Disk}, {"Ems", Swap::Ems}};

// What the companion behind 8Ah saw.
struct CompanionLog {
  int calls = 0;
  uint16_t bx = 0;
  bool insidePopup = false;  // called from the pop-up's own stack
  std::string fileAtSignal;  // the paste file's text when it was called
  std::string path;          // the paste file to look at
};
CompanionLog companion;

void CompanionHandler(Registers& r) {
  ++companion.calls;
  companion.bx = r.bx;
  companion.insidePopup = OnOwnStack();
  companion.fileAtSignal = FileText(companion.path);
}

constexpr const char* kPasteFile = "DOCPASTE.TXT";

// The lines the viewer shows from `top` on, as the paste file holds them.
std::string PastedLines(int top, int count) {
  std::string text;
  for (int n = top; n < top + count; ++n) text += "page 1 line " + std::to_string(n) + "\n";
  return text;
}

// The shell gets an environment block of its own, as SET leaves one, so
// every program it runs gets the entries copied into its own block.
void GiveShellEnvironment(const std::vector<std::string>& entries) {
  std::string block;
  for (const std::string& e : entries) block += e + '\0';
  block += '\0';
  const Registers r = Dos(0x4800, uint16_t((block.size() + 15) / 16));
  ASSERT_FALSE(CarrySet(r));
  std::memcpy(MemPtr(r.ax, 0), block.data(), block.size());
  WriteWord(kShellPsp, kPspEnvironment, r.ax);
}

// A swap mode, with a companion on 8Ah or not, with TEMP or not.
using FlowCase = std::tuple<SwapCase, bool, bool>;

class PasteToTempFlow : public ::testing::TestWithParam<FlowCase> {
 protected:
  PasteToTempFlow() : pc(ConfigFor(Mode().swap)) {}
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    run_ = TestDirectory() + "/altu" + std::to_string(++runs_);
    temp_ = run_ + "/temp";
    std::filesystem::create_directories(temp_);
    std::filesystem::current_path(run_);
    pc.idleLimit = 400;
    BootToShell();
    std::vector<std::string> entries = {"PATH=C:\\DOS"};
    if (WithTemp()) entries.push_back("TEMP=" + temp_);
    GiveShellEnvironment(entries);
    companion = {};
    companion.path = PastePath();
    // The companion went resident before the viewer did.
    if (WithCompanion()) SetVector(kCompanionInterrupt, RegisterHandler(CompanionHandler));
    doc = WriteDocument(PopupDocument());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  const SwapCase& Mode() const { return std::get<0>(GetParam()); }
  bool WithCompanion() const { return std::get<1>(GetParam()); }
  bool WithTemp() const { return std::get<2>(GetParam()); }
  // Without TEMP the paste file is in the current directory.
  std::string PastePath() const { return (WithTemp() ? temp_ : run_) + "/" + kPasteFile; }

  PopupPc pc;
  std::string doc, run_, temp_;
  std::filesystem::path previous_;
  static inline int runs_ = 0;
};

TEST_P(PasteToTempFlow, PastesSignalsAndPopsDownOrOnlyRings) {
  ASSERT_TRUE(RunViewer(doc, InstallTail(Mode().swap)).resident);
  const int bellsBefore = pc.bells;
  pc.Type("a");
  // Three lines down, Alt+U and three lines; refused, Esc leaves.
  ScriptPopUp(pc, {key::Down, key::Down, key::Down, key::AltU});
  if (WithCompanion()) {
    pc.Keys({'3', key::Enter});
  } else {
    pc.Keys({key::Esc});
  }
  pc.Type("b");
  ScriptPopUp(pc, {key::Esc});
  pc.Type("#");
  const ForegroundReport fg = RunForeground();

  ASSERT_TRUE(fg.ran);
  // The pop-up was down after Alt+U (or Esc): "b" went to the foreground.
  EXPECT_EQ(fg.typed, "ab#");
  EXPECT_EQ(fg.patternFaults + fg.screenFaults + fg.cursorFaults + fg.vectorFaults, 0);
  ASSERT_EQ(pc.activations.size(), 2u) << pc.Dump();
  EXPECT_EQ(pc.activations[0].topLines.back(), 4);
  // The next hot key: the viewer where Alt+U left it.
  EXPECT_EQ(pc.activations[1].topLines.front(), 4);
  EXPECT_EQ(pc.activations[1].firstTextRow, "page 1 line 4");

  if (!WithCompanion()) {
    // Refused: one bell, the viewer stays up until Esc, nothing written.
    EXPECT_EQ(pc.bells, bellsBefore + 1);
    EXPECT_EQ(companion.calls, 0);
    EXPECT_FALSE(PathExists(PastePath()));
    EXPECT_FALSE(PathExists(temp_ + "/" + kPasteFile));
    EXPECT_FALSE(PathExists(run_ + "/" + kPasteFile));
    return;
  }
  EXPECT_EQ(pc.bells, bellsBefore);
  EXPECT_EQ(FileText(PastePath()), PastedLines(4, 3));
  EXPECT_EQ(companion.calls, 1);
  EXPECT_EQ(companion.bx, 67);
  EXPECT_TRUE(companion.insidePopup);
  EXPECT_EQ(companion.fileAtSignal, PastedLines(4, 3));  // written and closed first
  if (WithTemp()) {
    EXPECT_FALSE(PathExists(run_ + "/" + kPasteFile));
  }
}

// A companion that goes resident after the viewer: a swapping viewer pops
// up with the vector table it left at install, where 8Ah is still unset, so
// it refuses; without swapping the table is the live one and it is heard.
class LateCompanion : public PasteToTempFlow {};

TEST_P(LateCompanion, IsHeardOnlyByAViewerThatDoesNotSwap) {
  SetVector(kCompanionInterrupt, FarPtr{});
  ASSERT_TRUE(RunViewer(doc, InstallTail(Mode().swap)).resident);
  SetVector(kCompanionInterrupt, RegisterHandler(CompanionHandler));
  const bool heard = Mode().swap == Swap::None;
  const int bellsBefore = pc.bells;
  pc.Type("a");
  ScriptPopUp(pc, {key::AltU});
  if (heard) {
    pc.Keys({'1', key::Enter});
  } else {
    pc.Keys({key::Esc});
  }
  pc.Type("#");
  const ForegroundReport fg = RunForeground();
  EXPECT_EQ(fg.typed, "a#");
  EXPECT_EQ(fg.patternFaults + fg.screenFaults + fg.vectorFaults, 0);
  ASSERT_EQ(pc.activations.size(), 1u) << pc.Dump();
  EXPECT_EQ(companion.calls, heard ? 1 : 0);
  EXPECT_EQ(pc.bells, bellsBefore + (heard ? 0 : 1));
  EXPECT_EQ(FileText(PastePath()), heard ? PastedLines(1, 1) : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, LateCompanion,
                         ::testing::Combine(::testing::ValuesIn(kSwapCases), ::testing::Values(false),
                                            ::testing::Values(true)),
                         [](const auto& info) { return std::string(std::get<0>(info.param).name); });

INSTANTIATE_TEST_SUITE_P(Modes, PasteToTempFlow,
                         ::testing::Combine(::testing::ValuesIn(kSwapCases), ::testing::Bool(),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Companion" : "_NoCompanion") +
                                  (std::get<2>(info.param) ? "_Temp" : "_NoTemp");
                         });

}  // namespace
}  // namespace docview
