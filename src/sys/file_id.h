// Which file a descriptor or a name stands for, whatever it is called now.
#pragma once

#include <cstdint>

namespace docview {

struct FileId {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

}  // namespace docview
