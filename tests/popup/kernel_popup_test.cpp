// A pop-up through the driver: the viewer's memory, vectors and process
// come back while it is up and the interrupted program's afterwards; the
// removal at pop-down; an image that was changed, or a medium that fails,
// refused with a line while the machine goes on; arming and hooking.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/param_names.h"
#include "swap_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Runs whole pop-ups over a foreground program and then checks the steps that lead there: arming a
// swap medium, hooking the vectors and finding a resident copy. PopupFlow installs a viewer, swaps
// it out and gives its memory to a foreground filled with a known pattern; RecordEntry then notes
// from inside the pop-up what the viewer finds. The order is fixed: a medium is armed before
// HookForPopup, and the image is written after it. Handlers registered here are plain functions,
// so they share their results with the cases through globals or the static flow pointer.
const std::string kIdent = "/docs/guide.exe  docview pop-up document viewer  1.0   ";

// Does nothing; its address marks a vector as the foreground's.
void ForegroundHandler(Registers&) {}

int emsRestores = 0;
int emsFrees = 0;
FarPtr emsManager;
// Counts function 0x48, restore page map, and 0x45, release pages, then passes every call to the
// real manager. emsManager must be set before this goes on the vector.
void CountingEms(Registers& r) {
  if (r.ah() == 0x48) ++emsRestores;
  if (r.ah() == 0x45) ++emsFrees;
  CallFar(emsManager, r);
}

// A swapped-out viewer and a foreground program in its place.
class PopupFlow : public SwapMedia {
 protected:
  static constexpr uint32_t kViewerBytes = 8192;  // past the program header

