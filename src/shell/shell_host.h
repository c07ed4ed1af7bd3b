// The host of a copy resident over the user's shell.
//
// Once the viewer has gone resident, the program does what DOS does next:
// the command interpreter runs again in the foreground. Here that is the
// user's shell ($SHELL, else /bin/sh) in a pseudo-terminal, as the leader of
// its own session there, relayed to the real terminal byte for byte. What
// the terminal sends becomes keyboard interrupts of the virtual PC, so the
// resident kernel sees the hot key first; every key it passes on reaches
// the shell as the terminal sent it. The timer ticks at 18.2 Hz, waiting for
// input issues DOS's idle interrupt, and the shell's output reaches the
// terminal through the video BIOS, so that the kernel counts it as BIOS
// video output. A terminal emulator in memory (libvterm) keeps the shell's
// screen: a pop-up finds it in video memory as the screen it comes up over,
// and after the pop-down the terminal shows it again exactly, with whatever
// the shell wrote meanwhile.
#pragma once

#include "shell/host_channel.h"
#include "term/terminal.h"

namespace docview {

// Runs the shell until it ends, or until the terminal hangs up or a SIGTERM
// asks the program to end (Host::EndRequested: the shell is hung up then).
// Viewers run in the shell reach this machine through the host's channel:
// `answer` answers their requests between pop-ups (none: no channel).
// Returns the shell's exit status (128 + n when signal n ended it; 127 when
// it could not be started). The terminal stays the machine's host
// throughout; the caller gives it back.
int RunShellHost(TerminalHost& terminal, HostRequestHandler answer = nullptr);

}  // namespace docview
