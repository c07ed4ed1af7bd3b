// Pop-up mode: the hot keys, the resident swap kernel with its interrupt
// handlers, installing and removing the resident copy, and the entry into
// and exit from a pop-up.
//
// Sections: hot keys (hot_key.cpp), the viewer's guards (guards.cpp), the
// environment lookup (environment.cpp), the pop-up paste (paste_temp.cpp),
// the popup record (popup_data.cpp), then the kernel's, the install's and
// the entry's sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "machine/memory_map.h"
#include "machine/pc.h"
#include "viewer/view_state.h"

namespace docview {

// ---- hot keys (hot_key.cpp) ---------------------------------------------------
// Shift keys that must be held in the high byte (as in 0040:0017: 1 right
// shift, 2 left shift, 4 Ctrl, 8 Alt), the key's make code in the low byte;
// 0 = no hot key.
using HotKey = uint16_t;

constexpr int kPresetCount = 4;
// Chosen by the numbers 1..4: Ctrl+Alt+D, Ctrl+Alt+V, Ctrl+Alt+Tab, Ctrl+Alt+Backspace.
constexpr HotKey kPresetHotKeys[kPresetCount] = {0x0C20, 0x0C2F, 0x0C0F, 0x0C0E};

// The key names by make code 1..83, kept compactly: every name back to back
// in `names`, and per code three hexadecimal digits in `codes`: the 1-based
// start in `names` (two digits) and the length (one); 000 = no name.
struct KeyNameTable {
  std::string_view names;
  std::string_view codes;
};
constexpr int kLastScanCode = 83;
const KeyNameTable& KeyNames();
// The name of make code `scanCode`; empty when it has none.
std::string_view KeyName(int scanCode);

// "Ctrl+", "Alt+", "LeftShift+", "RightShift+" as held, then the key's name;
// empty for a value that is no valid hot key.
std::string HotKeyName(HotKey hotKey);
inline bool IsValidHotKey(HotKey hotKey) { return !HotKeyName(hotKey).empty(); }
// For a valid hot key that no terminal can send (it needs the right Shift
// key, which terminals report as Shift, or a key they send nothing for),
// the line that says so; else empty.
std::string UntypableHotKeyNote(HotKey hotKey);

// The exit code of a run that was given an invalid hot key.
constexpr int kInvalidHotKeyExitCode = 0;
// Reads the hot key written at `position` of the (upper-cased) command tail:
// a preset's number 1..4 or the value itself, and stores it in
// `startupHotKey`. True when it is valid; otherwise it beeps, writes message
// 35 as a console line and returns false: the caller ends the run with
// kInvalidHotKeyExitCode.
bool ParseHotKeyOption(std::string_view commandTail, size_t position, HotKey& startupHotKey);

// The hot-key choice before an install from the opening menu: the menu-style
// box with the four presets; "1".."4" or F1..F4 return that preset, Esc
// returns 0, other keys are ignored. The screen is the caller's to redraw.
HotKey HotKeyChooser();

// ---- the viewer's guards (guards.cpp) -----------------------------------------
// While the viewer runs, Ctrl+C and Ctrl-Break never reach the BIOS or DOS
// (BreakGuard: interrupts 9 and 1Bh), and DOS critical errors come back as
// the last-error code 71 instead of DOS's question (CriticalErrorGuard:
// interrupt 24h). Installing an installed guard or removing a removed one
// does nothing; removing puts back the vectors found at installation.
void InstallBreakGuard();
void RemoveBreakGuard();
void InstallCriticalErrorGuard();
void RemoveCriticalErrorGuard();
// Both, in the order the run set-up installs them and the exit removes them.
void InstallViewerGuards();
void RemoveViewerGuards();
// Takes the key on port 60h for good: the keyboard acknowledge at port 61h
// and the end of interrupt at port 20h, so it reaches no one else.
void AcknowledgeKey();

// ---- the environment (environment.cpp) ----------------------------------------
// The value of the first entry "name=value" of the viewer's own environment
// block whose name is exactly `name`; empty when there is none or when the
// block does not belong to the viewer's process.
std::string EnvironmentValue(std::string_view name);

// ---- the pop-up paste (paste_temp.cpp) -----------------------------------------
// The companion program's interrupt and what it is called with.
constexpr uint8_t kCompanionInterrupt = 0x8A;
constexpr uint16_t kCompanionSignal = 67;  // BX, the letter C
// Alt+U: in the resident pop-up, with the companion's vector set, asks for a
// line count, appends the lines to the paste file in the TEMP directory and
// signals the companion; true then, and the key's row leaves the pop-up
// through the exit sequence (ExitPopup in a pop-up). Otherwise a beep and
// false.
bool PasteToTemp();
// The pop-up's rows of the viewer's key table (Alt+U).
std::span<const KeyBinding> PopupKeyBindings();

// ---- the popup record (popup_data.cpp) ------------------------------------------
// The viewer-side pop-up state, in the program's memory so that it is
// swapped with the rest of the viewer.
struct GuardState {
  int16_t breakInstalled;
  int16_t criticalInstalled;
  FarPtr previousKeyboard;  // interrupt 9 before the break guard
  FarPtr previousBreak;     // interrupt 1Bh before it
  FarPtr previousCritical;  // interrupt 24h before the critical-error guard
};

// What PopupEntry found and PopDown puts back (popup_entry.cpp).
struct PopupEntryState {
  int16_t residentMark;   // set by GoResident: before it, PopupEntry refuses
  int16_t stackSwitched;  // an activation runs on the own stack
  uint16_t savedPsp;      // the interrupted program's process,
  FarPtr savedDta;        // its disk transfer address
  uint16_t savedDataSeg;  // and its data segment
  uint16_t requestCode;   // of the activation running: 0 hot key, 1 removal
};

struct PopupData {
  GuardState guards;
  PopupEntryState entry;
};

PopupData& Popup();

// ---- swap kernel and its interrupt handlers ----------------------------------

// A 16-bit field of a record in the memory image, stored little-endian
// byte by byte whatever the host is, with no alignment of its own.
struct Le16 {
  uint8_t b[2];
  operator uint16_t() const { return uint16_t(b[0] | (b[1] << 8)); }
  Le16& operator=(uint16_t v) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    return *this;
  }
};

