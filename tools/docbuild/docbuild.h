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
// (options.cpp), inspecting documents (dump.cpp), the output file
// (output_file.cpp) and the program's main line (run.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/cp437.h"

namespace docview {

// ---- code page 437 (sys/cp437.h; cp437.cpp) ---------------------------------
// The code page itself, both directions, is sys/cp437.h's.
// The code page 437 text standing in for a character the code page lacks
// (for example "-" for U+2010, "(c)" for U+00A9, nothing for a zero-width
// space); none when there is no look-alike.
std::optional<std::string_view> LookAlike(char32_t c);
// The precomposed letter a letter and a combining mark after it make (e and
// U+0301 give U+00E9), for the Latin-1 letters; none for other pairs.
std::optional<char32_t> Composed(char32_t base, char32_t mark);
// "U+2010" and the like, for messages.
std::string CodePointName(char32_t c);

// ---- reading the input text (input_text.cpp) -------------------------------
enum class StorageForm : uint8_t { Plain, Packed, Blocks, Compressed };

constexpr int kMaxTableLine = 154;  // expanded bytes of one line in a line table
constexpr int kMaxBlockLine = 255;  // bytes of one line in a page block
constexpr int kMaxLinesPerPage = 82;
constexpr int kDefaultLinesPerPage = 60;
constexpr int kLastVisibleColumn = 135;  // the view scrolls no further right
constexpr int kMaxPages = 32767;         // page numbers are 16-bit

// Colours the builder gives nroff and SGR emphasis (foreground colours).
constexpr uint8_t kBoldColour = 15;           // bright white
constexpr uint8_t kUnderlineColour = 11;      // bright cyan
constexpr uint8_t kBoldUnderlineColour = 14;  // yellow
constexpr uint8_t kDimColour = 8;             // dark grey, for dim text in the text colour

struct TextOptions {
  std::string name = "-";  // for messages
  bool cp437Input = false;
  bool strict = false;
  int linesPerPage = kDefaultLinesPerPage;
  int tabWidth = 8;
  int wrap = 0;  // 0 = fold only where a line runs out of bytes
  int maxLineBytes = kMaxTableLine;
  // Whether --storage compressed may be suggested for lines too long for
  // line tables (not to a pop-up document, which needs them).
  bool blocksAllowed = true;
  int mostLinesPerPage = kMaxLinesPerPage;  // for the advice when the pages run out
  bool checkStart = true;                   // say so when the text starts like compressed or binary data
  bool trimTrailingBlanks = true;
  // The text attribute of a document with colours; reverse video of the
  // text colour swaps its two colours.
  int textAttr = 0x07;
};

struct TextPosition {
  int line = 0;
  int64_t column = 0;
};

using PlaceOfLine = std::pair<int, int>;  // 0-based page and line

struct ConvertedText {
  std::vector<std::vector<std::string>> pages;  // code page 437 lines with colour codes
  // For input line i (1-based) the place of the first document line it
  // gave, or of the next one when it gave none.
  std::vector<PlaceOfLine> placeOfInputLine;
  int pageCount = 0;
  int inputLines = 0;
  // Characters code page 437 lacks: all of them, and those of them that
  // became "?" for want of a look-alike.
  int replacements = 0;
  int unknownReplaced = 0;
  TextPosition firstReplacement;
  char32_t firstReplaced = 0;
  TextPosition firstUnknown, firstLookAlike;
  char32_t firstUnknownChar = 0, firstLookAlikeChar = 0;
  // Input lines folded, without --wrap, where they ran out of the bytes a
  // line of the storage form holds, and the first of them.
  int foldedLines = 0;
  int firstFoldedLine = 0;
  // Escape sequences that only style the terminal and were left out.
  int ignoredEscapes = 0;
  TextPosition firstIgnoredEscape;
  // Document lines reaching past kLastVisibleColumn, and the input line of the first.
  int wideLines = 0;
  int firstWideLine = 0;
  bool coloured = false;  // an escape or colour code set a colour
  std::string error;      // "NAME:LINE:COL: message" or "NAME:LINE: message"; empty on success
  bool ok() const { return error.empty(); }
};

ConvertedText ConvertText(std::string_view input, const TextOptions& options);

// The text read a piece at a time: up to `size` bytes into `buffer`, how
// many (0 at its end); a failure goes into `error`.
using ReadText = std::function<size_t(char* buffer, size_t size, std::string& error)>;
// Takes each page as it is finished (and may move its lines away).
using TakePage = std::function<void(std::vector<std::string>& lines)>;
// ConvertText for a text of any size: only one input line and one page are
// held at a time. `pages` and `placeOfInputLine` stay empty; the places of
// the input lines that are keys of `places` are filled in.
ConvertedText ConvertTextPieces(const ReadText& read, const TextOptions& options, const TakePage& take,
                                std::map<int, PlaceOfLine>& places);

// A short text (a trailer field, an index entry, a message) as code page 437
// bytes; look-alikes (or "?") are used unless `strict`. `replaced` counts
// them, `unknown` those of them that became "?".
struct FieldConversion {
  std::string bytes;
  int replaced = 0;
  int unknown = 0;
  std::string error;  // without position; the caller names the field
  bool ok() const { return error.empty(); }
};
FieldConversion ConvertField(std::string_view text, bool cp437Input, bool strict);

// "replaced 3 character(s) missing from code page 437 with look-alikes"
// and the like: `replaced` of them, `unknown` of those with "?".
std::string ReplacementSummary(int replaced, int unknown);

// 1966020 as "1,966,020".
std::string Thousands(int64_t n);
// What the pages hold at `linesPerPage` lines a page, and at the most
// lines a page allows: "at 60 lines a page a document holds 1,966,020
// lines; --lines-per-page 82 holds 2,686,894".
std::string PageLimitAdvice(int linesPerPage, int mostLinesPerPage);
// What the first bytes of an input look like when it is no text: "this
// looks like compressed data (gzip): zcat FILE | docbuild - ..." and the
// like; empty for what may be text. `name` is the file, or "<stdin>".
std::string DescribeNonText(std::string_view head, bool cp437Input, const std::string& name);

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

// Documents whose input sets colours are shown on black unless --text-attr
// says otherwise, since coloured output is made for a dark terminal.
constexpr int kColourInputTextAttr = 0x07;

struct BuildOptions {
  TextOptions text;
  // None: compressed page blocks, or packed line tables for a document
  // offering the pop-up viewer, which needs line tables.
  std::optional<StorageForm> storage;
  bool separators = false;
  std::string outputName;  // base name goes into storedFileName
  // Author fields, UTF-8 (or code page 437 with cp437Input).
  std::string title, banner, password, printDevice;
  int barAttr = kDefaultBarAttr;
  std::optional<int> colourTextAttr;  // none: kDefaultColourTextAttr, or kColourInputTextAttr
  int monoTextAttr = kDefaultMonoTextAttr;
  int bannerAttr = kDefaultBannerAttr;
  int indexAttr = kDefaultIndexAttr;
  int indexSelectAttr = kDefaultIndexSelectAttr;
  bool offerMenu = false, startInViewer = false, printEnabled = false, popupEnabled = false;
  bool formFeedAfterPage = false, useBookmarkFile = false, searchIgnoresCase = false;
  bool showPageIndicator = false;
  bool verbose = false;  // also tell the characters shown by look-alikes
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
// Writes the document's bytes in order as they are made; returns an error,
// empty on success.
using WriteBytes = std::function<std::string(std::string_view bytes)>;
// BuildDocument reading its input a piece at a time and writing the
// document as it goes, the result's `document` left empty: it holds a page,
// an input line and the page table at a time. On failure part of the
// document may have been written.
BuildResult BuildDocumentPieces(const BuildOptions& options, std::string_view program, const ReadText& read,
                                const WriteBytes& write);
// Looks at an input file from its current offset before the build starts:
// what its first bytes look like, and whether its line ends and form feeds
// alone need more pages than a document holds. Returns the error, empty
// when the build may start (a pipe or a device is not looked at).
std::string CheckInputFile(int fd, const BuildOptions& options);

// The built-in messages as a messages file: each after a comment line
// ("# ...") naming its number, where the viewer shows it and its room.
std::string MessagesTemplate();

// ---- the command line (options.cpp) ----------------------------------------------
enum class Command : uint8_t { Build, Dump, Extract, Help, Version, MessagesTemplate };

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
// Writes the document text to `out` a page at a time: lines, pages ended by
// form feeds, colour codes as SGR escapes; UTF-8 unless `cp437Output`.
// Returns the error, empty on success; a damaged page ends the text there.
std::string ExtractDocument(std::string_view file, bool cp437Output, std::ostream& out);
// The lines of page p (0 = messages) of a viewer file, colour codes kept.
struct PageLines {
  std::vector<std::string> lines;
  std::string error;
  bool ok() const { return error.empty(); }
};
PageLines ReadDocumentPage(std::string_view file, int page);

// ---- the output file (output_file.cpp) -------------------------------------------
// Files are compared by device and inode: two names of one file are one.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// A file the build reads, which it must not write over.
struct InputFile {
  std::string role;  // "the input", "the viewer program" ...
  std::string path;
  FileIdentity id;
};
// Reads a whole file (a FIFO too, not a directory) and adds it to `inputs`.
// Returns the error, empty on success.
std::string ReadInputFile(const std::string& path, const std::string& role, std::string& bytes,
                          std::vector<InputFile>& inputs);
// Opens a file (a FIFO too, not a directory) to read, into `fd`, and adds
// it to `inputs`. Returns the error, empty on success.
std::string OpenInputFile(const std::string& path, const std::string& role, int& fd,
                          std::vector<InputFile>& inputs);
// Up to `size` bytes of the open file `fd` named `path`; a failure goes
// into `error`.
size_t ReadPiece(int fd, const std::string& path, char* buffer, size_t size, std::string& error);
// The identity of an open regular file (standard input redirected from one).
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

// The file being written: a file without a name in its target's directory
// (or, where the file system cannot make one, a file under a temporary
// name beside the target), named when it is whole and renamed into place.
// While a temporary name exists, SIGINT, SIGTERM and SIGHUP remove it
// before they end the program.
struct OutputFile {
  std::string path;    // as given
  std::string target;  // `path`, or the regular file a symbolic link there leads to
  std::string temp;    // the temporary name, once there is one
  int fd = -1;
  bool allowUnnamed = true;  // false: a temporary name from the start
  bool unnamed = false;
  bool existed = false;
  unsigned mode = 0;          // of the file written: the old file's, or the one given for a new file
  unsigned uid = 0, gid = 0;  // of the file replaced
};
// Takes `path` as an output: a new name, a regular file or a symbolic link
// to one, and none of `inputs`. Returns the error, empty on success.
std::string CheckOutput(const std::string& path, const std::vector<InputFile>& inputs, OutputFile& out);
// Creates the temporary file; a new file gets the permission bits `newMode`.
std::string CreateTemporary(OutputFile& out, unsigned newMode);
std::string WriteOutput(OutputFile& out, std::string_view bytes);
// Gives the file its mode and owner and renames it into place; `notes`
// hears of an owner that could not be kept. A failure abandons the file.
std::string CommitOutput(OutputFile& out, std::vector<std::string>& notes);
// Removes the temporary file.
void AbandonOutput(OutputFile& out);

// ---- main line (run.cpp) ---------------------------------------------------------
// The whole program: `args` without the program name; `selfDir` is where
// docbuild lives (the default viewer is docview there).
int RunDocbuild(const std::vector<std::string>& args, const std::string& selfDir, std::istream& in,
                std::ostream& out, std::ostream& err);

}  // namespace docview
