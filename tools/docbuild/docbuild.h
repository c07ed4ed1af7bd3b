// The document builder: turns a text into a viewer file.
//
// A viewer file is the viewer program followed by the attached data: the
// message table (page 0), the pages, the index, the page table and the
// 370-byte trailer. The builder reads UTF-8 (or raw code page 437) text,
// converts it to the viewer's character set with its colour codes, breaks
// it into pages, stores each page in one of four forms and appends the
// result to a copy of the viewer program.
//
// Sections: code page 437 (cp437.cpp), reading the input text
// (input_text.cpp), line packing (packer.cpp), block compression
// (compressor.cpp), the document layout (writer.cpp, with the built-in
// messages in messages.cpp), the command line
// (options.cpp), inspecting documents (dump.cpp), the program's main line
// and the output file (run.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docview {

// ---- code page 437 (cp437.cpp) ----------------------------------------------
// The Unicode character code page 437 shows for byte b (codes 1-31 and 127
// as their glyphs; 0 has none and gives U+0000).
char32_t Cp437Glyph(uint8_t b);
// The byte whose glyph is c, if code page 437 has it.
std::optional<uint8_t> Cp437ByteFor(char32_t c);
// The code page 437 text standing in for a character the code page lacks
// (for example "-" for U+2010, "(c)" for U+00A9, nothing for a zero-width
// space); none when there is no look-alike.
std::optional<std::string_view> LookAlike(char32_t c);
// Code page 437 bytes as UTF-8 (for showing document texts on a terminal).
std::string Cp437ToUtf8(std::string_view bytes);
// "U+2010" and the like, for messages.
std::string CodePointName(char32_t c);

// ---- reading the input text (input_text.cpp) -------------------------------
enum class StorageForm : uint8_t { Plain, Packed, Blocks, Compressed };

constexpr int kMaxTableLine = 154;  // expanded bytes of one line in a line table
constexpr int kMaxBlockLine = 255;  // bytes of one line in a page block
constexpr int kMaxLinesPerPage = 82;
constexpr int kDefaultLinesPerPage = 60;

// Colours the builder gives nroff and SGR emphasis (foreground colours).
constexpr uint8_t kBoldColour = 15;           // bright white
constexpr uint8_t kUnderlineColour = 11;      // bright cyan
constexpr uint8_t kBoldUnderlineColour = 14;  // yellow

struct TextOptions {
  std::string name = "-";  // for messages
  bool cp437Input = false;
  bool strict = false;
  int linesPerPage = kDefaultLinesPerPage;
  int tabWidth = 8;
  int wrap = 0;  // 0 = no folding
  int maxLineBytes = kMaxTableLine;
};

struct TextPosition {
  int line = 0;
  int column = 0;
};

struct ConvertedText {
  std::vector<std::vector<std::string>> pages;  // code page 437 lines with colour codes
  // For input line i (1-based) the 0-based page and line of the first
  // document line it gave, or of the next one when it gave none.
  std::vector<std::pair<int, int>> placeOfInputLine;
  int replacements = 0;
  TextPosition firstReplacement;
  char32_t firstReplaced = 0;
  std::string error;  // "NAME:LINE:COL: message"; empty on success
  bool ok() const { return error.empty(); }
};

ConvertedText ConvertText(std::string_view input, const TextOptions& options);

// A short text (a trailer field, an index entry, a message) as code page 437
// bytes; look-alikes are used unless `strict`. `replaced` counts them.
struct FieldConversion {
  std::string bytes;
  int replaced = 0;
  std::string error;  // without position; the caller names the field
  bool ok() const { return error.empty(); }
};
FieldConversion ConvertField(std::string_view text, bool cp437Input, bool strict);

// ---- line packing (packer.cpp) ---------------------------------------------------
// The shortest packed form of a line, the inverse of TextUnpacker.
std::string PackLine(std::string_view line);

// ---- block compression (compressor.cpp) ---------------------------------------
// The compressed block (expanded size, then the code stream) of `data`,
// which must be at most 65,535 bytes.
std::string CompressPageBlock(std::string_view data);