// A far address in an image record: offset word, then segment word.
struct LeFar {
  Le16 off, seg;
  operator FarPtr() const { return FarPtr{seg, off}; }
  LeFar& operator=(FarPtr p) {
    off = p.off;
    seg = p.seg;
    return *this;
  }
};

// One memory block to swap: its first paragraph and its length.
struct BlockEntry {
  Le16 segment;
  Le16 paragraphs;
};

constexpr int kBlockTableEntries = 16;
constexpr uint16_t kBlockTableEnd = 0xFFFF;  // a segment that ends the table
constexpr uint16_t kNotHooked = 0xFFFF;      // offset of a previous vector never saved

// SwapMode values (the kernel's swapMode byte).
constexpr uint8_t kSwapNone = 0;
constexpr uint8_t kSwapDisk = 1;
constexpr uint8_t kSwapEms = 2;

// The interrupts the kernel hooks, in the order of its previous-vector
// slots; HookedSlot gives an interrupt's slot (or -1).
constexpr uint8_t kRequestInterrupt = 0xAA;
constexpr uint8_t kHookedInterrupts[] = {
    kTimerInterrupt,        kKeyboardInterrupt,        kVideoInterrupt,   kDiskInterrupt,
    kSerialInterrupt,       kKeyboardServiceInterrupt, kPrinterInterrupt, kDosInterrupt,
    kAbsoluteReadInterrupt, kAbsoluteWriteInterrupt,   kDosIdleInterrupt, kRequestInterrupt};
constexpr int kHookedCount = int(sizeof kHookedInterrupts);
int HookedSlot(uint8_t interrupt);

// Slots of the routine table; each routine is a handler at a far address
// called with ES = the kernel's segment and reporting failure by carry:
// seek CX:DX with AL = 0 from the start or 1 from here (a negative CX:DX
// steps back), write and read CX bytes at DS:DX; prepare, finish,
// release and exchange take nothing else.
enum RoutineSlot : int {
  kRoutineSeek,
  kRoutineWrite,
  kRoutineRead,
  kRoutinePrepare,
  kRoutineFinish,
  kRoutineRelease,
  kRoutineExchange,
  kRoutineCount
};

