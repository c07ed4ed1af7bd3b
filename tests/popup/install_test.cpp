// Installing and removing the resident copy: the cases around the install
// sequence and the "/R:" removal, run as whole programs on the test double.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "container/doc_trailer.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/memory_map.h"
#include "popup/popup.h"
#include "support/doc_fixture.h"
#include "support/foreground.h"
#include "support/param_names.h"
#include "support/popup_pc.h"
#include "support/test_files.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

struct NameCase {
  const char* name;
  const char* path;
  const char* swapFile;
};

// A DOS path is cut at its first "."; a Linux path only in its file name,
// after the name's first character, so that the file stays beside the
// viewer file.
const NameCase kNameCases[] = {
    {"DosDirectoryWithDot", "C:\\MY.DIR\\DOC.EXE", "C:\\MY.$$$"},
    {"DosPlain", "C:\\DOCS\\GUIDE.EXE", "C:\\DOCS\\GUIDE.$$$"},
    {"DosNoExtension", "C:\\DOCS\\GUIDE", "C:\\DOCS\\GUIDE.$$$"},
    {"LinuxDirectoryWithDot", "/home/u/my.dir/doc.exe", "/home/u/my.dir/doc.$$$"},
    {"LinuxHiddenDirectory", "/home/u/.docs/guide", "/home/u/.docs/guide.$$$"},
    {"LinuxHiddenFile", "/home/u/.guide.txt", "/home/u/.guide.$$$"},
    {"LinuxTwoDots", "/d/doc.tar.gz", "/d/doc.$$$"},
    {"LinuxNoExtension", "/d/doc", "/d/doc.$$$"},
    {"LinuxEndsInDot", "/d/doc.", "/d/doc.$$$"},
};

class SwapFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SwapFileNames, CutAtTheFirstDot) { EXPECT_EQ(SwapFileName(GetParam().path), GetParam().swapFile); }

INSTANTIATE_TEST_SUITE_P(Paths, SwapFileNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.idleLimit = 400;
    BootToShell();
    vectorsBefore = VectorTable();
    freeBefore = LargestFreeParagraphs();
  }
  std::string Document(const DocSpec& wanted = PopupDocument()) {
    doc = WriteDocument(wanted);
    return doc;
  }
  bool Resident() { return VectorTable() != vectorsBefore; }

  PopupPc pc;
  std::string doc;
  std::array<uint8_t, 1024> vectorsBefore{};
  uint16_t freeBefore = 0;
};

TEST_F(Install, TsrInstallsAlsoWhenTheDocumentOffersNoPopUpItem) {
  DocSpec wanted = PopupDocument();
  wanted.popupEnabled = false;
  const ProgramEnd end = RunViewer(Document(wanted), "/TSR:1 /NOS");
  EXPECT_TRUE(end.resident);
  EXPECT_EQ(pc.console, "TSR Installed. Swapping disabled.\r\nPress <Ctrl+Alt+D> to view document.\r\n");
}

TEST_F(Install, TsrWinsOverRemoval) {
  const ProgramEnd end = RunViewer(Document(), "/TSR:1 /R:1 /NOS");
  EXPECT_TRUE(end.resident);
  EXPECT_EQ(pc.console.substr(0, pc.console.find('\r')), "TSR Installed. Swapping disabled.");
}

TEST_F(Install, TsrDoesNotInstallFromPageBlocks) {
  DocSpec wanted = PopupDocument();
  wanted.storage = StorageForm::Blocks;
  pc.Keys({key::Esc});
  const ProgramEnd end = RunViewer(Document(wanted), "/TSR:1");
  EXPECT_FALSE(end.resident);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(pc.console, "");
  EXPECT_FALSE(Resident());
  EXPECT_FALSE(PathExists(SwapFileName(doc)));
}

