// The hand-over to a copy of the program image, as code that needs no C
// library: the attached viewer runs it as its ELF entry point, before glibc
// sets itself up (which costs a static program some 0.4 ms on a virtual
// machine, where each CPUID instruction traps, and the copy pays it again),
// and the C++ side of self_exec.h calls the same code. Platform-internal.
#pragma once

#include <cstdint>

namespace docview::self_exec {

// What the running program's executable is.
enum class CopyKind { None, Memory, RuntimeDirectory };

// Runs a copy of the program image in place of the running program, with
// DOCVIEW_PROGRAM_PATH naming the running file: the per-user copy kept in
// $XDG_RUNTIME_DIR/docview when that directory is the user's own and the
// copy there checks out (made there first when missing or in doubt), else
// a new in-memory copy. Returns only when no copy could be run; the program
// then goes on as it is. `useRuntimeDirectory` false: the in-memory copy
// only (a set-user-ID start, whose environment is not its own).
void HandOver(char** argv, char** envp, bool useRuntimeDirectory);

// The per-user copy HandOver runs for the program image in the ELF file
// open as `fd` (made first when missing or in doubt), open for running; -1
// when there is none to be had (no private runtime or temporary directory,
// an image without a build ID).
int PerUserCopy(int fd, char** envp);

// Which of the two copies HandOver makes the running program is, if any
// (what HandOver found when it let the copy go on, else asked anew).
CopyKind RunningCopy();

// The length of the program image proper in the ELF file open as `fd` (see
// ProgramImageLength), 0 when it is not one this host runs.
uint64_t ImageLength(int fd);

// The per-user copies' directory below the runtime directory, and the start
// of their names (the rest is the image's build ID in hex).
constexpr const char kCopyDirectory[] = "docview";
constexpr const char kCopyPrefix[] = "viewer-";

}  // namespace docview::self_exec