constexpr uint16_t kChunkParagraphs = 64;           // 1,024 bytes an exchange step
constexpr uint16_t kInstallPieceParagraphs = 4095;  // 65,520 bytes an install write
constexpr uint32_t kImageHeaderBytes = 256;         // SwapImage: header ...
constexpr uint32_t kImageVectorsOffset = 256;       // ... the interrupted program's vectors ...
constexpr uint32_t kImageBlocksOffset = 1280;       // ... then the blocks
constexpr uint32_t kEmsPageBytes = 16384;

// The resident part of the viewer, directly after its PSP (segment PSP +
// 10h). The handlers themselves run as host functions at registered far
// addresses; the room their code takes on a PC is kept (handlerCode,
// setupCode) so that every field lies where it does there: recognition of
// a copy depends on the IdentSlot being 2,960 bytes in.
struct SwapKernel {
  Le16 savedForegroundPsp;
  Le16 emsFrame;
  Le16 emsPage;
  Le16 emsOffset;  // 0..16384
  Le16 residentPsp;
  BlockEntry blockTable[kBlockTableEntries];
  Le16 inDosOffset, critErrOffset, dosFlagsSegment;
  uint8_t hotKeyScan, hotKeyFlags;
  Le16 flagsSave25, flagsSave26;
  Le16 requestTicks;
  Le16 requestCode;
  uint8_t swapMode;
  uint8_t removalPending;
  uint8_t popupActive;
  uint8_t timerNesting;
  uint8_t biosBusy;
  LeFar popupTarget;
  LeFar previous[kHookedCount];
  Le16 chunkParagraphs;
  uint8_t buffer[1024];
  Le16 remainingParagraphs, currentSegment;
  Le16 handle;
  Le16 requestId;
  LeFar routines[kRoutineCount];
  // In the code: the operand of the driver's far call into the viewer
  // (PopupEntry), and whether SwapOutAtInstall has captured the image, so
  // that the driver serves nothing before.
  LeFar driverEntry;
  uint8_t imageReady;
  uint8_t handlerCode[1486];
  uint8_t stack[256];
  Le16 savedSp, savedSs;
  uint8_t identSlot[16];
  Le16 dataSegment;
  Le16 extraUnhook;
  uint8_t setupCode[252];
};

// kPspParagraphs and the kernel's place come from the memory map.
constexpr uint16_t kKernelParagraphs = kSwapKernelParagraphs;  // 3,232 bytes
constexpr uint16_t kResidentParagraphs = kDataSegFromPsp;
constexpr uint32_t kResidentBytes = uint32_t(kResidentParagraphs) * 16;  // 3,488
// Where a copy's IdentSlot lies, counted from its block's control block.
constexpr uint32_t kIdentFromMcb = 16 + 256 + 2960;

static_assert(sizeof(SwapKernel) == 3232);
static_assert(sizeof(SwapKernel) == kKernelParagraphs * 16u);
static_assert(offsetof(SwapKernel, blockTable) == 10);
static_assert(offsetof(SwapKernel, requestTicks) == 86);
static_assert(offsetof(SwapKernel, popupTarget) == 95);
static_assert(offsetof(SwapKernel, buffer) == 149);
static_assert(offsetof(SwapKernel, routines) == 1181);
static_assert(offsetof(SwapKernel, stack) == 2700);
static_assert(offsetof(SwapKernel, identSlot) == 2960);
static_assert(kResidentBytes == 3488);
static_assert(kIdentFromMcb == 3232);

// The kernel of a copy: at a segment, after a PSP, or through a data
// segment's program header (word 0 own PSP, word 2 own kernel segment).
SwapKernel& KernelAt(uint16_t kernelSeg);
SwapKernel& KernelOfPsp(uint16_t psp);
SwapKernel& KernelOfData(uint16_t dataSeg);
uint16_t PspOfData(uint16_t dataSeg);
uint16_t KernelSegOfData(uint16_t dataSeg);
// This copy's kernel and its segment.
SwapKernel& OwnKernel();
uint16_t OwnKernelSeg();
// Gives this copy's kernel the contents it starts with (no table entries,
// nothing hooked, no request) and writes the program header.
void InitSwapKernel();
// The kernel whose handlers are on the vectors: on a PC the handlers' code
// segment. Set by the set-up and hook operations.
uint16_t ResidentKernelSeg();
void SetResidentKernelSeg(uint16_t kernelSeg);
// The far address of the kernel's handler for a hooked interrupt.
FarPtr KernelHandler(uint8_t interrupt);