TEST_F(Install, NoSwappingWithPresetOneAnnouncesMessage39) {
  const ProgramEnd end = RunViewer(Document(), "/TSR:1 /NOS");
  EXPECT_TRUE(end.resident);
  EXPECT_EQ(pc.console.substr(0, pc.console.find('\r')), "TSR Installed. Swapping disabled.");
  EXPECT_FALSE(PathExists(SwapFileName(doc)));
}

TEST_F(Install, ThePasswordIsAskedFirst) {
  DocSpec wanted = PopupDocument();
  wanted.password = "SECRET";
  Document(wanted);
  pc.Type("secret");
  pc.Keys({key::Enter});
  const ProgramEnd end = RunViewer(doc, "/TSR:2");
  EXPECT_TRUE(end.resident);
  EXPECT_EQ(pc.console.substr(pc.console.find('\n') + 1), "Press <Ctrl+Alt+V> to view document.\r\n");
}

// The swap image of the resident copy, read through the descriptor the
// copy holds (the file has no name).
std::string ResidentSwapImage() {
  const SwapKernel& k = KernelAt(ResidentKernelSeg());
  const uint16_t current = CallInterruptWith(0x21, 0x5100).bx;
  CallInterruptWith(0x21, 0x5000, k.residentPsp);
  ApartFile file = OpenApart(k.handle);
  CallInterruptWith(0x21, 0x5000, current);
  std::string bytes;
  char piece[65536];
  for (ssize_t n;
       file.descriptor >= 0 && (n = ::pread(file.descriptor, piece, sizeof piece, off_t(bytes.size()))) > 0;)
    bytes.append(piece, size_t(n));
  CloseApart(file);
  return bytes;
}

// The typed password was left in the viewer's memory, and so in the swap
// image, where whoever could read the file read it in clear.
TEST_F(Install, TheTypedPasswordIsNotInTheSwapImage) {
  DocSpec wanted = PopupDocument();
  wanted.password = "SECRETWORD";
  Document(wanted);
  pc.Type("secretword");
  pc.Keys({key::Enter});
  ASSERT_TRUE(RunViewer(doc, "/TSR:1").resident);
  const std::string image = ResidentSwapImage();
  ASSERT_GT(image.size(), 100000u);
  EXPECT_EQ(image.find("secretword"), std::string::npos);
  EXPECT_EQ(image.find("SECRETWORD"), std::string::npos);
}

TEST_F(Install, AWrongPasswordInstallsNothing) {
  DocSpec wanted = PopupDocument();
  wanted.password = "SECRET";
  Document(wanted);
  pc.Type("wrong");
  pc.Keys({key::Enter, key::Esc});
  const ProgramEnd end = RunViewer(doc, "/TSR:2");
  EXPECT_FALSE(end.resident);
  EXPECT_FALSE(Resident());
  EXPECT_FALSE(PathExists(SwapFileName(doc)));
}

TEST_F(Install, TheMenusInstallItemInstallsWithTheChosenHotKey) {
  DocSpec wanted = PopupDocument();
  wanted.offerMenu = true;
  wanted.printEnabled = false;
  pc.Keys({'2', '3'});  // Install, then preset 3 in the chooser
  const ProgramEnd end = RunViewer(Document(wanted), "");
  EXPECT_TRUE(end.resident);
  EXPECT_EQ(pc.console,
            "TSR Installed. Disk swapping enabled.\r\nPress <Ctrl+Alt+Tab> to view document.\r\n");
  EXPECT_TRUE(SwapFileHeld());
}

TEST_F(Install, EscInTheChooserGoesBackToTheMenu) {
  DocSpec wanted = PopupDocument();
  wanted.offerMenu = true;
  wanted.printEnabled = false;
  pc.Keys({'2', key::Esc, '3'});  // Install, Esc, then Exit
  const ProgramEnd end = RunViewer(Document(wanted), "");
  EXPECT_FALSE(end.resident);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_FALSE(Resident());
}

