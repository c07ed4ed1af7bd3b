// What an input looks like before it is read as text: compressed or binary
// data by its first bytes, and an input file whose line ends and form
// feeds alone need more pages than a document holds, told before anything
// is written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

struct Signature {
  std::string_view magic;
  std::string_view format;
  bool compressed;
  std::string_view command;  // what gives the text, FILE standing for the file; empty for no text at all
};

// The first bytes of the common compressed formats, archives, programs,
// images and texts in other forms.
constexpr Signature kSignatures[] = {
    {"\x1F\x8B", "gzip", true, "zcat FILE"},
    {"\x1F\x9D", "compress", true, "zcat FILE"},
    {"BZh", "bzip2", true, "bzcat FILE"},
    {std::string_view("\xFD"
                      "7zXZ\x00",
                      6),
     "xz", true, "xzcat FILE"},
    {"\x28\xB5\x2F\xFD", "zstd", true, "zstdcat FILE"},
    {"\x04\x22\x4D\x18", "lz4", true, "lz4cat FILE"},
    {"LZIP", "lzip", true, "lzip -dc FILE"},
    {"\x7F"
     "ELF",
     "an ELF program", false, ""},
    {"PK\x03\x04", "a zip archive", false, ""},
    {"7z\xBC\xAF\x27\x1C", "a 7-zip archive", false, ""},
    {"\x89PNG", "a PNG image", false, ""},
    {"\xFF\xD8\xFF", "a JPEG image", false, ""},
    {"%PDF-", "a PDF file", false, "pdftotext FILE -"},
    {"\xFF\xFE", "UTF-16 text", false, "iconv -f UTF-16 -t UTF-8 FILE"},
    {"\xFE\xFF", "UTF-16 text", false, "iconv -f UTF-16 -t UTF-8 FILE"},
};

// "BZh" starts English words too: bzip2 follows it with the block size
// and the first block's own magic number.
bool Matches(std::string_view head, const Signature& s) {
  if (!head.starts_with(s.magic)) return false;
  return s.format != "bzip2" ||
         (head.size() >= 10 && head[3] >= '1' && head[3] <= '9' && head.substr(4, 6) == "1AY&SY");
}

}  // namespace

std::string DescribeNonText(std::string_view head, bool cp437Input, const std::string& name) {
  const std::string file = name == "<stdin>" ? "FILE" : name;
  for (const Signature& s : kSignatures) {
    if (!Matches(head, s)) continue;
    std::string command(s.command);
    if (const size_t at = command.find("FILE"); at != std::string::npos) command.replace(at, 4, file);
    if (s.compressed)
      return "this looks like compressed data (" + std::string(s.format) + "): " + command +
             " | docbuild - ...";
    if (command.empty()) return "this looks like binary data (" + std::string(s.format) + "), not text";
    return "this looks like " + std::string(s.format) + ", not the text docbuild reads: " + command +
           " | docbuild - ...";
  }
  // A byte 0 is never text in UTF-8 (in code page 437 input it starts a colour code).
  if (!cp437Input) {
    if (const size_t zero = head.find('\0'); zero != std::string_view::npos) {
      return "this looks like binary data, not text (byte 0 at offset " + std::to_string(zero) + ")";
    }
  }
  return "";
}

std::string CheckInputFile(int fd, const BuildOptions& o) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0 || start >= st.st_size) return "";
  const std::string& name = o.text.name;
  std::vector<char> buffer(size_t(1) << 20);
  ssize_t n = pread(fd, buffer.data(), std::min<size_t>(buffer.size(), 4096), start);
  if (n <= 0) return "";  // the reading proper tells what went wrong
  if (std::string what = DescribeNonText(std::string_view(buffer.data(), size_t(n)), o.text.cp437Input, name);
      !what.empty()) {
    return name + ": " + what;
  }
  // Every line feed ends a document line, except on a line a form feed
  // ended already; every form feed ends a page. In code page 437 input the
  // two colour bytes after a byte 0 may be either. Fewer bytes than pages
  // cannot need too many, and are not read twice.
  const int most = o.separators ? kMaxLinesPerPage - 1 : kMaxLinesPerPage;
  if (st.st_size - start <= kMaxPages || o.text.linesPerPage < 1 || o.text.linesPerPage > most) {
    return "";  // the build itself refuses a page length out of range
  }
  int64_t feeds = 0, formFeeds = 0, zeros = 0;
  for (off_t at = start;; at += n) {
    n = pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) {
      n = 0;
      continue;
    }
    if (n <= 0) break;
    const char* b = buffer.data();
    feeds += std::count(b, b + n, '\n');
    formFeeds += std::count(b, b + n, '\f');
    if (o.text.cp437Input) zeros += std::count(b, b + n, '\0');
  }
  const int64_t pageFeeds = std::max<int64_t>(0, formFeeds - 2 * zeros);
  const int64_t lines = std::max<int64_t>(0, feeds - formFeeds - 2 * zeros);
  if (pageFeeds > kMaxPages) {
    return name + ": " + Thousands(pageFeeds) + " form feeds, each ending a page; a document holds " +
           Thousands(kMaxPages) + " pages";
  }
  if (lines > int64_t(kMaxPages) * o.text.linesPerPage) {
    return name + ": " + Thousands(lines) + " lines or more: " + PageLimitAdvice(o.text.linesPerPage, most);
  }
  return "";
}

}  // namespace docview
