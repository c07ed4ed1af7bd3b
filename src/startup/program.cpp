// The program's main line: the program start with its command-line options,
// the run set-up, and the ways out.
//
// Every way out throws ProgramEnd, which ProgramMain catches; the menu and
// the viewer hand control back and forth by returning to each other, so the
// call depth stays bounded however often the user goes between them. In the
// resident pop-up the ways out pop down instead (PopDown never returns), and
// going resident or ending through DOS throws DosProcessEnd.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "container/doc_trailer.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/memory_map.h"
#include "navigation/navigation.h"
#include "output/output.h"
#include "popup/popup.h"
#include "shell/host_channel.h"
#include "startup/run_state.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

// Our identification text; programPath is written over its start.
constexpr char kIdentText[] = "docview 1.0 self-displaying document viewer";
static_assert(sizeof kIdentText - 1 <= kIdentLength);

// A document that cannot be opened is a failed run, also for the shell.
constexpr int kExitOpenFailed = 1;
constexpr int kExitNoSecondResident = 1;
// Inside the shell of a host whose machine has another document resident.
// The host's machine runs one swap kernel, the resident copy's, whose
// handlers hold the vectors and whose record holds its hot key and swap
// image: a second copy there would need a kernel of its own chained
// behind the first, which that machine does not have.
constexpr std::string_view kNoSecondResidentLine =
    "Another document is resident in this shell: this one cannot be resident too.";

void CopyText(char* out, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void BuildIdentBuffer() {
  RunState& run = Run();
  std::memset(run.identBuffer, ' ', kIdentLength);
  std::memcpy(run.identBuffer, kIdentText, sizeof kIdentText - 1);
  run.identBuffer[kIdentLength] = '\0';
}

void WritePathOverIdent(std::string_view path) {
  std::memcpy(Run().identBuffer, path.data(), std::min<size_t>(path.size(), kIdentLength));
}

// The DOS command tail: the arguments joined by single blanks, upper-cased.
void SetCommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  for (char& c : tail)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  CopyText(Run().commandTail, sizeof Run().commandTail, tail);
}

// Where the text after `option` starts in the command tail, or npos.
size_t FindOption(std::string_view option) {
  std::string_view tail(Run().commandTail);
  size_t at = tail.find(option);
  return at == std::string_view::npos ? at : at + option.size();
}

int HexDigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;  // the tail is upper-cased
  return -1;
}

// The number after an option, read as TextValue reads it (decimal, or hex
// after "&H") but without wrapping: a number too large for 31 bits counts as
// the largest, so that it stays beyond the end instead of coming round to a
// small one or a negative one.
int32_t OptionNumber(size_t valueAt) {
  constexpr int64_t kLargest = INT32_MAX;
  std::string_view text = std::string_view(Run().commandTail).substr(valueAt);
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  int64_t value = 0;
  if (text[i] == '&') {
    for (i += 2; i < text.size() && HexDigitOf(text[i]) >= 0; ++i)
      value = std::min(value * 16 + HexDigitOf(text[i]), kLargest);
    return int32_t(value);
  }
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(value * 10 + (text[i] - '0'), kLargest);
  return int32_t(negative ? -value : value);
}

void ReadStartingLine() {
  ViewState& v = View();
  size_t page = FindOption("/PAGE:");
  if (page != std::string_view::npos) {
    int32_t n = OptionNumber(page);
    if (n >= 1) {
      // A page beyond the end is the last page.
      if (Trailer().pageCount >= 1) n = std::min<int32_t>(n, Trailer().pageCount);
      const int64_t top = int64_t(n - 1) * PageStride() + 1;
      v.topLine = int32_t(std::min<int64_t>(top, INT32_MAX));
    } else {
      v.topLine = Trailer().savedTopLine;
    }
  }
  if (Trailer().indexCount > 0) {
    size_t idx = FindOption("/IDX:");
    if (idx != std::string_view::npos) {
      int32_t n = OptionNumber(idx);
      if (n >= 1 && n <= Trailer().indexCount)
        v.topLine = ReadIndexEntry(n);
      else
        Flags().startWithIndex = 1;
    }
  }
}

[[noreturn]] void EndProgram(int code) { throw ProgramEnd{code}; }

[[noreturn]] void RemoveWithOption();

// DOS gives a program the whole of the largest free block; the viewer
// keeps what its records need, as a program's start-up does, so that what
// it swaps and what stays resident without swapping is the program alone.
void KeepOnlyTheProgramsMemory() {
  Registers r;
  r.ax = 0x5100;
  CallInterrupt(kDosInterrupt, r);
  r.es = r.bx;
  r.ax = 0x4A00;
  r.bx = kProgramParagraphs;
  CallInterrupt(kDosInterrupt, r);
}

