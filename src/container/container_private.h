// Helpers shared by the container's own files.
#pragma once

#include <cstdint>
#include <string_view>

#include "container/doc_trailer.h"

namespace docview {

// Longest line of any storage form; stored lengths beyond it are damage.
constexpr int kLongestLine = 255;

// Reads count bytes at a 1-based file position of the document; returns the
// bytes read (0 on any failure, the document closed included).
int32_t ReadDocumentAt(int64_t position, void* buf, int32_t count);
bool DocumentIsOpen();
void SetSaveTarget(SaveInto into, std::string_view name);
// Brings counts that size the viewer's tables into their ranges.
void KeepTrailerInBounds(DocTrailer& t);

}  // namespace docview
