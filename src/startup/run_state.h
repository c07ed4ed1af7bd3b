// Start-up and run control: the run-wide texts and the flags only the
// start-up reads, the run set-up and the ways out of the program. The flags
// that other layers read too are the viewer's RunFlags; the paste file name
// is the output record's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace docview {

constexpr int kIdentLength = 56;

struct RunState {
  char identBuffer[kIdentLength + 1];
  char commandTail[1024];  // upper-cased, NUL-terminated
  uint16_t startupHotKey;
  int16_t passwordAccepted;
  int16_t exitChosen;
  char removalText[2][80];
};

RunState& Run();

// ProgramEnd (dos/dos.h) is thrown by the exit sequences to end the
// program from wherever they are called; caught by ProgramMain, which
// returns the exit code.

// The program: argv[1..] joined by blanks are the command tail.
int ProgramMain(int argc, const char* const* argv);
// The program start alone, up to the run set-up, touching no screen: false
// when it ended the run there (the document does not open, the command
// line's hot key is invalid), its exit code in `exitCode`.
bool ProgramStarts(int argc, const char* const* argv, int& exitCode);
// Adds the navigation's and the output's rows to the viewer's key table and
// makes ExitViewer the viewer's exit sequence; the program start runs it.
void WireViewer();
// OpenDocument, and the bell when it fails.
bool OpenDocumentOrBeep(bool resident = false);
void RunSetUp();
// Saves the settings, puts the screen back and ends with `exitCode`; in
// the resident pop-up it is ExitPopup, which pops down instead.
[[noreturn]] void ExitViewer(int exitCode = 0);
// Puts the screen back and ends, or pops down in the pop-up: after the
// menu's Remove item, which has saved already.
[[noreturn]] void ExitWithoutSaving();
// The install sequence with this run's "/NOS" and identification; returns
// (false) only when a viewer (this one or another) is resident, having
// changed nothing.
bool InstallAsPopup(uint16_t hotKey);
// Inside a host's shell whose machine has another document's copy resident.
bool OtherDocumentResidentInHost();
// The viewer file at `path` run as a program on the machine (DOS's EXEC)
// with the command tail `tail`; its data starts out zero, as a program's
// start-up leaves it.
ProgramEnd RunViewerProgram(const std::string& path, const std::string& tail);
// The resident host's answer to a viewer run inside its shell: "R", path
// and command tail (by tabs) runs that viewer as a program on this machine
// and answers its exit code; "Q" asks whether a viewer's copy is resident
// ("1" or "0").
std::string AnswerInnerRun(std::string_view request);

// Opening menu and password.
[[noreturn]] void ShowMenu();
void DrawMenuBanner();
void AskPassword();
// The password for a run without a screen, asked on the controlling
// terminal with three tries; true when given or when there is none. With no
// terminal to ask on, one line on standard error says so.
bool AskPasswordOnTerminal();

}  // namespace docview
