// The pop-up from end to end on the test double: the viewer installed by
// a "/TSR:" run in each swap mode, the stand-in foreground program running
// under it, ten pop-ups with keys in between, and the removal.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "machine/memory_map.h"
#include "popup/popup.h"
#include "support/doc_fixture.h"
#include "support/foreground.h"
#include "support/param_names.h"
#include "support/popup_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

struct SwapCase {
  const char* name;
  Swap swap;
  const char* tail;     // the install's command tail
  const char* message;  // its first console line
};

const SwapCase kSwapCases[] = {
    {"NoSwapping", Swap::None, "/TSR:1 /NOS", "TSR Installed. Swapping disabled."},
    {"Disk", Swap::Disk, "/TSR:1", "TSR Installed. Disk swapping enabled."},
    {"Ems", Swap::Ems, "/TSR:1", "TSR Installed. EMS swapping enabled."},
};

class WholeFlow : public ::testing::TestWithParam<SwapCase> {
 protected:
  WholeFlow() : pc(ConfigFor(GetParam().swap)) {}
  void SetUp() override {
    pc.idleLimit = 400;
    BootToShell();
    doc = WriteDocument(PopupDocument());
    swapFile = SwapFileName(doc);
    vectorsBefore = VectorTable();
    freeBefore = LargestFreeParagraphs();
  }

  ProgramEnd Install() {
    const ProgramEnd end = RunViewer(doc, GetParam().tail);
    pc.watchSwapFile = GetParam().swap == Swap::Disk;
    return end;
  }

  void PopUp(std::initializer_list<int16_t> keys) { ScriptPopUp(pc, keys); }

  // The document with the opening menu: View, Remove (or Install), Exit.
  void UseMenuDocument() {
    DocSpec wanted = PopupDocument();
    wanted.offerMenu = true;
    wanted.printEnabled = false;
    doc = WriteDocument(wanted);
    swapFile = SwapFileName(doc);
  }

  PopupPc pc;
  std::string doc, swapFile;
  std::array<uint8_t, 1024> vectorsBefore{};
  uint16_t freeBefore = 0;
};

TEST_P(WholeFlow, InstallsWithItsMessagesAndStaysResident) {
  const ProgramEnd end = Install();
  EXPECT_TRUE(end.resident);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(pc.console, std::string(GetParam().message) + "\r\nPress <Ctrl+Alt+D> to view document.\r\n");
  // The swap file has no name: the copy holds it, nobody else reaches it.
  EXPECT_EQ(SwapFileHeld(), GetParam().swap == Swap::Disk);
  EXPECT_FALSE(PathExists(swapFile));
  // Swapping, only the PSP and the kernel stay (3,488 bytes): the rest is
  // the foreground's. Without, the whole program does.
  EXPECT_EQ(ProgramBlockSizes(),
            std::vector<uint16_t>{GetParam().swap == Swap::None ? kProgramParagraphs : kResidentParagraphs});
}

TEST_P(WholeFlow, TenPopUpsOverTheForegroundResumeWhereTheViewerWas) {
  ASSERT_TRUE(Install().resident);
  pc.Type("a");
  PopUp({'F', key::PgDn, key::Esc});  // a colour of its own, then a page on
  for (int i = 1; i < 10; ++i) {
    pc.Type("b");
    PopUp({key::PgDn, key::Esc});
  }
  pc.Type("#");
  const ForegroundReport fg = RunForeground();
  ASSERT_TRUE(fg.ran);
  EXPECT_EQ(fg.typed, "abbbbbbbbb#");
  EXPECT_EQ(fg.checks, 11);
  EXPECT_EQ(fg.patternFaults, 0);
  EXPECT_EQ(fg.screenFaults, 0);
  EXPECT_EQ(fg.cursorFaults, 0);
  EXPECT_EQ(fg.vectorFaults, 0);
  EXPECT_GT(fg.blockParagraphs, 0x1000);

  ASSERT_EQ(pc.activations.size(), 10u) << pc.Dump();
  const int32_t step = pc.activations[0].topLines.back() - 1;
  EXPECT_GT(step, 0);
  for (size_t i = 0; i < pc.activations.size(); ++i) {
    const PopupPc::Activation& a = pc.activations[i];
    SCOPED_TRACE("pop-up " + std::to_string(i + 1));
    // Each comes up where the one before left, and goes a page on.
    EXPECT_EQ(a.topLines.front(), 1 + int32_t(i) * step);
    EXPECT_EQ(a.topLines.back(), 1 + int32_t(i + 1) * step);
    if (i > 0) {
      EXPECT_EQ(a.textAttr, pc.activations[1].textAttr);
    }
    EXPECT_EQ(a.firstTextRow.substr(0, 5), "page ");
  }
  EXPECT_EQ(pc.activations[0].firstTextRow, "page 1 line 1");
  EXPECT_NE(pc.activations[1].textAttr, pc.activations[0].textAttr);
  EXPECT_EQ(pc.waitsWithoutSwapFile, 0);
  EXPECT_EQ(SwapFileHeld(), GetParam().swap == Swap::Disk);
}

