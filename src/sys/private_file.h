// A file of this user's alone, made beside the files of others (a swap file
// in a directory every user may write to), that lives only as long as the
// descriptor on it.
//
// The name is made new (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600); a file found
// there is taken over only when it is one this user's process left behind
// when it was killed: a regular file of the user's own, with one link, that
// no process holds locked. It is then removed and the name made new, so no
// descriptor opened on the old file sees what the new one holds. Anything
// else there (another user's file, a link, a FIFO, a device, a file in use)
// is refused and left exactly as it is: never opened, read, written or
// removed. The new file's name is removed at once (only while the name still
// stands for the file made), so nothing of it stays behind, however the
// process ends, and nobody can reach it by its name.
#pragma once

#include <string>

namespace docview {

enum class PrivateRefusal {
  None,
  OtherOwner,  // a file of another user's at the name
  Link,        // a symbolic link, or a file with more than one name
  NotRegular,  // a FIFO, a device, a directory, a socket
  InUse,       // a file of the user's own that a process holds locked
  Failed,      // the name cannot be made (errno in `error`)
};

struct PrivateFile {
  int fd = -1;  // open for reading and writing; -1 when refused
  PrivateRefusal refusal = PrivateRefusal::None;
  int error = 0;
};

PrivateFile MakePrivateFile(const std::string& path);

// Why a name was refused, as the end of a sentence ("belongs to another
// user").
std::string PrivateRefusalText(const PrivateFile& file);

}  // namespace docview
