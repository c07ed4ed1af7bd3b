// A tiny document writer for tests: builds a viewer file (a few bytes of
// stand-in program, the attached data and the trailer) from pages of lines.
//
//   TestPc pc;
//   std::string path = WriteDocument({.pages = {{"first", "second"}, {"page 2"}}});
//   ASSERT_TRUE(OpenTestDocument(path));
//   LoadPagePair(1);
//   EXPECT_EQ(FetchLine(2), "second");
//
// Files go into one temporary directory per test program, removed at exit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"

namespace docview {

struct DocIndexEntry {
  int32_t line;
  std::string text;
};

struct DocSpec {
  // Pages 1..n, each a list of lines (byte strings, colour codes allowed).
  std::vector<std::vector<std::string>> pages = {{"Hello"}};
  int linesPerPage = 20;
  bool separators = false;
  // Plain: every line as it is; Packed: each line packed where that is
  // shorter; Blocks: page blocks uncompressed (negative counts);
  // Compressed: page blocks compressed.
  StorageForm storage = StorageForm::Plain;
  // Empty = the 63 default English messages; otherwise exactly 63 texts.
  std::vector<std::string> messages = {};
  std::vector<DocIndexEntry> index = {};
  int16_t indexWidth = 0;  // 0 = the longest index text

  std::string title = "Test Document";
  std::string banner = {};
  std::string password = {};  // as typed; stored scrambled
  std::string printDevice = "PRN";
  std::string storedFileName = "TEST.EXE";
  int16_t barAttr = 0x70;
  int16_t monoTextAttr = 0x07;
  int16_t colourTextAttr = 0x1E;
  int16_t menuBannerAttr = 0x17;
  int16_t indexAttr = 0x70;
  int16_t indexSelectAttr = 0x0F;
  bool offerMenu = false;
  bool startInViewer = false;
  bool printEnabled = true;
  bool popupEnabled = false;
  bool formFeedAfterPage = false;
  bool useBookmarkFile = false;
  bool searchIgnoresCase = true;
  bool showPageIndicator = true;

  // Bytes standing for the viewer program in front of the attached data.
  std::string programPrefix = std::string("MZ") + std::string(62, '\x90');
  // Applied to the trailer last, after every field above was set.
  std::function<void(DocTrailer&)> tweak = {};
  // Where to write; empty = a new file in the test directory.
  std::string path = {};
};

// The builder's 63 built-in messages, number 1 first.
const std::vector<std::string>& DefaultMessages();

// The whole viewer file as bytes.
std::vector<uint8_t> BuildDocument(const DocSpec& doc);
// Writes the viewer file and returns its path.
std::string WriteDocument(const DocSpec& doc);
// Writes raw bytes to a new file in the test directory (name optional).
std::string WriteTestFile(const std::vector<uint8_t>& bytes, std::string_view name = {});
// The per-program temporary directory (created on first use).
const std::string& TestDirectory();

// Points programPath at `path` and opens it as the document.
bool OpenTestDocument(const std::string& path);

// Lines are packed with PackLine and blocks compressed with
// CompressPageBlock, as the builder does. For expander tests that need an
// exact code sequence: codes to bytes as the block expander reads them,
// batches of 256 codes, widths by the dictionary counter, least significant
// bit first.
std::string PackCodes(uint16_t expandedSize, const std::vector<uint16_t>& codes);

// Document line of line `i` (1-based) of page `p`.
inline int32_t DocLine(int page, int line, int stride) { return int32_t(page - 1) * stride + line; }

}  // namespace docview