  void Install() {
    Arm();
    SetPopupEntry(RegisterHandler(RecordEntry));
    ASSERT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupSuccess);
    viewerPsp = Psp();
    // The pattern the first entry expects to find again.
    Fill(ViewerArea(), kViewerBytes, 0x11);
    // The result is the number of paragraphs that must stay resident.
    std::optional<uint16_t> keep = SwapOutAtInstall();
    ASSERT_TRUE(keep);
    // What the terminate call does: the program block cut to the kernel.
    Registers r;
    r.ax = 0x4A00;
    r.es = viewerPsp;
    r.bx = *keep;
    ASSERT_FALSE(Carry(Dos(r)));
    // The foreground takes the freed memory, and a vector.
    r = Registers{};
    r.ax = 0x4800;
    // No block is this large, so the call fails on purpose and DOS returns the size of the largest
    // free block in BX.
    r.bx = 0xFFFF;
    r = Dos(r);
    foreground = Allocate(r.bx);
    foregroundBytes = uint32_t(r.bx) * 16;
    Fill(foreground, foregroundBytes, 0x22);
    foregroundPsp = foreground;  // stands for the foreground's process
    r = Registers{};
    // Makes the foreground the current process, so a pop-up has a process to switch away from and
    // back to.
    r.ax = 0x5000;
    r.bx = foregroundPsp;
    Dos(r);
    // Set after the swap-out, so the viewer's saved vectors do not contain it.
    SetVector(0x60, RegisterHandler(ForegroundHandler));
  }

  static uint16_t ViewerArea() { return uint16_t(ProgramDataSeg() + 1); }

  // One tick is enough on a free machine, so the pop-up has come and gone on return.
  void PopUp() {
    PressKey(KeyEvent{0x20, 0, 0x20, kShiftCtrl | kShiftAlt});
    Tick();
  }

  static void RecordEntry(Registers&) {
    PopupFlow& t = *flow;
    ++t.entries;
    t.viewerBack = Holds(ViewerArea(), kViewerBytes, uint8_t(0x11 + t.entries - 1));
    t.viewerVectors = GetVector(0x60) != RegisterHandler(ForegroundHandler);
    t.pspInside = CurrentPsp();
    Fill(ViewerArea(), kViewerBytes, uint8_t(0x11 + t.entries));  // the viewer moves on
    if (t.removeInside) KernelAt(ResidentKernelSeg()).removalPending = 0xFF;
    if (t.inside) t.inside();
  }

  // The image's size, from the kernel's table.
  static uint32_t ImageBytes() {
    uint32_t bytes = kImageBlocksOffset;
    for (const BlockEntry& e : K().blockTable) {
      if (e.segment == kBlockTableEnd) break;
      bytes += uint32_t(e.paragraphs) * 16;
    }
    return bytes;
  }

  // Writes `bytes` over the image at `at`, behind the kernel's back: into
  // the file, or into the pages.
  void PutImage(uint32_t at, const std::string& bytes) {
    if (GetParam() == Medium::Disk) {
      const int fd = SwapFileDescriptor();
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size()));
      ::close(fd);
      return;
    }
    const SwapKernel& k = K();
    for (uint32_t i = 0; i < bytes.size();) {
      Registers q;
      q.ax = 0x4400;
      q.bx = uint16_t((at + i) / kEmsPageBytes);
      q.dx = k.handle;
      ASSERT_EQ(Ems(q).ah(), 0);
      const uint32_t off = (at + i) % kEmsPageBytes;
      const uint32_t n = std::min<uint32_t>(kEmsPageBytes - off, uint32_t(bytes.size()) - i);
      std::memcpy(MemPtr(k.emsFrame, uint16_t(off)), bytes.data() + i, n);
      i += n;
    }
  }
  void FlipImageByte(uint32_t at) { PutImage(at, std::string(1, char(~Image(at, 1)[0]))); }
  void CutSwapFile(uint32_t bytes) {
    const int fd = SwapFileDescriptor();
    ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
    ::close(fd);
  }
  size_t Told(std::string_view line) const {
    size_t n = 0;
    for (size_t at = 0; (at = pc.consoleError.find(std::string(line) + "\r\n", at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  }

  void SetUp() override {
    SwapMedia::SetUp();
    flow = this;
  }
  void TearDown() override {
    flow = nullptr;
    SwapMedia::TearDown();
  }

  uint16_t viewerPsp = 0, foreground = 0, foregroundPsp = 0;
  uint32_t foregroundBytes = 0;
  int entries = 0;
  bool viewerBack = false, viewerVectors = false, removeInside = false;
  std::function<void()> inside;  // runs inside each pop-up, after the checks
  uint16_t pspInside = 0;
  static inline PopupFlow* flow = nullptr;
};

// Several rounds are needed because each pop-down writes the image the next pop-up reads.
TEST_P(PopupFlow, EachPopupBringsTheViewerBackAndPutsTheForegroundBack) {
  Install();
  for (int i = 1; i <= 3; ++i) {
    PopUp();
    ASSERT_EQ(entries, i);
    EXPECT_TRUE(viewerBack) << i;
    EXPECT_TRUE(viewerVectors) << i;
    if (GetParam() == Medium::Disk) {
      EXPECT_EQ(pspInside, viewerPsp);  // the swap file is the viewer's
    } else {
      EXPECT_EQ(pspInside, foregroundPsp);
    }
    // The pattern covers the foreground's whole block, so a single paragraph not put back shows
    // up.
    EXPECT_TRUE(Holds(foreground, foregroundBytes, 0x22)) << i;
    EXPECT_EQ(GetVector(0x60), RegisterHandler(ForegroundHandler));
    EXPECT_EQ(CurrentPsp(), foregroundPsp);
    EXPECT_EQ(K().popupActive, 0);
    EXPECT_EQ(K().timerNesting, 0);
  }
}

TEST_P(PopupFlow, RemovalAtPopDownTakesTheKernelOutAndFreesEverything) {
  Install();
  // Read while the kernel is still hooked; the removal has to put exactly this back on the vector.
  FarPtr biosTimer = K().previous[HookedSlot(0x08)];
  removeInside = true;
  PopUp();
  ASSERT_EQ(entries, 1);
  EXPECT_TRUE(Holds(foreground, foregroundBytes, 0x22));
  EXPECT_EQ(GetVector(0x08), biosTimer);
  for (uint8_t n : kHookedInterrupts) EXPECT_NE(GetVector(n), KernelHandler(n)) << int(n);
  EXPECT_EQ(GetVector(0x60), RegisterHandler(ForegroundHandler));
  // An owner of 0 marks the block as free.
  EXPECT_EQ(McbOwner(uint16_t(viewerPsp - 1)), 0);  // the resident block
  if (GetParam() == Medium::Disk) {
    EXPECT_FALSE(DosFindFirst(swapFile));
  }
  // The hot key no longer has a kernel behind it, so the count stays at 1.
  PopUp();
  EXPECT_EQ(entries, 1);
}

// Taking the kernel out from under a later hook would leave that program chaining into freed
// memory, so the removal has to be given up as a whole: vectors, memory block and swapping stay in
// place.
TEST_P(PopupFlow, RemovalRefusedWhenAVectorWasTakenLeavesTheCopyWorking) {
  Install();
  removeInside = true;
  // A program loaded later hooks DOS in the interrupted program's table.
  SetVector(0x21, RegisterHandler(ForegroundHandler));
  PopUp();
  // Cleared even though the removal failed, so the next pop-down does not try again unasked.
  EXPECT_EQ(K().removalPending, 0);
  EXPECT_EQ(McbOwner(uint16_t(viewerPsp - 1)), viewerPsp);
  EXPECT_EQ(GetVector(0x09), KernelHandler(0x09));
  removeInside = false;
  PopUp();
  EXPECT_EQ(entries, 2);
  EXPECT_TRUE(viewerBack);
}

// The vectors are hooked but SwapOutAtInstall has not run, so there is no image to bring in. The
// driver must return without calling the entry.
TEST_P(PopupFlow, NothingIsServedBeforeTheImageIsWritten) {
  Arm();
  SetPopupEntry(RegisterHandler(RecordEntry));
  ASSERT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupSuccess);
  PopUp();
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(K().requestTicks, 0);  // the request is consumed
  EXPECT_EQ(K().popupActive, 0);
}

// The swap file's handle closed behind the kernel's back (in the process
// it belongs to), or the pages given back: nothing can be read or written.
void BreakMedium(Medium medium) {
  Registers r;
  if (medium == Medium::Disk) {
    const uint16_t current = Dos(Registers{.ax = 0x5100}).bx;
    Dos(Registers{.ax = 0x5000, .bx = KernelAt(ResidentKernelSeg()).residentPsp});
    r.ax = 0x3E00;
    r.bx = KernelAt(ResidentKernelSeg()).handle;
    Dos(r);
    Dos(Registers{.ax = 0x5000, .bx = current});
  } else {
    r.ax = 0x4500;
    r.dx = KernelAt(ResidentKernelSeg()).handle;
    ASSERT_EQ(Ems(r).ah(), 0);
  }
}

// A medium that fails once the copy is resident never halts the machine
// (it did: "the system is halted", and the user's shell ended with it):
// the pop-up does not come up, the interrupted program goes on as it was,
// and the line comes once.
TEST_P(PopupFlow, AFailingMediumRefusesThePopUpOnceAndTheForegroundGoesOn) {
  Install();
  BreakMedium(GetParam());
  for (int i = 0; i < 3; ++i) {
    PopUp();
    EXPECT_EQ(entries, 0);
    EXPECT_TRUE(Holds(foreground, foregroundBytes, 0x22)) << i;
    EXPECT_EQ(GetVector(0x60), RegisterHandler(ForegroundHandler));
    EXPECT_EQ(GetVector(0x09), KernelHandler(0x09));
    EXPECT_EQ(CurrentPsp(), foregroundPsp);
    EXPECT_EQ(K().popupActive, 0);
    EXPECT_EQ(K().timerNesting, 0);
    EXPECT_EQ(LastSwapOutcome(), SwapOutcome::Refused);
  }
  EXPECT_EQ(Told(kImageRefusedMessage), 1u) << pc.consoleError;
}

// How the image is changed behind the kernel's back.
enum class Change { ViewerByte, LastByte, CutShort, CutToNothing };

struct ChangeCase {
  const char* name;
  Change change;
  bool diskOnly;
};

const ChangeCase kChanges[] = {
    {"OneByteOfTheViewer", Change::ViewerByte, false},
    {"ItsLastByte", Change::LastByte, false},
    {"CutShort", Change::CutShort, true},
    {"CutToNothing", Change::CutToNothing, true},
};

class ChangedImage : public PopupFlow {
 protected:
  void Apply(Change change) {
    switch (change) {
      case Change::ViewerByte:
        FlipImageByte(kImageBlocksOffset + 16 * 16 + 7);
        break;
      case Change::LastByte:
        FlipImageByte(ImageBytes() - 1);
        break;
      case Change::CutShort:
        CutSwapFile(ImageBytes() - 1000);
        break;
      case Change::CutToNothing:
        CutSwapFile(0);
        break;
    }
  }
  const ChangeCase& Case() const { return kChanges[index]; }
  // Each change starts from a machine of its own.
  void Restart() {
    // The machine's own tear-down and set-up, not the flow's around them.
    KernelTest::TearDown();  // NOLINT(bugprone-parent-virtual-call)
    KernelTest::SetUp();     // NOLINT(bugprone-parent-virtual-call)
    MachineConfig config;
    config.emsKilobytes = 1024;
    Reset(config);
    flow = this;
    entries = 0;
    pc.consoleError.clear();
  }
  size_t index = 0;
};

class ChangedImageFlow : public ChangedImage {};

// Changed between pop-ups (the typed document path, say, made another
// user's file: the next Alt+P appended to it), the image is refused before
// the viewer runs from it; with the bytes put back, the viewer comes up again.
TEST_P(ChangedImageFlow, ChangedBetweenPopUpsIsRefusedAndTheForegroundGoesOn) {
  for (size_t c = 0; c < std::size(kChanges); ++c) {
    if (kChanges[c].diskOnly && GetParam() != Medium::Disk) continue;
    SCOPED_TRACE(kChanges[c].name);
    Restart();
    Install();
    const std::string whole = Image(0, ImageBytes() + (GetParam() == Medium::Disk ? 1 : 0));
    index = c;
    Apply(kChanges[c].change);
    PopUp();
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(LastSwapOutcome(), SwapOutcome::Refused);
    EXPECT_EQ(Told(kImageRefusedMessage), 1u) << pc.consoleError;
    EXPECT_TRUE(Holds(foreground, foregroundBytes, 0x22));
    EXPECT_EQ(GetVector(0x60), RegisterHandler(ForegroundHandler));
    EXPECT_EQ(CurrentPsp(), foregroundPsp);
    PutImage(0, whole);
    PopUp();
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(viewerBack);
    EXPECT_EQ(LastSwapOutcome(), SwapOutcome::Done);
    EXPECT_TRUE(Holds(foreground, foregroundBytes, 0x22));
  }
}

// Changed while the viewer is up, the image holds the interrupted program's
// memory: it is refused at the pop-down, the line says so, the program gets
// its memory back from the kernel's own copy, and the viewer (in memory
// again) goes to the image anew, so it still comes up after.
TEST_P(ChangedImageFlow, ChangedDuringAPopUpIsRefusedAndTheViewerStillComesUp) {
  for (size_t c = 0; c < std::size(kChanges); ++c) {
    if (kChanges[c].diskOnly && GetParam() != Medium::Disk) continue;
    SCOPED_TRACE(kChanges[c].name);
    Restart();
    Install();
    index = c;
    inside = [this] { Apply(Case().change); };
    PopUp();
    inside = nullptr;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(LastSwapOutcome(), SwapOutcome::Rewritten);
    EXPECT_EQ(Told(kImageRewrittenMessage), 1u) << pc.consoleError;
    EXPECT_TRUE(Holds(foreground, foregroundBytes, 0x22)) << "from the kernel's own copy";
    EXPECT_EQ(GetVector(0x60), RegisterHandler(ForegroundHandler));
    EXPECT_EQ(GetVector(0x09), KernelHandler(0x09));
    EXPECT_EQ(CurrentPsp(), foregroundPsp);
    EXPECT_EQ(K().popupActive, 0);
    PopUp();
    EXPECT_EQ(entries, 2);
    EXPECT_TRUE(viewerBack);
    EXPECT_EQ(LastSwapOutcome(), SwapOutcome::Done);
  }
}

INSTANTIATE_TEST_SUITE_P(Media, ChangedImageFlow, testing::Values(Medium::Disk, Medium::Ems), MediumName);

// The interrupted program's vector table changed in the image while the
// viewer is up: the kernel's own copy goes back live instead.
TEST_P(PopupFlow, AVectorTableChangedInTheImageIsNotTheOneThatComesBack) {
  Install();
  inside = [this] { FlipImageByte(kImageVectorsOffset + 0x60 * 4); };
  PopUp();
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(GetVector(0x60), RegisterHandler(ForegroundHandler));
  EXPECT_TRUE(Holds(foreground, foregroundBytes, 0x22));
}

// The image lost while the viewer is up, and nowhere to write it again:
// the pop-up is off from then on, the machine goes on. (Expanded memory
// keeps its pages while their map is saved: the kernel is given a handle
// that is none.)
TEST_P(PopupFlow, AMediumLostDuringAPopUpTurnsThePopUpOff) {
  Install();
  inside = [] {
    if (GetParam() == Medium::Disk) {
      BreakMedium(Medium::Disk);
    } else {
      K().handle = 0x7777;
    }
  };
  PopUp();
  inside = nullptr;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(LastSwapOutcome(), SwapOutcome::ViewerLost);
  EXPECT_EQ(Told(kViewerLostMessage), 1u) << pc.consoleError;
  EXPECT_TRUE(Holds(foreground, foregroundBytes, 0x22));
  EXPECT_EQ(GetVector(0x60), RegisterHandler(ForegroundHandler));
  EXPECT_EQ(CurrentPsp(), foregroundPsp);
  PopUp();
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(Told(kViewerLostMessage), 1u);
}

// The removal never deletes by the name in the image's header, which
// whoever could write the image could have set to any file of the user's.
TEST_P(PopupFlow, AHeaderNamingAnotherFileDeletesNothing) {
  if (GetParam() != Medium::Disk) GTEST_SKIP() << "only the swap file has a header with a name";
  Install();
  const std::string victim = TestDirectory() + "/victim.bashrc";
  PutText(victim, "keep me");
  PutImage(0, victim + std::string(1, '\0'));
  removeInside = true;
  PopUp();
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(McbOwner(uint16_t(viewerPsp - 1)), 0);  // removed
  EXPECT_EQ(FileText(victim), "keep me");
  std::remove(victim.c_str());
}

INSTANTIATE_TEST_SUITE_P(Media, PopupFlow, testing::Values(Medium::Disk, Medium::Ems), MediumName);

// Cases about the expanded memory page map, so they run with that medium alone.
class EmsPageMap : public PopupFlow {};

TEST_P(EmsPageMap, PopDownRestoresTheMapOnce) {
  Install();
  emsManager = GetVector(0x67);
  SetVector(0x67, RegisterHandler(CountingEms));
  // Zeroed after Install, whose own calls must not count.
  emsRestores = emsFrees = 0;
  removeInside = true;
  PopUp();
  // Removal and the normal finish both have reason to restore the map; it must happen once between
  // them.
  EXPECT_EQ(emsRestores, 1);
  EXPECT_EQ(emsFrees, 1);
}

TEST_P(EmsPageMap, PopDownWithoutRemovalRestoresTheMapAtTheFinish) {
  Install();
  emsManager = GetVector(0x67);
  SetVector(0x67, RegisterHandler(CountingEms));
  emsRestores = emsFrees = 0;
  PopUp();
  EXPECT_EQ(emsRestores, 1);
  // The pages still hold the viewer's image, so they must be kept.
  EXPECT_EQ(emsFrees, 0);
}

INSTANTIATE_TEST_SUITE_P(Ems, EmsPageMap, testing::Values(Medium::Ems), MediumName);

// ---- arming -----------------------------------------------------------------------------

using Arming = SwapMedia;

TEST_F(Arming, DiskFileIsMadeAtFullSizeWithItsNameInTheHeader) {
  ASSERT_EQ(SetUpDiskSwap(swapFile, kCtrlAltD), kPopupSuccess);
  std::optional<uint32_t> size = BuildBlockTable();
  ASSERT_TRUE(size);
  std::string file = SwapFileBytes();
  // The user's alone, and without a name from the start.
  struct stat named {};
  EXPECT_NE(::lstat(swapFile.c_str(), &named), 0);
  struct stat st {};
  const int fd = SwapFileDescriptor();
  ASSERT_EQ(::fstat(fd, &st), 0);
  ::close(fd);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(file.size(), *size + 1);
  EXPECT_EQ(file.substr(0, swapFile.size() + 1), swapFile + '\0');
  const SwapKernel& k = K();
  EXPECT_EQ(k.swapMode, kSwapDisk);
  EXPECT_EQ(k.requestId, kCtrlAltD);
  EXPECT_EQ(k.extraUnhook, 1);
  EXPECT_EQ(FarPtr(k.popupTarget), RegisterHandler(PopupDriver));
}

// A missing directory and a 300-character name both fail, and neither may leave a swap mode set.
TEST_F(Arming, DiskFileThatCannotBeMadeFailsAndLeavesNothing) {
  std::string missing = TestDirectory() + "/no_such_dir/x.$$$";
  EXPECT_EQ(SetUpDiskSwap(missing, kCtrlAltD), kPopupFailure);
  EXPECT_NE(LastError(), 0);
  EXPECT_EQ(K().swapMode, kSwapNone);
  EXPECT_EQ(SetUpDiskSwap(std::string(300, 'a'), kCtrlAltD), kPopupFailure);
  EXPECT_EQ(K().swapMode, kSwapNone);
}

FarPtr realDos;
// DOS whose writes all fail, as on a full or broken disk.
void DosFailingWrites(Registers& r) {
  if (r.ah() == 0x40) {
    r.ax = kErrWriteFault;
    r.flags |= kFlagCarry;
    return;
  }
  CallFar(realDos, r);
}

TEST_F(Arming, DiskFileThatCannotBeWrittenIsDeletedAgain) {
  realDos = GetVector(0x21);
  SetVector(0x21, RegisterHandler(DosFailingWrites));
  EXPECT_EQ(SetUpDiskSwap(swapFile, kCtrlAltD), kPopupFailure);
  SetVector(0x21, realDos);
  // The clean-up after the failed write makes further DOS calls, and these must not replace the
  // error that caused it.
  EXPECT_EQ(LastError(), kErrWriteFault);
  EXPECT_FALSE(DosFindFirst(swapFile));
  EXPECT_EQ(K().swapMode, kSwapNone);
}

// With the program's own block and its environment, 14 more make 16, one above the 15 the table
// holds. Both media need the table, so both fail with the same error.
TEST_F(Arming, TooManyBlocksArmsNeitherMedium) {
  for (int i = 0; i < 14; ++i) Allocate(2);
  EXPECT_EQ(SetUpDiskSwap(swapFile, kCtrlAltD), kPopupFailure);
  EXPECT_EQ(LastError(), kErrTooManyBlocks);
  EXPECT_FALSE(DosFindFirst(swapFile));
  EXPECT_EQ(SetUpEmsSwap(kCtrlAltD), kPopupFailure);
  EXPECT_EQ(LastError(), kErrTooManyBlocks);
}

// Function 0x42 returns the number of unallocated pages in BX.
uint16_t FreeEmsPages() {
  Registers q;
  q.ax = 0x4200;
  return Ems(q).bx;
}

TEST_F(Arming, EmsTakesThePagesTheImageNeeds) {
  uint16_t before = FreeEmsPages();
  ASSERT_EQ(SetUpEmsSwap(kCtrlAltD), kPopupSuccess);
  std::optional<uint32_t> size = BuildBlockTable();
  // Rounded up to whole pages of 16384 bytes: an image of 20000 bytes would take 2.
  EXPECT_EQ(before - FreeEmsPages(), (*size + 16383) / 16384);
  EXPECT_EQ(K().emsFrame, 0xD000);
  EXPECT_EQ(K().swapMode, kSwapEms);
}

TEST_F(Arming, NoOrTooLittleExpandedMemory) {
  Reset(MachineConfig{});
  EXPECT_EQ(SetUpEmsSwap(kCtrlAltD), kPopupFailure);
  EXPECT_EQ(LastError(), kErrNoEms);
  MachineConfig small;
  // Two pages of 16 KB, so a manager is present but the image does not fit. That has its own
  // error, and no page may stay allocated.
  small.emsKilobytes = 32;
  Reset(small);
  uint16_t before = FreeEmsPages();
  EXPECT_EQ(SetUpEmsSwap(kCtrlAltD), kPopupFailure);
  EXPECT_EQ(LastError(), kErrEmsPages);
  EXPECT_EQ(FreeEmsPages(), before);
  EXPECT_EQ(K().swapMode, kSwapNone);
}

TEST_F(Arming, DisarmingGivesTheMediumBack) {
  uint16_t before = FreeEmsPages();
  ASSERT_EQ(SetUpEmsSwap(kCtrlAltD), kPopupSuccess);
  EXPECT_EQ(DisarmSwap(), kPopupSuccess);
  EXPECT_EQ(FreeEmsPages(), before);
  const size_t descriptors = HostDescriptors();
  ASSERT_EQ(SetUpDiskSwap(swapFile, kCtrlAltD), kPopupSuccess);
  EXPECT_EQ(HostDescriptors(), descriptors + 1);
  EXPECT_EQ(DisarmSwap(), kPopupSuccess);
  EXPECT_EQ(HostDescriptors(), descriptors);
  EXPECT_FALSE(DosFindFirst(swapFile));
  EXPECT_EQ(K().swapMode, kSwapNone);
}

std::vector<int> critErrAtProcessCalls;
// Notes the critical error flag at the moment DOS is asked to set or get the current process,
// functions 0x50 and 0x51.
void DosWatchingProcessCalls(Registers& r) {
  if (r.ah() == 0x50 || r.ah() == 0x51) critErrAtProcessCalls.push_back(ReadByte(kDosSeg, kDosCritErrFlag));
  CallFar(realDos, r);
}

// Early DOS runs these calls on the stack its console functions use, which a pop-up from the idle
// interrupt would overwrite. With the critical error flag raised, DOS takes another stack.
TEST_F(Arming, BeforeDos3TheProcessCallsRunWithTheCriticalErrorFlagRaised) {
  ASSERT_EQ(SetUpDiskSwap(swapFile, kCtrlAltD), kPopupSuccess);
  ASSERT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupSuccess);
  SwapKernel& k = K();
  for (bool oldDos : {false, true}) {
    ArmDiskRoutines(k, oldDos);
    realDos = GetVector(0x21);
    SetVector(0x21, RegisterHandler(DosWatchingProcessCalls));
    critErrAtProcessCalls.clear();
    EXPECT_TRUE(CallRoutine(k, OwnKernelSeg(), kRoutinePrepare));
    EXPECT_TRUE(CallRoutine(k, OwnKernelSeg(), kRoutineFinish));
    // Must be undone before the next round, which would otherwise save this watcher as realDos and
    // make it call itself without end.
    SetVector(0x21, realDos);
    // Prepare and finish make three process calls between them.
    EXPECT_EQ(critErrAtProcessCalls, std::vector<int>(3, oldDos ? 1 : 0)) << oldDos;
    EXPECT_EQ(ReadByte(kDosSeg, kDosCritErrFlag), 0);
  }
}

