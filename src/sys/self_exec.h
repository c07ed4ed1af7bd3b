// The running executable as a file: its path, and running the program from
// a copy of its image so that its own file can be opened for writing.
//
// Linux refuses to write to the file of a running program ("text file
// busy"), yet the viewer keeps its settings at the end of its own file. So at
// start-up the program hands over to a copy of its image proper (never the
// attached document): the user's own copy of this very program kept in the
// runtime directory, or else a new anonymous memory file, and passes the
// original path on in DOCVIEW_PROGRAM_PATH. The viewer file itself is never
// replaced: it keeps its inode, mode, owner and links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace docview {

constexpr const char* kProgramPathVariable = "DOCVIEW_PROGRAM_PATH";
// How the running program's file reads when it is the in-memory copy.
constexpr const char* kMemoryCopyName = "/memfd:docview";

// True when the program runs from a copy RunFromCopy makes (in memory, or
// the user's own in the runtime directory); only then is
// DOCVIEW_PROGRAM_PATH taken as the viewer file's path.
bool RunningFromCopy();

// The resolved path of the running executable, or "" when unknown; found
// once a process.
std::string RunningExecutablePath();

// Length of the program image proper at the start of an ELF file: the end of
// its last section header or segment, whichever lies further; 0 when the
// file is not an ELF file this host can run or the length lies past its end.
uint64_t ProgramImageLength(std::string_view path);

// Runs the program from a copy of its image unless it already runs from one.
// Returns only when that is not possible; the program then goes on as it is
// (saving into its own file may then fail, as any failed save does). The
// attached viewer does this at its ELF entry point, before the C library
// starts; this is the same for a program that is already running.
void RunFromCopy(char** argv);

// The user's copy of the program image in the ELF file open as `fd` (the
// copy RunFromCopy runs, made first when missing), open for running; -1
// when there is none to be had (then only a copy in memory would do). For
// a program that starts a document in place of itself.
int OpenUserCopy(int fd);

// DOCVIEW_PROGRAM_PATH, removed from the environment; "" when not set or when
// the program does not run from a copy.
std::string TakeProgramPathFromEnvironment();

// The identity of a text shown at once (the builder's pager mode runs the
// document it made in memory with this set), under which its reader's state
// is kept; removed from the environment. "" when not set or when the
// program does not run from a copy.
constexpr const char* kStateIdentityVariable = "DOCVIEW_STATE_NAME";
std::string TakeStateIdentityFromEnvironment();

// The builder's pager mode may run the viewer while the document is still
// being made: DOCVIEW_DOCUMENT_READY then names the descriptor of a pipe on
// which the builder says when it is done, a status byte (0: made; else the
// builder's exit status, its message written) and the state identity.
constexpr const char* kDocumentReadyVariable = "DOCVIEW_DOCUMENT_READY";

// Waits for that word (the variable removed from the environment): 0 when
// the document is there, or when there is nothing to wait for; the
// builder's exit status when it failed; -1 when it ended without a word.
// A told identity replaces `identity`.
int AwaitDocument(std::string& identity);

}  // namespace docview