// Pop-up operations answer this for success and 0 for failure.
constexpr int16_t kPopupSuccess = -1;
constexpr int16_t kPopupFailure = 0;

// Error numbers the set-up operations record.
constexpr int kErrShortWrite = 61;
constexpr int kErrNoEms = 73;
constexpr int kErrEmsPages = 7;
constexpr int kErrEmsFrame = 255;
constexpr int kErrTooManyBlocks = 8;
constexpr int kErrAlreadyResident = 111;
constexpr int kErrAlreadyHooked = 112;

// Fills the own kernel's BlockTable from the memory chain and returns the
// SwapImage size in bytes; nothing (the table left empty) when the process
// owns more than 15 blocks, which the table cannot hold.
std::optional<uint32_t> BuildBlockTable();
// Writes the viewer's blocks to the armed medium, frees all but the
// program's own and captures the vector table; the paragraphs to keep.
std::optional<uint16_t> SwapOutAtInstall();
// Trades the BlockTable's memory with the image through the routine table.
bool ExchangeBlocks(SwapKernel& k, uint16_t kernelSeg);
// What the kernel expects the image to hold, as it wrote it last (the
// install's swap-out seals it; the driver keeps it).
void SealImage(uint64_t blocksDigest);
// The popupTarget of the swap modes.
void PopupDriver(Registers& r);
// Puts back every hooked vector in the table at `table` (the live one at
// 0000:0000 or the kernel's buffer) when all still hold this kernel's
// handlers; nothing is written otherwise. `mark` forgets the saved vectors.
bool UnhookAll(SwapKernel& k, FarPtr table, bool mark);
// Swaps the live vector table with the kernel's buffer.
void ExchangeVectors(SwapKernel& k);

// The image the kernel reads back is checked against what it last wrote
// there, as the program's own memory (never the image) keeps it: its length
// (every piece read whole), and the viewer's keyed digest at a pop-up, the
// copy of the interrupted program's memory at the pop-down. An image that fails the check,
// or a medium that fails, is never used: what the exchange had traded is
// traded back, and the machine goes on (the user's shell is never ended).
// The line for each outcome is written on the console once (again only
// after a pop-up that went through).
// Bringing the viewer in: the pop-up does not come up; the next hot key
// tries again.
constexpr std::string_view kImageRefusedMessage =
    "Pop-up refused: its swap image was changed or cannot be read. The shell goes on.";
// Taking it out: the interrupted program gets its memory and vectors back
// from the kernel's own copies, and the viewer, in memory again, is
// written to the image anew.
constexpr std::string_view kImageRewrittenMessage =
    "Pop-up swap: its swap image was changed or could not be read while the viewer was up; "
    "it has been written again. The shell goes on.";
// When not even that worked (the interrupted program still gets its memory
// back): the pop-up is off from then on.
constexpr std::string_view kViewerLostMessage =
    "Pop-up swap failed: the swap medium does not work; the pop-up is off. The shell goes on.";
// Whether the last pop-up's image was refused, written anew, or the medium
// lost (the tests and the fuzz target look).
enum class SwapOutcome { Done, Refused, Rewritten, ViewerLost };
SwapOutcome LastSwapOutcome();

// Arming a swap medium (install): -1, or 0 with the error recorded and
// whatever it had acquired released again.
int16_t SetUpEmsSwap(uint16_t hotKey);
// The swap file is made for this user alone, its name removed at once (it
// lives as long as its handle); a file already at the name is used only
// when this user's killed host left it. `refusal` (when given) gets why the
// name was not used ("belongs to another user", "cannot be made: ..."), ""
// when the file was made but could not be written.
int16_t SetUpDiskSwap(std::string_view swapFileName, uint16_t hotKey, std::string* refusal = nullptr);
// Gives the armed medium back (the pages, or the file closed: it has no name)
// and leaves the kernel without swapping: for an install that cannot go
// on. Unhook first (UnhookAll), while the request interrupt still counts.
int16_t DisarmSwap();
// Where pop-ups enter the viewer (its PopupEntry): the popupTarget without
// swapping, what the driver calls with swapping.
void SetPopupEntry(FarPtr entry);
// Whether a kernel's handlers are on any vector (a viewer is resident,
// this one or another: only one can be, the handlers being one for all).
bool KernelHandlersHooked();
// Hooks the interrupts for pop-ups: -1, or 0 with error 111 (a copy with
// this identification is resident) or 112 (this run has hooked already).
int16_t HookForPopup(uint16_t hotKey, std::string_view identBuffer);
// The data segment of another resident copy whose IdentSlot matches.
uint16_t FindResidentCopy(std::string_view text);
// DOS's critical-error flag next to the InDOS flag (by version, or by
// the search of older DOS versions' code).
uint16_t FindCriticalErrorFlag(FarPtr inDos, uint8_t dosMajor, uint8_t dosMinor);