// ---- hooking ---------------------------------------------------------------------------

std::vector<uint8_t> vectorsSet;
FarPtr dos;
// Notes each vector set through function 0x25, in order. It keeps seeing them after 0x21 itself is
// hooked, because the kernel passes DOS calls on to it.
void RecordingDos(Registers& r) {
  if (r.ah() == 0x25) vectorsSet.push_back(r.al());
  CallFar(dos, r);
}

class Hooking : public SwapMedia {};

TEST_F(Hooking, HooksInOrderWithTheKeyboardLast) {
  dos = GetVector(0x21);
  SetVector(0x21, RegisterHandler(RecordingDos));
  vectorsSet.clear();
  ASSERT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupSuccess);
  EXPECT_EQ(vectorsSet,
            (std::vector<uint8_t>{0x08, 0x10, 0x13, 0x14, 0x16, 0x17, 0x21, 0x25, 0x26, 0x28, 0x09}));
  EXPECT_EQ(FarPtr(K().previous[HookedSlot(0x21)]), RegisterHandler(RecordingDos));
  EXPECT_NE(GetVector(kRequestInterrupt), KernelHandler(kRequestInterrupt));
  EXPECT_EQ(K().hotKeyScan, 0x20);
  EXPECT_EQ(K().hotKeyFlags, 0x0C);
  EXPECT_EQ(K().dosFlagsSegment, kDosSeg);
  EXPECT_EQ(K().inDosOffset, kDosInDosFlag);
  EXPECT_EQ(K().critErrOffset, kDosCritErrFlag);
  EXPECT_EQ(LastError(), 0);
}

