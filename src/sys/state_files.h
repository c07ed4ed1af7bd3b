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

// Puts a file of exactly these bytes at `path`. Refused (false, the old
// file untouched) when what is there is not a regular file this process may
// write, or when the new file cannot be written whole. A file that is
// replaced keeps its permissions (and, for the superuser, its owner); a new
// one is readable and writable by its owner only.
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
