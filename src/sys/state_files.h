// Small files that keep a reader's state: bookmark files beside the
// documents, and the reader's own state directory.
//
// Such files sit in directories other users may write to, so they are never
// reached through a symbolic link, never waited on (a FIFO or a device at
// their name is refused, not opened for good), and replaced whole: a new
// file is written under a temporary name in the same directory and renamed
// over the old one, so that a write that fails leaves the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/file_id.h"

namespace docview {

// Reads the regular file at `path` (a symbolic link there is not followed)
// into buf; the bytes read, at most `capacity`, or -1 when there is no such
// file or it cannot be read.
int64_t ReadStateFile(std::string_view path, void* buf, size_t capacity);

// Whether the file at `path` may be believed: a regular file (no link) of
// this user's own that no other user may write, as a shell or an editor
// takes only such start-up files. Another user's file could hand the
// reader a state of its choosing.
bool IsOwnStateFile(std::string_view path);

// Whether nothing at all stands at `path` (not even a dangling link).
bool NothingAtName(std::string_view path);

// Whether the regular file at `path` (no link) is there and this process
// may not write it: its read-only attribute (no write bit), its owner's
// permissions or its file system forbid it.
bool StateFileReadOnly(std::string_view path);

// Exclusive lock on an open file, for one reader's read, merge and write of
// a saved state: the others wait their turn. Taken with a bounded wait,
// since a file others may read can be locked by them for good; false when
// it could not be had in that time (or the file system has no locks), and
// the caller goes on without it.
bool LockOpenFile(int fd);
void UnlockOpenFile(int fd);

// A bookmark or state file held locked for a read, merge and write. The
// lock is on the file the name stands for; replacing the file ends it
// (the next reader finds the new file at the name and locks that).
struct HeldStateFile {
  int fd = -1;        // -1: not held
  bool made = false;  // there was none: an empty one was made to hold
};
// Holds the regular file at `path` (no link followed, nothing waited on),
// making it new, empty and private (mode 0600) when there is none. Not
// held (fd -1) when the name holds something else or no file can be made;
// held but unlocked when the lock could not be had.
HeldStateFile HoldStateFile(std::string_view path);
// The held file's bytes, as ReadStateFile.
int64_t ReadHeldStateFile(const HeldStateFile& held, void* buf, size_t capacity);
// Lets go of it; an empty file made to be held that is still at `path` and
// still empty (the save failed) is taken away again.
void ReleaseStateFile(HeldStateFile& held, std::string_view path);

// Puts a file of exactly these bytes at `path`. Refused (false, the old
// file untouched) when what is there is not a regular file this process may
// write, or when the new file cannot be written whole. A file that is
// replaced keeps its permissions, except that no one but its owner may
// write it any more (and, for the superuser, keeps its owner); a new one
// is readable and writable by its owner only.
bool ReplaceStateFile(std::string_view path, const void* bytes, size_t count);

// Whether this process may make files in the directory `dir` (its
// permissions and its file system allow it).
bool MayCreateFilesIn(std::string_view dir);

// Which file `path` names (a link followed); false when none.
bool PathFileId(std::string_view path, FileId& id);

// `path` made absolute, links and dot components resolved; `path` itself
// when it cannot be resolved.
std::string FullPath(std::string_view path);

// The reader's state directory for this program: $XDG_STATE_HOME/docview,
// by default ~/.local/state/docview. With `create` the missing directories
// are made (mode 0700). "" when there is none that is a directory of this
// user's own that no other user may write to.
std::string ReaderStateDirectory(bool create);

}  // namespace docview