// With a medium armed, the request interrupt follows even the keyboard.
TEST_F(Hooking, SwapModesHookTheRequestInterruptToo) {
  ASSERT_EQ(SetUpDiskSwap(swapFile, kCtrlAltD), kPopupSuccess);
  dos = GetVector(0x21);
  SetVector(0x21, RegisterHandler(RecordingDos));
  vectorsSet.clear();
  ASSERT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupSuccess);
  EXPECT_EQ(vectorsSet.back(), kRequestInterrupt);
  EXPECT_EQ(GetVector(kRequestInterrupt), KernelHandler(kRequestInterrupt));
}

TEST_F(Hooking, SecondHookIsRefused) {
  ASSERT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupSuccess);
  EXPECT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupFailure);
  EXPECT_EQ(LastError(), kErrAlreadyHooked);
}

// A resident copy of the same viewer: a program block that owns itself,
// with the identification in its kernel and its data segment after it.
uint16_t PlantCopy(std::string_view ident, bool owned) {
  uint16_t psp = Allocate(0x100);
  WriteWord(uint16_t(psp - 1), 1, owned ? psp : 0);
  uint8_t* slot = MemPtr(uint16_t(psp - 1), 0) + kIdentFromMcb;
  std::memcpy(slot, ident.data(), 16);
  slot[0] = uint8_t(~slot[0]);
  slot[1] = uint8_t(~slot[1]);
  WriteWord(uint16_t(psp + 0xDA), 0, psp);
  slot[16] = uint8_t(psp + 0xDA);
  slot[17] = uint8_t((psp + 0xDA) >> 8);
  return uint16_t(psp + 0xDA);
}