TEST_F(Install, ASecondInstallOfTheSameViewerIsRefusedBeforeItsSwapFile) {
  ASSERT_TRUE(RunViewer(Document(), "/TSR:1 /NOS").resident);
  const std::array<uint8_t, 1024> withFirst = VectorTable();
  pc.console.clear();
  const int bells = pc.bells;
  pc.Keys({key::Esc});
  const ProgramEnd second = RunViewer(doc, "/TSR:2");
  // A bell, and the run goes on as if no install was asked for.
  EXPECT_FALSE(second.resident);
  EXPECT_EQ(pc.bells, bells + 1);
  EXPECT_EQ(pc.console, "");
  EXPECT_EQ(VectorTable(), withFirst);
  EXPECT_FALSE(PathExists(SwapFileName(doc)));
}

TEST_F(Install, ALinkPlantedAtTheSwapFilesNameIsNeverWrittenThrough) {
  const std::string victim = WriteTestFile({'k', 'e', 'e', 'p'}, "victim.txt");
  const std::string swapFile = SwapFileName(Document());
  ASSERT_EQ(::symlink(victim.c_str(), swapFile.c_str()), 0);
  const ProgramEnd end = RunViewer(doc, "/TSR:1");
  // No swap file to be had there: the viewer stays whole instead.
  EXPECT_TRUE(end.resident);
  EXPECT_EQ(pc.console.substr(0, pc.console.find('\r')), "TSR Installed. Swapping disabled.");
  EXPECT_TRUE(FileText(victim) == "keep") << "the link was written through";
  char target[4096] = {};
  EXPECT_GT(::readlink(swapFile.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), victim);
  ::unlink(swapFile.c_str());
}

// In a directory every user may write to (1777), whatever another user put
// at the swap file's name was written into (the memory image, typed
// password and all), read back at the next pop-up and deleted at the end.
// Now it is left as it is, and the copy installs without swapping, saying
// why.
enum class Planted { OthersFile, OthersLink, OthersFifo, OwnHardLink, OwnStaleFile };

struct PlantedCase {
  const char* name;
  Planted planted;
  const char* reason;  // "" when the name is taken over
};

const PlantedCase kPlanted[] = {
    {"AnotherUsersFile", Planted::OthersFile, "belongs to another user"},
    {"AnotherUsersLink", Planted::OthersLink, "is a link"},
    {"AnotherUsersFifo", Planted::OthersFifo, "is not a regular file"},
    {"AHardLinkToTheUsersFile", Planted::OwnHardLink, "is a link"},
    {"WhatAKilledHostLeft", Planted::OwnStaleFile, ""},
};

constexpr uid_t kOtherUser = 65534;

class PlantedSwapFile : public testing::TestWithParam<PlantedCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to plant another user's file";
    dir = TestDirectory() + "/shared_" + GetParam().name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 01777);
    pc.idleLimit = 400;
    BootToShell();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  PopupPc pc;
  std::string dir;
};