TEST_P(WholeFlow, OverAProgramWaitingInDosThePopUpComesThroughTheIdleInterrupt) {
  ASSERT_TRUE(Install().resident);
  pc.Type("a\r");
  PopUp({key::PgDn, key::Esc});
  pc.Type("#\r");
  ForegroundPlan plan;
  plan.wait = ForegroundPlan::Wait::DosLine;
  const ForegroundReport fg = RunForeground(plan);
  EXPECT_EQ(fg.typed, "a\n#\n");
  EXPECT_EQ(fg.patternFaults + fg.screenFaults + fg.cursorFaults + fg.vectorFaults, 0);
  ASSERT_EQ(pc.activations.size(), 1u) << pc.Dump();
  EXPECT_GT(pc.activations[0].topLines.back(), 1);
}

TEST_P(WholeFlow, AHotKeyWhileDosIsBusyWaitsItsSecondThenIsLost) {
  ASSERT_TRUE(Install().resident);
  struct Spell {
    uint16_t ticks;
    bool served;
  };
  // The request lives 18 ticks: a short busy spell delays the pop-up, a
  // long one outlasts it.
  for (const Spell spell : {Spell{5, true}, Spell{40, false}}) {
    SCOPED_TRACE("busy for " + std::to_string(spell.ticks) + " ticks");
    pc.activations.clear();
    pc.Type("a");
    pc.Press(HotKeyPress(kCtrlAltD));
    pc.WaitTicksThen(25);
    pc.Keys({key::Esc});  // for the viewer if it came up, else the foreground's
    pc.Type("#");
    ForegroundPlan plan;
    plan.busyTicks = spell.ticks;
    const ForegroundReport fg = RunForeground(plan);
    EXPECT_EQ(fg.typed, spell.served ? "a#" : "a\x1b#");
    EXPECT_EQ(pc.activations.size(), spell.served ? 1u : 0u);
    EXPECT_EQ(fg.patternFaults + fg.screenFaults + fg.vectorFaults, 0);
  }
}

TEST_P(WholeFlow, RemovalGivesBackTheVectorsTheMemoryAndTheSwapFile) {
  ASSERT_TRUE(Install().resident);
  pc.Type("x");
  PopUp({key::Esc});
  pc.Type("#");
  EXPECT_EQ(RunForeground().vectorFaults, 0);
  pc.console.clear();

  const ProgramEnd removal = RunViewer(doc, "/R:1");
  EXPECT_FALSE(removal.resident);
  if (GetParam().swap == Swap::None) {
    EXPECT_EQ(pc.console, "TSR viewer uninstalled\r\n");
  } else {
    // Asked through the request interrupt: the copy comes up at the next
    // tick, draws nothing and goes.
    EXPECT_EQ(pc.console, "");
    pc.WaitTicksThen(3);
    pc.Type("#");
    const ForegroundReport fg = RunForeground();
    EXPECT_EQ(fg.screenFaults, 0);
    EXPECT_EQ(fg.patternFaults, 0);
  }
  EXPECT_EQ(VectorTable(), vectorsBefore);
  EXPECT_EQ(LargestFreeParagraphs(), freeBefore);
  EXPECT_FALSE(PathExists(swapFile));
  EXPECT_EQ(pc.activations.size(), 1u) << "the removal draws nothing";

  pc.console.clear();
  RunViewer(doc, "/R:1");
  EXPECT_EQ(pc.console, "TSR viewer not installed\r\n");
}

// Without swapping a copy is removed at once; with it, through a request.
class SwappingFlow : public WholeFlow {};

TEST_P(SwappingFlow, TheRemovalRequestWaitsFiveSecondsForDos) {
  struct Spell {
    uint16_t ticks;
    bool removed;
  };
  // "/R:" asks with a window of 90 ticks: longer than a hot key's 18.
  for (const Spell spell : {Spell{40, true}, Spell{100, false}}) {
    SCOPED_TRACE("busy for " + std::to_string(spell.ticks) + " ticks");
    ASSERT_TRUE(Install().resident);
    RunViewer(doc, "/R:1");
    pc.WaitTicksThen(spell.ticks + 5);  // the end key only once DOS is free again
    pc.Type("#");
    ForegroundPlan plan;
    plan.busyAtStart = spell.ticks;
    const ForegroundReport fg = RunForeground(plan);
    EXPECT_EQ(fg.typed, "#");
    EXPECT_EQ(VectorTable() == vectorsBefore, spell.removed);
    if (GetParam().swap == Swap::Disk) {
      EXPECT_EQ(SwapFileHeld(), !spell.removed);
    }
  }
}

