// Which file a descriptor or a name stands for, whatever it is called now.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace docview {

struct FileId {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

inline FileId FileIdOf(const struct stat& st) { return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// Whether two looks (fstat of a descriptor, lstat of a name) saw one file.
inline bool SameFile(const struct stat& a, const struct stat& b) { return FileIdOf(a) == FileIdOf(b); }

}  // namespace docview