// The program start, up to the run set-up.
void ProgramStart(int argc, const char* const* argv) {
  RunState& run = Run();
  RunFlags& flags = Flags();
  KeepOnlyTheProgramsMemory();
  InitSwapKernel();
  BuildIdentBuffer();
  run.startupHotKey = 0;
  flags.startWithIndex = 0;
  run.passwordAccepted = 0;
  flags.menuEnabled = 0;
  flags.popupResident = 0;
  run.exitChosen = 0;

  ViewState& v = View();
  v.monitorType = DetectMonitor();
  v.leftColumn = 1;
  v.maxLeftColumn = 56;
  v.autoScrollDelay = 9;
  v.topLine = 0;

  // A path found before (the one a re-execution passed on) is kept.
  if (ProgramPath().empty()) FindProgramPath();
  WritePathOverIdent(ProgramPath());
  CopyText(Output().pasteFileName, sizeof Output().pasteFileName, "DOCPASTE.TXT");

  if (!OpenDocumentOrBeep()) EndProgram(kExitOpenFailed);
  CopyText(run.removalText[0], sizeof run.removalText[0], FetchMessage(msg::Uninstalled));
  CopyText(run.removalText[1], sizeof run.removalText[1], FetchMessage(msg::UninstallFailed));

  SetCommandTail(argc, argv);
  ReadStartingLine();
  // "/TSR:" wins over "/R:"; either's invalid hot key ends the run here.
  size_t hotKeyAt = FindOption("/TSR:");
  const bool removal = hotKeyAt == std::string_view::npos && FindOption("/R:") != std::string_view::npos;
  if (removal) hotKeyAt = FindOption("/R:");
  if (hotKeyAt != std::string_view::npos && !ParseHotKeyOption(run.commandTail, hotKeyAt, run.startupHotKey))
    EndProgram(kInvalidHotKeyExitCode);
  if (removal) RemoveWithOption();
  if (hotKeyAt != std::string_view::npos && OtherDocumentResidentInHost()) {
    ConsoleWriteError(std::string(kNoSecondResidentLine) + "\r\n");
    EndProgram(kExitNoSecondResident);
  }
  CloseDocument();
}

// "/R:": the resident copy is removed at once, asked to remove itself, or
// not found; a line on the console says which, except for the request.
[[noreturn]] void RemoveWithOption() {
  const RunState& run = Run();
  // A run inside the shell of a host runs on the host's machine, where the
  // copy is: the host runs it as a program there and passes back what it
  // wrote and its exit code. Elsewhere the run looks on its own machine.
  if (const std::optional<HostAnswer> answer =
          AskHost("R\t" + std::string(ProgramPath()) + "\t" + run.commandTail)) {
    ConsoleWrite(answer->console);
    CloseDocument();
    EndProgram(std::atoi(answer->reply.c_str()));
  }
  switch (RemoveResidentCopy(run.startupHotKey, run.identBuffer)) {
    case RemovalResult::NotInstalled:
      ConsoleMessage(msg::NotInstalled);
      break;
    case RemovalResult::Uninstalled:
      ConsoleWrite(std::string(run.removalText[0]) + "\r\n");
      break;
    case RemovalResult::Failed:
      ConsoleWrite(std::string(run.removalText[1]) + "\r\n");
      break;
    case RemovalResult::Requested:
      break;
  }
  CloseDocument();
  EndProgram(0);
}

}  // namespace

void WireViewer() {
  AddKeyBindings(NavigationKeyBindings());
  AddKeyBindings(OutputKeyBindings());
  AddKeyBindings(PopupKeyBindings());
  SetExitSequence([] { ExitViewer(); });
  SetPopupRunSetUp(RunSetUp);
}

bool OpenDocumentOrBeep(bool resident) {
  if (OpenDocument(resident)) return true;
  Beep();
  return false;
}

bool ProgramStarts(int argc, const char* const* argv, int& exitCode) {
  try {
    ProgramStart(argc, argv);
    return true;
  } catch (const ProgramEnd& end) {
    exitCode = end.exitCode;
    return false;
  }
}