// ---- the document (writer.cpp) ------------------------------------------------
// Attribute defaults, documented in --help.
constexpr int kDefaultBarAttr = 0x70;
constexpr int kDefaultColourTextAttr = 0x17;
constexpr int kDefaultMonoTextAttr = 0x07;
constexpr int kDefaultBannerAttr = 0x19;
constexpr int kDefaultIndexAttr = 0x70;
constexpr int kDefaultIndexSelectAttr = 0x0F;
constexpr int kMaxIndexWidth = 74;

struct BuildOptions {
  TextOptions text;
  StorageForm storage = StorageForm::Packed;
  bool separators = false;
  std::string outputName;  // base name goes into storedFileName
  // Author fields, UTF-8 (or code page 437 with cp437Input).
  std::string title, banner, password, printDevice;
  int barAttr = kDefaultBarAttr;
  int colourTextAttr = kDefaultColourTextAttr;
  int monoTextAttr = kDefaultMonoTextAttr;
  int bannerAttr = kDefaultBannerAttr;
  int indexAttr = kDefaultIndexAttr;
  int indexSelectAttr = kDefaultIndexSelectAttr;
  bool offerMenu = false, startInViewer = false, printEnabled = false, popupEnabled = false;
  bool formFeedAfterPage = false, useBookmarkFile = false, searchIgnoresCase = false;
  bool showPageIndicator = false;
  // The index file ("LINE<TAB>TEXT" lines) and the messages file, as read.
  std::optional<std::string> indexText;
  std::string indexName = "index";
  int indexWidth = 0;  // 0 = the longest entry text
  std::optional<std::string> messagesText;
  std::string messagesName = "messages";
};

struct BuildResult {
  std::string document;            // program + attached data
  std::vector<std::string> notes;  // things said on standard error
  std::string error;
  bool ok() const { return error.empty(); }
};

// The built-in English message texts, 1 to 63 (index 0 unused).
const std::array<std::string_view, 64>& BuiltInMessages();

BuildResult BuildDocument(const BuildOptions& options, std::string_view program, std::string_view input);

// ---- the command line (options.cpp) ----------------------------------------------
enum class Command : uint8_t { Build, Dump, Extract, Help, Version };

struct Arguments {
  Command command = Command::Build;
  BuildOptions build;
  std::string input;   // INPUT, or the file for --dump/--extract
  std::string output;  // -o
  std::string viewer;  // --viewer; empty = docview next to docbuild
  std::string indexPath, messagesPath;
  bool extractCp437 = false;  // --extract writes code page 437 bytes
  std::string error;
  bool ok() const { return error.empty(); }
};

Arguments ParseArguments(const std::vector<std::string>& args);
std::string_view HelpText();
std::string_view VersionText();

// ---- inspecting documents (dump.cpp) ------------------------------------------
struct TextReport {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};
// Trailer fields, page table and index of a viewer file.
TextReport DumpDocument(std::string_view file);
// The document text: lines, pages ended by form feeds, colour codes as SGR
// escapes; UTF-8 unless `cp437Output`.
TextReport ExtractDocument(std::string_view file, bool cp437Output);
// The lines of page p (0 = messages) of a viewer file, colour codes kept.
struct PageLines {
  std::vector<std::string> lines;
  std::string error;
  bool ok() const { return error.empty(); }
};
PageLines ReadDocumentPage(std::string_view file, int page);

// ---- main line (run.cpp) ---------------------------------------------------------
// The whole program: `args` without the program name; `selfDir` is where
// docbuild lives (the default viewer is docview there).
int RunDocbuild(const std::vector<std::string>& args, const std::string& selfDir, std::istream& in,
                std::ostream& out, std::ostream& err);
// Writes `bytes` to a temporary file beside `path` and renames it into place;
// the mode is `mode` plus the execute bits. False leaves nothing behind.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, std::string* error);

}  // namespace docview
