// The docview program: a self-displaying document. Run the file and its
// document comes up full-screen in the terminal; with the output going to a
// pipe or a file, the document's text is written there instead.
#include <cstdio>
#include <cstring>
#include <string>

#include "container/doc_trailer.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/pc.h"
#include "popup/popup.h"
#include "shell/shell_host.h"
#include "startup/run_state.h"
#include "startup/text_dump.h"
#include "sys/self_exec.h"
#include "term/terminal.h"
#include "viewer/screen.h"

namespace {

constexpr char kVersion[] = "docview 1.0";

constexpr char kUsage[] =
    "Usage: DOCUMENT [/PAGE:n] [/IDX:n] [/NOMENU] [/TSR:n [/NOS] | /R:n]\n"
    "       DOCUMENT --help | --version\n"
    "\n"
    "A self-displaying document: the viewer program with its document attached.\n"
    "Run it to read the document full-screen; with the output going to a pipe, a\n"
    "file or a terminal that cannot place the cursor (TERM=dumb) it writes the\n"
    "document's text there instead, line by line.\n"
    "\n"
    "Options (upper or lower case, anywhere on the line):\n"
    "  /PAGE:n   open at page n; /PAGE: alone or /PAGE:0 opens where the last\n"
    "            run ended\n"
    "  /IDX:n    open at index entry n\n"
    "  /NOMENU   skip the opening menu; Esc then leaves the program\n"
    "  /TSR:n    install as a pop-up with hot key n (1 Ctrl+Alt+D, 2 Ctrl+Alt+V,\n"
    "            3 Ctrl+Alt+Tab, 4 Ctrl+Alt+Backspace); /NOS: without swapping.\n"
    "            Your shell then runs under it: the hot key brings the document\n"
    "            up over the shell's screen; leaving the shell removes it\n"
    "  /R:n      remove the pop-up installed with hot key n\n"
    "\n"
    "Keys:\n"
    "  Up, Down, PgUp, PgDn, Home, End   scroll the text (j and k: Down and Up)\n"
    "  g, G                              the start, the end (as Home and End)\n"
    "  Left, Right, Tab, Shift+Tab       scroll sideways by 1 or 5 columns\n"
    "  Ctrl+Left, Ctrl+Right             back to column 1, as far right as it goes\n"
    "  F1 (or h)                         the list of keys\n"
    "  F3, Shift+F3 (or /, ?)            search forward, backward; Space (or n)\n"
    "                                    goes on to the next hit\n"
    "  F4                                go to a page; Backspace goes back to\n"
    "                                    where you were before the last jump\n"
    "  F9                                25 rows or 50 (43 where 50 do not fit)\n"
    "  Shift+F9                          full screen, upper half, lower half\n"
    "  F, B                              next text colour, next background colour\n"
    "  F5, F6                            set a bookmark, go to a bookmark\n"
    "  F7                                the document's index, when it has one\n"
    "  + and -                           scroll by themselves; 1 to 9 set the speed\n"
    "  Esc (or q)                        leave (back to the opening menu, if any)\n"
    "  F2                                print, when the document offers it\n"
    "  Alt+P                             add lines from the top row to DOCPASTE.TXT\n"
    "  Ctrl+L                            draw the whole screen again\n"
    "  Ctrl+Z                            suspend (fg brings the viewer back)\n"
    "\n"
    "The terminal needs at least 80 columns and 24 rows.\n"
    "Where you were, your bookmarks, the last jumps and the colours you chose\n"
    "are saved in the file itself, or for a document you may not write in\n"
    "$XDG_STATE_HOME/docview (~/.local/state/docview). Closing the terminal\n"
    "saves them as Esc does.\n"
    "A document with a password asks for it first; with the output going to a\n"
    "pipe or a file it asks on the terminal, and writes nothing without it.\n"
    "Exit status: 0, or 1 when the document cannot be opened, its password was\n"
    "not given, or there is no terminal to read keys from.\n";

// The machine without a screen that the document is opened on outside the
// full-screen display: its bell is the console's.
class ConsoleHost : public docview::QuietHost {
 public:
  ConsoleHost() : QuietHost(docview::kConsoleHostOptions) {}
  void Bell() override { docview::ConsoleBell(); }
};

// Whether the program's start gets as far as the run set-up (the document
// opens, a hot key on the command line is valid), tried on a machine without
// a screen, so that a failure's line goes to the console (standard error)
// and stays readable.
bool ProgramStartsOnConsole(const std::string& path, int argc, char** argv, int& exitCode) {
  ConsoleHost probe;
  docview::ResetMachine(probe, docview::MachineConfig{});
  docview::FindProgramPath(path);
  return docview::ProgramStarts(argc, argv, exitCode);
}

bool AsksForText(int argc, char** argv) {
  return argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0);
}

}  // namespace