TEST_P(WholeFlow, RemovalWithAnotherHotKeyEndsSilentlyAndRemovesNothing) {
  ASSERT_TRUE(Install().resident);
  pc.console.clear();
  const ProgramEnd removal = RunViewer(doc, "/R:2");
  EXPECT_FALSE(removal.resident);
  if (GetParam().swap == Swap::None) {
    // Without swapping there is no request to send: the copy is removed
    // whatever the hot key (the identification alone names it).
    EXPECT_EQ(pc.console, "TSR viewer uninstalled\r\n");
    return;
  }
  EXPECT_EQ(pc.console, "");
  pc.WaitTicksThen(3);
  pc.Type("a");
  PopUp({key::Esc});
  pc.Type("#");
  RunForeground();
  EXPECT_EQ(pc.activations.size(), 1u);
  EXPECT_TRUE(SwapFileHeld() || GetParam().swap == Swap::Ems);
}

TEST_P(WholeFlow, TheMenusRemoveItemRemovesTheCopyAtItsPopDown) {
  UseMenuDocument();
  ASSERT_TRUE(Install().resident);
  pc.Type("a");
  PopUp({'2'});  // View, Remove, Exit
  pc.Type("#");
  const ForegroundReport fg = RunForeground();
  EXPECT_EQ(fg.typed, "a#");
  EXPECT_EQ(fg.screenFaults, 0);
  ASSERT_EQ(pc.activations.size(), 1u);
  EXPECT_EQ(VectorTable(), vectorsBefore);
  EXPECT_EQ(LargestFreeParagraphs(), freeBefore);
  EXPECT_FALSE(PathExists(swapFile));
}

TEST_P(WholeFlow, TheMenuComesUpOnlyUntilTheViewerHasBeenShown) {
  UseMenuDocument();
  ASSERT_TRUE(Install().resident);
  pc.Type("a");
  PopUp({'3'});  // the menu's Exit item pops down
  pc.Type("b");
  PopUp({'1', key::F10});  // View, then F10 out of the viewer
  pc.Type("c");
  PopUp({key::Esc});  // straight into the viewer: Esc goes to the menu,
  pc.Keys({'3'});     // whose Exit pops down
  pc.Type("#");
  const ForegroundReport fg = RunForeground();
  EXPECT_EQ(fg.typed, "abc#");
  EXPECT_EQ(fg.screenFaults + fg.patternFaults + fg.vectorFaults, 0);
  ASSERT_EQ(pc.activations.size(), 3u);
  EXPECT_NE(pc.activations[0].firstScreen.find("2) - Remove Popup (TSR)"), std::string::npos)
      << pc.activations[0].firstScreen;
  EXPECT_NE(pc.activations[1].firstScreen.find("Enter Selection:"), std::string::npos);
  EXPECT_EQ(pc.activations[2].firstScreen.find("Enter Selection:"), std::string::npos)
      << pc.activations[2].firstScreen;
  EXPECT_EQ(pc.activations[2].firstTextRow, "page 1 line 1");
}

TEST_P(WholeFlow, BreakKeysDoNothingInThePopUpAndWorkAgainAfter) {
  ASSERT_TRUE(Install().resident);
  const int breaksBefore = DefaultHandlerRuns(0x1B);
  pc.Type("a");
  PopUp({});
  pc.Press(KeyEvent{0x2E, 0x03, 0x2E, kShiftCtrl});  // Ctrl+C
  pc.Press(KeyEvent{0x46, 0x00, 0x00, kShiftCtrl});  // Ctrl+Break
  pc.Keys({key::Esc});
  pc.Press(KeyEvent{0x2E, 0x03, 0x2E, kShiftCtrl});
  pc.Type("#");
  const ForegroundReport fg = RunForeground();
  ASSERT_EQ(pc.activations.size(), 1u);
  // The viewer never saw Ctrl+C and DOS never learnt of the break; the
  // foreground gets its Ctrl+C.
  EXPECT_EQ(fg.typed, "a\x03#");
  EXPECT_EQ(DefaultHandlerRuns(0x1B), breaksBefore);
}

TEST_P(WholeFlow, ADocumentGoneUnreadableRingsAndPopsDown) {
  ASSERT_TRUE(Install().resident);
  const int criticalBefore = DefaultHandlerRuns(0x24);
  const int bellsBefore = pc.bells;
  SetDriveNotReady(true, doc);
  pc.Type("a");
  PopUp({});
  pc.Type("#");
  const ForegroundReport fg = RunForeground();
  SetDriveNotReady(false);
  EXPECT_EQ(fg.typed, "a#");
  EXPECT_EQ(fg.screenFaults, 0);
  EXPECT_EQ(fg.patternFaults, 0);
  EXPECT_EQ(pc.bells, bellsBefore + 1);
  // The guard answered DOS's critical error; DOS's own handler never ran.
  EXPECT_EQ(DefaultHandlerRuns(0x24), criticalBefore);
  EXPECT_TRUE(pc.activations.empty()) << "nothing waited for a key";
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeFlow, ::testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Modes, SwappingFlow, ::testing::Values(kSwapCases[1], kSwapCases[2]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