TEST_F(Hooking, ACopyResidentIsFoundAndRefusesTheHook) {
  uint16_t data = PlantCopy(kIdent, true);
  EXPECT_EQ(FindResidentCopy(kIdent), data);
  EXPECT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupFailure);
  EXPECT_EQ(LastError(), kErrAlreadyResident);
  // The refusal has to come before any vector is changed.
  EXPECT_NE(GetVector(0x09), KernelHandler(0x09));
}

TEST_F(Hooking, AnotherViewerResidentRefusesTheHook) {
  HookByHand(0x0C2F);  // a kernel of another document on the vectors
  // Resets the record while the vectors still point into the kernel, so it looks like someone
  // else's. No identification matches; the hooked vectors must give it away.
  InitSwapKernel();
  EXPECT_EQ(HookForPopup(kCtrlAltD, kIdent), kPopupFailure);
  EXPECT_EQ(LastError(), kErrAlreadyResident);
}

// Three near misses: the right text in a freed block, a text differing in its fourth character,
// and the right text in the program's own kernel. The last line shows that the search does find a
// proper copy.
TEST_F(Hooking, RecognitionSkipsFreedBlocksOwnCopyAndOtherViewers) {
  PlantCopy(kIdent, false);
  std::string other = kIdent;
  other[3] = 'X';
  PlantCopy(other, true);
  std::memcpy(K().identSlot, kIdent.data(), 16);
  K().identSlot[0] = uint8_t(~K().identSlot[0]);
  K().identSlot[1] = uint8_t(~K().identSlot[1]);
  EXPECT_EQ(FindResidentCopy(kIdent), 0);
  EXPECT_NE(FindResidentCopy(other), 0);
}