// The program has already been handed over to a copy of its image, so that
// its file can take its settings back: at its ELF entry point, before the C
// library started (docview_entry, self_exec_entry.cpp), so that the run that
// only hands over sets up nothing it throws away.

int main(int argc, char** argv) {
  if (AsksForText(argc, argv)) {
    const bool help = std::strcmp(argv[1], "--help") == 0;
    if (std::fputs(help ? kUsage : kVersion, stdout) >= 0 && (help || std::fputs("\n", stdout) >= 0) &&
        std::fflush(stdout) == 0)
      return 0;
    std::fputs("Unable to write the text.\n", stderr);  // a full disk, as cat says
    return 1;
  }
  const std::string path = docview::TakeProgramPathFromEnvironment();
  std::string identity = docview::TakeStateIdentityFromEnvironment();
  // What the terminal is, found while the builder may still be making the
  // document; then the document, once the builder says it is made.
  const bool fullScreen = docview::StandardOutputIsTerminal() && docview::TerminalPlacesCursor();
  if (fullScreen) docview::PrepareTerminal();
  if (const int built = docview::AwaitDocument(identity); built != 0) {
    if (built < 0) std::fputs("The document was not finished: the program making it ended first.\n", stderr);
    return built < 0 ? 1 : built;
  }
  docview::KeepStateUnderName(identity);

  // A terminal that cannot place the cursor (TERM=dumb, an Emacs shell
  // buffer) gets the text as a pipe does.
  if (!fullScreen) {
    // A removal ("/R:") or a bad hot key ends at the command line here too.
    int exitCode = 0;
    if (!ProgramStartsOnConsole(path, argc, argv, exitCode)) return exitCode;
    ConsoleHost host;
    docview::ResetMachine(host, docview::MachineConfig{});
    docview::FindProgramPath(path);
    return docview::DumpDocumentText();
  }
  // Checked before the terminal is taken, so that an unusable document or
  // hot key leaves the screen alone and its line stays readable.
  int exitCode = 0;
  if (!ProgramStartsOnConsole(path, argc, argv, exitCode)) return exitCode;
  docview::UseTerminalColours(docview::Trailer().terminalColours != 0);
  if (!docview::KeyboardTerminalAvailable()) {
    std::fputs("No terminal to read keys from.\n", stderr);
    return 1;
  }

  std::unique_ptr<docview::TerminalHost> host = docview::TerminalHost::Open();
  if (!host) return 0;  // the user gave up waiting for a large enough terminal
  docview::ResetMachine(*host, host->Config());
  docview::FindProgramPath(path);
  int code = 0;
  bool resident = false;
  try {
    code = docview::ProgramMain(argc, argv);
  } catch (const docview::DosProcessEnd& end) {
    code = end.exitCode;
    resident = end.resident;
  }
  if (resident) {
    // Gone resident: as on DOS the command interpreter comes back, here the
    // user's shell, with the copy resident over it. When the shell ends, so
    // does the copy. Its swap file has no name: it goes with the process,
    // however that ends.
    code = docview::RunShellHost(*host, docview::AnswerInnerRun);
    docview::ReleaseResidentCopy();
    if (host->EndRequested()) host->EndAsRequested();
  }
  host->Close();
  return code;
}