int ProgramMain(int argc, const char* const* argv) {
  WireViewer();
  try {
    ProgramStart(argc, argv);
    RunSetUp();
    ExitViewer();
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
}

// The set-up every start runs: screen, document, colours, password, and then
// the menu or the viewer.
void RunSetUp() {
  RunState& run = Run();
  RunFlags& flags = Flags();
  InitScreenState();
  InstallViewerGuards();
  if (!OpenDocumentOrBeep(flags.popupResident != 0)) {
    RemoveViewerGuards();
    RestoreScreen();
    if (flags.popupResident) PopDown();
    EndProgram(kExitOpenFailed);
  }
  InitViewColours();
  // A hang-up or SIGTERM ends the run as Esc would, saving the place.
  SetEndHandler([](Registers&) { ExitViewer(); });
  run.exitChosen = 0;
  if (!run.passwordAccepted) AskPassword();
  run.passwordAccepted = 1;
  flags.menuEnabled = Trailer().offerMenu != 0 && FindOption("/NOMENU") == std::string_view::npos;

  bool menuFirst;
  if (!flags.popupResident) {
    if (View().topLine == 0) View().topLine = 1;
    // An install refused (a copy is resident) leaves the run as it was.
    if (run.startupHotKey != 0 && !Trailer().pageBlocks && !InstallAsPopup(run.startupHotKey)) Beep();
    menuFirst = flags.menuEnabled && !Trailer().startInViewer;
  } else {
    menuFirst = flags.menuEnabled && !View().viewerShown;
  }
  // The viewer comes back only when the user leaves it for the menu.
  if (!menuFirst) EnterViewer();
  ShowMenu();
}

// The normal way out: save the settings, put the screen back, end.
void ExitViewer(int exitCode) {
  if (Flags().popupResident) ExitPopup();
  StoreViewInTrailer();
  SaveTrailer();
  RemoveViewerGuards();  // what saving the trailer ends, with the document
  RestoreScreen();
  EndProgram(exitCode);
}

void ExitWithoutSaving() {
  RestoreScreen();
  if (Flags().popupResident) PopDown();
  EndProgram(0);
}

namespace {

std::string programPath, programTail;

void ViewerProgram() {
  // Only the program header (own PSP and kernel) is the loader's; the
  // records start out zero.
  std::memset(MemPtr(ProgramDataSeg(), kProgramHeaderSize), 0, kProgramDataEnd - kProgramHeaderSize);
  FindProgramPath(programPath);
  const char* argv[] = {"DOC", programTail.c_str()};
  const int code = ProgramMain(programTail.empty() ? 1 : 2, argv);
  CallInterruptWith(kDosInterrupt, uint16_t(0x4C00 | (code & 0xFF)));
}

}  // namespace

ProgramEnd RunViewerProgram(const std::string& path, const std::string& tail) {
  programPath = path;
  programTail = tail;
  return RunProgram(path, tail, ViewerProgram);
}

std::string AnswerInnerRun(std::string_view request) {
  if (request == "Q") return KernelHandlersHooked() ? "1" : "0";
  // "S" and an identification: whether that copy is the one resident.
  if (request.substr(0, 2) == "S\t") return FindResidentCopy(request.substr(2)) != 0 ? "1" : "0";
  // "R", the program's path and its command tail, by tabs.
  const size_t first = request.find('\t');
  const size_t second = first == std::string_view::npos ? first : request.find('\t', first + 1);
  if (request.substr(0, first) != "R" || second == std::string_view::npos) return "0";
  // The run sets the program path the resident copy reopens its document by.
  const std::string ownPath(ProgramPath());
  const ProgramEnd end = RunViewerProgram(std::string(request.substr(first + 1, second - first - 1)),
                                          std::string(request.substr(second + 1)));
  FindProgramPath(ownPath);
  // As the run's own exit status would be (a run that could not start is
  // -1): a byte.
  return std::to_string(end.exitCode & 0xFF);
}

bool OtherDocumentResidentInHost() {
  const std::optional<HostAnswer> hooked = AskHost("Q");
  if (!hooked || hooked->reply != "1") return false;
  const std::optional<HostAnswer> same = AskHost("S\t" + std::string(Run().identBuffer, kIdentLength));
  return !same || same->reply != "1";
}

bool InstallAsPopup(uint16_t hotKey) {
  // Inside the shell of a host with a copy resident the install is refused
  // as for a copy found here: the host's machine has it.
  // (Any viewer's kernel on the host's vectors counts: a second kernel
  // could not hook them.)
  const std::optional<HostAnswer> answer = AskHost("Q");
  if (answer && answer->reply == "1") return false;
  return InstallPopup(hotKey, FindOption("/NOS") != std::string_view::npos, Run().identBuffer);
}
}  // namespace docview