struct CritErrCase {
  const char* name;
  uint8_t major, minor;
  bool planted;
  uint16_t expected;
};

class CritErrFlag : public KernelTest, public testing::WithParamInterface<CritErrCase> {};

// From 3.10 on the flag is the byte before InDOS, 0x0321 - 1 = 0x0320, and planted code makes no
// difference. Older versions need the search, which gives 0x1234 from the planted code, or 0 when
// there is none.
TEST_P(CritErrFlag, FoundByVersionOrByTheCodeBeforeInt28) {
  const CritErrCase& c = GetParam();
  constexpr uint16_t kSeg = 0x7000;
  std::memset(MemPtr(kSeg, 0), 0x90, 0x400);
  if (c.planted) {
    const uint8_t code[] = {0x80, 0x3E, 0x34, 0x12, 0x00, 0x75, 0x02, 0xCD, 0x28};
    std::memcpy(MemPtr(kSeg, 0x200), code, sizeof code);
  }
  EXPECT_EQ(FindCriticalErrorFlag(FarPtr{kSeg, 0x0321}, c.major, c.minor), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, CritErrFlag,
                         testing::Values(CritErrCase{"Dos5", 5, 0, true, 0x0320},
                                         CritErrCase{"Dos310", 3, 10, false, 0x0320},
                                         CritErrCase{"Dos30Planted", 3, 0, true, 0x1234},
                                         CritErrCase{"Dos2Planted", 2, 11, true, 0x1234},
                                         CritErrCase{"Dos2Nothing", 2, 11, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- pop-ups over programs waiting for keys -------------------------------------------------

class Waiting : public KernelTest {};

// A program waiting for a key sits inside interrupt 0x16. If that wait counted as a busy BIOS, the
// ticks would use up the window, so a pop-up at the very next tick shows that it does not.
TEST_F(Waiting, HotKeyWhileWaitingInTheBiosIsServedAtTheNextTick) {
  HookByHand(0x0C20);
  uint64_t tickOfPopup = 0;
  insidePopup = [&] { tickOfPopup = pc.ticks; };
  // All input is lined up before the call, which returns only once a key arrives.
  pc.Press(KeyEvent{0x20, 0, 0x20, kShiftCtrl | kShiftAlt});
  pc.WaitTicksThen(5);
  pc.Type("x");
  uint64_t pressedAt = pc.ticks;
  Registers r;
  r.ax = 0x0000;
  CallInterrupt(0x16, r);
  // The program receives the later key and never sees the hot key.
  EXPECT_EQ(r.al(), 'x');
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(tickOfPopup, pressedAt + 1);
  EXPECT_EQ(K().biosBusy, 0);
}

TEST_F(Waiting, HotKeyAtTheDosPromptIsServedByTheIdleInterrupt) {
  HookByHand(0x0C20);
  // The kernel has to read DOS's real flags here, since the call below raises InDOS by itself.
  K().dosFlagsSegment = kDosSeg;
  K().inDosOffset = kDosInDosFlag;
  K().critErrOffset = kDosCritErrFlag;
  int nestingInside = -1, inDosInside = -1;
  insidePopup = [&] {
    nestingInside = K().timerNesting;
    inDosInside = ReadByte(kDosSeg, kDosInDosFlag);
  };
  pc.Press(KeyEvent{0x20, 0, 0x20, kShiftCtrl | kShiftAlt});
  pc.WaitTicksThen(3);
  pc.Type("y");
  EXPECT_EQ(Dos(0x0100).al(), 'y');
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(nestingInside, 0);  // not the timer's
  // DOS was inside its own call, so the timer had to decline.
  EXPECT_EQ(inDosInside, 1);
}

}  // namespace
}  // namespace docview