TEST_P(PlantedSwapFile, IsNeverWrittenReadOrDeleted) {
  const PlantedCase& c = GetParam();
  DocSpec wanted = PopupDocument();
  wanted.path = dir + "/DOC";
  const std::string doc = WriteDocument(wanted);
  const std::string swapFile = SwapFileName(doc);
  const std::string victim = dir + "/victim";
  PutText(victim, "the victim's");
  switch (c.planted) {
    case Planted::OthersFile:
      PutText(swapFile, "planted");
      ASSERT_EQ(::chmod(swapFile.c_str(), 0666), 0);
      ASSERT_EQ(::chown(swapFile.c_str(), kOtherUser, kOtherUser), 0);
      break;
    case Planted::OthersLink:
      ASSERT_EQ(::symlink(victim.c_str(), swapFile.c_str()), 0);
      ASSERT_EQ(::lchown(swapFile.c_str(), kOtherUser, kOtherUser), 0);
      break;
    case Planted::OthersFifo:
      ASSERT_EQ(::mkfifo(swapFile.c_str(), 0666), 0);
      ASSERT_EQ(::chown(swapFile.c_str(), kOtherUser, kOtherUser), 0);
      break;
    case Planted::OwnHardLink:
      ASSERT_EQ(::link(victim.c_str(), swapFile.c_str()), 0);
      break;
    case Planted::OwnStaleFile:
      PutText(swapFile, "a killed host's image");
      break;
  }
  struct stat before {};
  ASSERT_EQ(::lstat(swapFile.c_str(), &before), 0);
  ASSERT_TRUE(RunViewer(doc, "/TSR:1").resident);
  if (*c.reason == '\0') {
    EXPECT_EQ(pc.console,
              "TSR Installed. Disk swapping enabled.\r\nPress <Ctrl+Alt+D> to view document.\r\n");
    EXPECT_TRUE(SwapFileHeld());
    EXPECT_FALSE(PathExists(swapFile)) << "taken over, and its name gone";
    return;
  }
  EXPECT_EQ(pc.console, "TSR Installed. Swapping disabled.\r\nPress <Ctrl+Alt+D> to view document.\r\n" +
                            SwapFileRefusedLine(swapFile, c.reason) + "\r\n");
  struct stat after {};
  ASSERT_EQ(::lstat(swapFile.c_str(), &after), 0) << "deleted";
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(after.st_atime, before.st_atime) << "read";
  EXPECT_EQ(FileText(victim), "the victim's");
  // A pop-up and the end of the copy leave it as it is too.
  ScriptPopUp(pc, {key::Esc});
  ReleaseResidentCopy();
  ASSERT_EQ(::lstat(swapFile.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(FileText(victim), "the victim's");
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedSwapFile, testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Install, TwoViewersWhosePathsShareSixteenCharactersAreOne) {
  // The test files' paths all begin "/tmp/docview-tes".
  const std::string first = Document();
  const std::string second = Document();
  ASSERT_NE(first, second);
  ASSERT_TRUE(RunViewer(first, "/TSR:1 /NOS").resident);
  pc.console.clear();
  pc.Keys({key::Esc});
  EXPECT_FALSE(RunViewer(second, "/TSR:2").resident);
  EXPECT_EQ(pc.console, "");
  RunViewer(second, "/R:2");
  EXPECT_EQ(pc.console, "TSR viewer uninstalled\r\n");
  EXPECT_EQ(VectorTable(), vectorsBefore);
}

TEST_F(Install, AnotherViewerResidentIsRefusedToo) {
  // Only one viewer can hold the vectors: a document whose identification
  // differs is refused as a copy of the same one is, before its swap file.
  DocSpec wanted = PopupDocument();
  const std::string base = "/tmp/dv" + std::to_string(::getpid());
  wanted.path = base + "A.doc";
  const std::string first = WriteDocument(wanted);
  wanted.path = base + "B.doc";
  const std::string second = WriteDocument(wanted);
  ASSERT_TRUE(RunViewer(first, "/TSR:1").resident);
  pc.console.clear();
  const int bells = pc.bells;
  pc.Keys({key::Esc});
  EXPECT_FALSE(RunViewer(second, "/TSR:2").resident);
  EXPECT_EQ(pc.console, "");
  EXPECT_EQ(pc.bells, bells + 1);
  EXPECT_FALSE(PathExists(SwapFileName(second)));
  // Its "/R:" finds no copy of its own.
  RunViewer(second, "/R:2");
  EXPECT_EQ(pc.console, "TSR viewer not installed\r\n");
  EXPECT_TRUE(SwapFileHeld());
  RunViewer(first, "/R:1");
  pc.WaitTicksThen(3);
  pc.Type("#");
  RunForeground();
  EXPECT_FALSE(SwapFileHeld());
  for (const std::string& path : {first, second, SwapFileName(first)}) ::unlink(path.c_str());
}

TEST_F(Install, RemovalWithNothingResidentSaysSo) {
  const ProgramEnd end = RunViewer(Document(), "/R:1");
  EXPECT_FALSE(end.resident);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(pc.console, "TSR viewer not installed\r\n");
}

TEST_F(Install, AnInvalidHotKeyEndsTheRunWithMessage35) {
  for (const char* tail : {"/TSR:5", "/R:", "/TSR: /NOS"}) {
    pc.console.clear();
    const ProgramEnd end = RunViewer(Document(), tail);
    EXPECT_FALSE(end.resident) << tail;
    EXPECT_EQ(end.exitCode, 0) << tail;
    EXPECT_EQ(pc.consoleError, "Invalid hot key\r\n") << tail;
    pc.consoleError.clear();
  }
  EXPECT_FALSE(Resident());
}

TEST_F(Install, ASecondRemovalRequestIsRefused) {
  ASSERT_TRUE(RunViewer(Document(), "/TSR:1").resident);
  Registers first;
  first.ax = kCtrlAltD;
  first.bx = 1;
  first.cx = 90;
  Registers second = first;
  CallInterrupt(kRequestInterrupt, first);
  CallInterrupt(kRequestInterrupt, second);
  EXPECT_EQ(first.dx, 0xFFFF);
  EXPECT_EQ(second.dx, 0);
  // The first is served: the copy goes, once.
  pc.WaitTicksThen(3);
  pc.Type("#");
  RunForeground();
  EXPECT_EQ(VectorTable(), vectorsBefore);
  EXPECT_FALSE(PathExists(SwapFileName(doc)));
  EXPECT_EQ(LargestFreeParagraphs(), freeBefore);
}

// A resident program loaded after the viewer that hooks one vector.
uint8_t hookedVector = 0;
FarPtr hookerPrevious{};
int hookerCalls = 0;

void HookerHandler(Registers& r) {
  ++hookerCalls;
  CallFar(hookerPrevious, r);
}

void HookerMain() {
  hookerPrevious = GetVector(hookedVector);
  SetVector(hookedVector, RegisterHandler(HookerHandler));
  Registers r;
  r.ax = 0x3100;
  r.dx = 0x10;
  CallInterrupt(0x21, r);
}

class RemovalAfterAnotherHook : public Install, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(RemovalAfterAnotherHook, FailsWithMessage37AndBothKeepWorking) {
  ASSERT_TRUE(RunViewer(Document(), "/TSR:1 /NOS").resident);
  hookedVector = GetParam();
  hookerCalls = 0;
  ASSERT_TRUE(RunProgram("C:\\HOOK.COM", "", HookerMain).resident);
  const std::array<uint8_t, 1024> withBoth = VectorTable();
  pc.console.clear();
  RunViewer(doc, "/R:1");
  EXPECT_EQ(pc.console, "Unable to de-install TSR viewer\r\n");
  EXPECT_EQ(VectorTable(), withBoth);

  // The viewer still comes up, over a foreground that idles in DOS.
  pc.Type("a\r");
  ScriptPopUp(pc, {key::Esc});
  pc.Type("#\r");
  ForegroundPlan plan;
  plan.wait = ForegroundPlan::Wait::DosLine;
  const int callsBefore = hookerCalls;
  const ForegroundReport fg = RunForeground(plan);
  EXPECT_EQ(fg.typed, "a\n#\n");
  EXPECT_EQ(pc.activations.size(), 1u);
  EXPECT_GT(hookerCalls, callsBefore);
  EXPECT_EQ(fg.vectorFaults, 0);
}

INSTANTIATE_TEST_SUITE_P(Vectors, RemovalAfterAnotherHook, ::testing::Values(uint8_t(0x21), uint8_t(0x28)),
                         [](const auto& info) { return info.param == 0x21 ? "Dos" : "DosIdle"; });

// The swap file's write fails while the install swaps out: the drive goes
// "not ready" once the console lines are out, and comes back the first
// time DOS asks about it (as a user who closed the drive door would).
std::string failingPrefix;

class FailingSwapPc : public PopupPc {
 public:
  void ConsoleWrite(std::string_view bytes, bool error) override {
    PopupPc::ConsoleWrite(bytes, error);
    if (bytes.find("Press <") != std::string_view::npos) SetDriveNotReady(true, failingPrefix);
  }
};

void DriveBackThenFail(Registers& r) {
  SetDriveNotReady(false);
  r.set_al(3);
}

// DOS as a program loaded before the viewer sees it: at the swap-out's
// first write the user presses the hot key, and a tick passes.
FarPtr dosBefore{};
bool hotKeyDuringSwapOut = false;

void HotKeyAtTheFirstSwapWrite(Registers& r) {
  if (r.ah() == 0x40 && !hotKeyDuringSwapOut && GetVector(9) == KernelHandler(9)) {
    hotKeyDuringSwapOut = true;
    PressKey(HotKeyPress(kCtrlAltD));
    CurrentHost().Idle();
    SyncClock();
  }
  CallFar(dosBefore, r);
}

TEST(InstallSwapOut, NoPopUpComesUpBeforeTheImageIsWritten) {
  PopupPc pc;
  pc.idleLimit = 400;
  BootToShell();
  dosBefore = GetVector(0x21);
  hotKeyDuringSwapOut = false;
  SetVector(0x21, RegisterHandler(HotKeyAtTheFirstSwapWrite));
  const std::string doc = WriteDocument(PopupDocument());
  const ProgramEnd end = RunViewer(doc, "/TSR:1");
  ASSERT_TRUE(hotKeyDuringSwapOut);
  EXPECT_TRUE(end.resident);
  EXPECT_TRUE(pc.activations.empty());
  // And the copy comes up as it should afterwards.
  pc.Type("a");
  ScriptPopUp(pc, {key::Esc});
  pc.Type("#");
  const ForegroundReport fg = RunForeground();
  EXPECT_EQ(pc.activations.size(), 1u);
  EXPECT_EQ(fg.patternFaults + fg.screenFaults + fg.vectorFaults, 0);
}

TEST(InstallEms, TooLittleExpandedMemoryFallsThroughToTheDisk) {
  MachineConfig config;
  config.emsKilobytes = 64;  // the image needs some 300 KiB
  PopupPc pc(config);
  BootToShell();
  const std::string doc = WriteDocument(PopupDocument());
  ASSERT_TRUE(RunViewer(doc, "/TSR:1").resident);
  EXPECT_EQ(pc.console.substr(0, pc.console.find('\r')), "TSR Installed. Disk swapping enabled.");
  EXPECT_TRUE(SwapFileHeld());
  // The pages asked for were not kept: all 64 KiB are still free.
  Registers r;
  r.ax = 0x4200;
  CallInterrupt(0x67, r);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_EQ(r.bx, 4);
}

TEST(InstallSwapOut, AFailedSwapOutUndoesTheHooksAndTheFileAndEndsWith255) {
  FailingSwapPc pc;
  pc.idleLimit = 400;
  BootToShell();
  const uint16_t freeBefore = LargestFreeParagraphs();
  const std::string doc = WriteDocument(PopupDocument());
  failingPrefix = SwapFileName(doc);
  SetVector(0x24, RegisterHandler(DriveBackThenFail));
  const std::array<uint8_t, 1024> withHandler = VectorTable();
  const ProgramEnd end = RunViewer(doc, "/TSR:1");
  EXPECT_FALSE(end.resident);
  EXPECT_EQ(end.exitCode, 255);
  EXPECT_EQ(VectorTable(), withHandler);
  EXPECT_FALSE(PathExists(failingPrefix));
  EXPECT_EQ(LargestFreeParagraphs(), freeBefore);
}

}  // namespace
}  // namespace docview