// What the timer does with a tick, from the request and the machine's
// state (the decision of the timer handler).
enum class TickAction : uint8_t { PassOn, Drop, CountDown, Serve };
struct TickState {
  uint16_t requestTicks = 0;
  bool popupActive = false;
  bool biosBusy = false;
  bool critErr = false;
  bool inDos = false;
};
TickAction DecideTick(const TickState& s);

// The handlers (exposed for the tests; the vectors reach them by address).
void HotKeyInterrupt(Registers& r);          // 9
void TimerTick(Registers& r);                // 8
void DosIdleInterrupt(Registers& r);         // 28h
void RequestInterruptHandler(Registers& r);  // 0AAh

// ---- install, detect and remove (install.cpp) -------------------------------------
// The exit code of an install that could not swap the viewer out.
constexpr uint8_t kExitCannotSwap = 255;
// The swap file's name for the viewer file at `programPath`.
std::string SwapFileName(std::string_view programPath);
// The install's third line when the swap file's name could not be used
// ("Swap file not used: NAME belongs to another user."): it installs
// without swapping then.
std::string SwapFileRefusedLine(std::string_view swapFile, std::string_view reason);
// The install sequence: swapping chosen (EMS, a disk file, or none with
// `noSwap` or when neither can be armed), the settings saved, the screen
// put back, the two result lines on the console, the interrupts hooked, and
// the program resident. Returns (false) only when a copy with the same
// identification, or any viewer, is resident already, before anything has
// changed.
bool InstallPopup(HotKey hotKey, bool noSwap, std::string_view ident);
// Fills the IdentSlot, marks the program resident, swaps it out when a
// medium is armed, arms the hot key and ends through DOS function 31h; a
// swap-out that fails takes the hooks and the medium off again and ends
// with kExitCannotSwap.
[[noreturn]] void GoResident(std::string_view ident, HotKey hotKey);
// The process ends with the copy resident (no program runs over which it
// could pop up): its swap medium is released, so that no swap file is left.
void ReleaseResidentCopy();
// "/R:": what became of the resident copy.
enum class RemovalResult : uint8_t {
  NotInstalled,  // no copy found: message 38
  Requested,     // a swapping copy was asked through its request interrupt
  Uninstalled,   // removed at once: message 36
  Failed,        // a vector of it was taken over: message 37
};
RemovalResult RemoveResidentCopy(HotKey hotKey, std::string_view ident);
// Removes the copy with data segment `copy` (0 = this one): at once, or
// marked for the end of this pop-up when this is the swapped-in copy.
int16_t Deinstall(uint16_t copy);
// Frees every block the copy's process owns.
int16_t FreeCopyMemory(uint16_t copy);

// ---- pop-up entry and exit (popup_entry.cpp) -----------------------------------------
// The start-up's run set-up, which every hot-key activation runs.
void SetPopupRunSetUp(void (*runSetUp)());
// From now on PopupEntry serves pop-ups (GoResident).
void MarkResident();
// The far-call target of the kernel's handlers (directly without swapping,
// through the PopupDriver with it): enables interrupts, switches to the
// copy's data segment, process and own stack, and runs the activation; it
// returns when the activation pops down. Before MarkResident it returns at
// once.
void PopupEntry(Registers& r);
// The request code of the activation running.
uint16_t ReadRequestCode();
// Puts back the interrupted program's DTA, process and data segment and
// leaves the activation for good. Outside an activation it does nothing.
void PopDown();
// Saves the settings, puts the screen back and pops down.
void ExitPopup();

}  // namespace docview
