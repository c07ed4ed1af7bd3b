// The document container: the data a builder appends to the viewer program,
// and the viewer's access to it.
//
// The viewer file is the program followed by the message table (page 0), the
// pages, an optional index, the page table and, as its last 370 bytes, the
// DocTrailer. Positions in the file are 1-based int32 values; integers are
// little-endian. Records are read and written field by field.
//
// Sections: records and codecs (doc_trailer.cpp), opening (open_document.cpp),
// messages and the text unpacker (messages.cpp, text_unpacker.cpp), line and
// page access (line_buffer.cpp), the block expander (block_expander.cpp),
// saved settings (saved_settings.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "container/message_numbers.h"

namespace docview {

// ---- records ------------------------------------------------------------
constexpr size_t kTrailerSize = 370;
constexpr size_t kPageRecordSize = 6;
constexpr size_t kIndexEntrySize = 10;
constexpr int16_t kTrailerSignature = -18;
constexpr int kMessageCount = 63;
constexpr int32_t ForceRedraw = -999;

struct BookmarkSlot {
  char name[26];  // blank-padded; all blanks when never set
  int32_t line;   // 0 = none
};

struct PageRecord {
  int32_t position;  // of the page's line table or page block
  int16_t count;     // lines; in block form negative = stored uncompressed
};

struct IndexEntry {
  int32_t line;
  int32_t textPosition;
  int16_t textLength;
};

// The 370-byte trailer, field for field (offsets in the comments).
struct DocTrailer {
  int16_t signature;          // 0: -18
  char storedFileName[12];    // 2
  char title[39];             // 14
  char menuBannerText[35];    // 53
  char password[12];          // 88: scrambled, blank-padded
  char printDevice[18];       // 100
  int32_t pageTablePos;       // 118
  int16_t pageCount;          // 122
  int16_t linesPerPage;       // 124
  int32_t indexTablePos;      // 126
  int16_t indexCount;         // 130
  int16_t indexWidth;         // 132
  int16_t indexAttr;          // 134
  int16_t indexSelectAttr;    // 136
  int16_t bookmarkCount;      // 138
  BookmarkSlot bookmarks[5];  // 140
  int32_t jumpDepth;          // 290
  int32_t jumpStack[10];      // 294
  int32_t savedTopLine;       // 334
  int16_t barAttr;            // 338
  int16_t monoTextAttr;       // 340
  int16_t colourTextAttr;     // 342
  int16_t terminalColours;    // 344: flag, 07h text in the terminal's own colours
  int16_t menuBannerAttr;     // 346
  int16_t formFeedAfterPage;  // 348
  int16_t useBookmarkFile;    // 350
  int16_t reserved352;        // 352: preserved
  int16_t searchIgnoresCase;  // 354
  int16_t showPageIndicator;  // 356
  int16_t offerMenu;          // 358
  int16_t startInViewer;      // 360
  int16_t printEnabled;       // 362
  int16_t popupEnabled;       // 364
  int16_t pageSeparator;      // 366
  int16_t pageBlocks;         // 368
};

void EncodeTrailer(const DocTrailer& t, uint8_t out[kTrailerSize]);
DocTrailer DecodeTrailer(const uint8_t in[kTrailerSize]);
void EncodePageRecord(const PageRecord& r, uint8_t out[kPageRecordSize]);
PageRecord DecodePageRecord(const uint8_t in[kPageRecordSize]);
void EncodeIndexEntry(const IndexEntry& e, uint8_t out[kIndexEntrySize]);
IndexEntry DecodeIndexEntry(const uint8_t in[kIndexEntrySize]);

// A trailer as a new builder writes it: signature set, texts blank, counts 0.
DocTrailer BlankTrailer();

// Fixed-length text fields: blank-padded, trimmed of trailing blanks on use.
std::string FieldText(const char* field, size_t size);
void SetFieldText(char* field, size_t size, std::string_view text);
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
  SetFieldText(field, N, text);
}

// ---- the run's container state (one instance, in program memory) --------
struct MessageTable {
  int32_t messagePos[kMessageCount + 1];  // file position, or offset in the message block
  int16_t messageLen[kMessageCount + 1];  // signed stored length
};

constexpr int kLineIndices = 165;  // LineBuffer indices 0..164
constexpr int kSlotLines = 82;     // most lines a page slot holds
constexpr int kBlockCapacity = 32767;

// One page read on its own, beside the two-page buffer: for window rows the
// pair does not reach. Its block always holds the page's text, and its
// positions are 1-based offsets in the block whatever the storage form.
struct FurtherPage {
  int16_t page;  // 0 = none
  int16_t count;
  int32_t linePos[kSlotLines + 1];  // index 1..count; 0 empty
  int16_t lineLen[kSlotLines + 1];  // signed stored length
  uint16_t blockLength;
  uint8_t block[kBlockCapacity];
};

struct LineBuffer {
  int32_t linePos[kLineIndices];  // 0 empty, -1 separator
  int16_t lineLen[kLineIndices];
  int16_t slot1Page, slot2Page;  // 0 or ForceRedraw = none
  int16_t bufferPage;
  int32_t bufferFirstLine;
  PageRecord current;  // last ReadPageRecord
  int16_t lastPageLines;
  uint16_t blockLength[3];  // slot 0 message block, slots 1 and 2
  uint8_t block[3][kBlockCapacity];
  // Line table form: the file position of the first byte of block slot 1
  // or 2 while it holds its page's text (LoadPageText); 0 = not held.
  int32_t heldTextPos[3];
  FurtherPage further;
};

struct CurrentMessageText {
  int16_t length;
  uint8_t text[256];
};

// Where SaveTrailer writes the trailer; chosen by each OpenDocument.
enum class SaveInto : int16_t {
  Nothing = 0,
  Document,      // the viewer file's own last 370 bytes
  BookmarkFile,  // saveTarget, in the current directory
  StateFile,     // saveTarget, in the reader's state directory
};

struct ContainerData {
  DocTrailer trailer;
  MessageTable messages;
  CurrentMessageText currentMessage;
  LineBuffer lineBuffer;
  int32_t documentHandle;  // -1 when closed
  int16_t openFailed;
  char programPath[4096];  // NUL-terminated
  char saveTarget[4096];   // NUL-terminated
  SaveInto saveInto;
  uint8_t loadedTrailer[kTrailerSize];  // the trailer as this run found it, encoded
  // Work tables of the block expander, kept for the run once taken: per
  // entry its prefix code, where its string starts in the text expanded so
  // far, and for how many codes after its creation that copy stays its
  // string (block_expander.cpp).
  uint16_t expanderPrefix[8192];
  uint16_t expanderStart[8192];
  uint16_t expanderLife[8192];
};

ContainerData& Container();
inline DocTrailer& Trailer() { return Container().trailer; }
inline LineBuffer& Buffer() { return Container().lineBuffer; }
int PageStride();  // linesPerPage + pageSeparator

// ---- finding and opening the document -------------------------------------
// Sets programPath: `knownPath` when given (the path the program was started
// from, passed on by a re-execution), else the running executable.
void FindProgramPath(std::string_view knownPath = {});
std::string_view ProgramPath();
// Opens programPath for reading (it is held open, so that a save writes
// into this very file), reads and checks the trailer, loads the messages,
// notes the last page, reads the bookmark file. Result also kept in
// openFailed. A failure writes the console line, which `resident`
// suppresses; the bell is the caller's.
bool OpenDocument(bool resident = false);
void CloseDocument();
void ReadPageRecord(int page);
// Target line and text of index entry i (1-based); reads the file each time.
int32_t ReadIndexEntry(int entry, std::string* text = nullptr);

// ---- messages and the text unpacker ---------------------------------------
void LoadMessageTable();
std::string FetchMessage(int n);
std::string FillPlaceholder(int n, std::string_view text);
void LoadMessage(int n);
std::string_view CurrentMessage();
void ConsoleMessage(int n);
std::string TextUnpacker(std::string_view packed);
// Longest text the unpacker produces (its expansion area).
constexpr size_t kExpansionArea = 154;
// The same into `out`, which holds kExpansionArea bytes; returns the length.
size_t TextUnpacker(std::string_view packed, char* out);

// ---- line and page access ---------------------------------------------------
void LoadPage(int page, int indexOffset, int blockSlot);
void LoadPagePair(int page);
// Page records read ahead, many at a time, for a walk through the document;
// the walker keeps them for as long as its walk lasts.
struct RecordsAhead {
  int first = 0, count = 0;  // the records of pages first to first + count - 1
  uint8_t bytes[64 * kPageRecordSize];
};
// LoadPagePair for a walk through the document: the page records come from
// `records` (read into it when missing), the pages it reads come in with
// one read, and in line tables their texts are held as well (LoadPageText).
// Fewer reads than LoadPagePair's; what the buffer holds afterwards is the
// same.
void LoadPagePairAhead(int page, RecordsAhead& records);
// Reads the whole stored text of the page in slot 1 or 2 into its block
// slot with one read, so that FetchLine serves the page from memory until
// the slot is loaded again. Page blocks are held from the start; this is for
// line tables.
void LoadPageText(int blockSlot);
// Line index k's stored bytes where they are in memory already: an empty
// or separator line, a line of a page block or of a page text held whole.
// `packed`: the bytes still need the TextUnpacker. False when the line must
// be read from the file. The bytes stay valid until the slot is loaded again.
bool LineInMemory(int index, std::string_view& bytes, bool& packed);
// A line's stored bytes as LineInMemory gives them; inMemory is its result.
struct LineBytes {
  std::string_view bytes;
  bool packed = false;
  bool inMemory = false;
};
// LineInMemory for indices from to to, into lines[0 ... to - from]: one
// call for a scan that looks at every line of the pair.
void LinesInMemory(int from, int to, LineBytes* lines);
std::string FetchLine(int index);
std::string FetchPlainLine(int index);
std::string StripColourCodes(std::string_view text);
void NoteLastPage();
// Line `line` (1 to pageStride) of page `page` with its colour codes, for a
// window taller than the two pages: the page is read, with its text, into
// the further page unless it is there already; the two-page buffer and the
// current PageRecord stay as they are. Separator lines and lines beyond a
// page or the document come out as FetchLine gives them.
std::string FetchFurtherLine(int page, int line);

// ---- a page decoded apart (the search's look-ahead) --------------------------
// Bytes of the document file read apart (by a helper): `length` bytes
// from 1-based position `start`.
struct StoredBytes {
  int64_t start = 0;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
};
// The block expander's work tables and result area for a helper of its own.
struct ExpanderWork {
  uint16_t prefix[8192], start[8192], life[8192];
  uint8_t area[65536 + 16];  // the result before it is copied out, and the slack of short copies
};
// One page's lines as a load into a slot of the line buffer makes them
// (with its text held, in line tables), kept apart from the run's state.
struct ApartPage {
  int16_t count;
  int32_t linePos[kSlotLines + 1];  // index 1..count, as in the line buffer
  int16_t lineLen[kSlotLines + 1];
  int32_t textPos;  // line tables: the file position the block's text starts at
  uint16_t blockLength;
  uint8_t block[kBlockCapacity];
  ExpanderWork expander;
};
// Decodes the page of `record` as LoadPage and LoadPageText would load it,
// every byte taken from `stored`: false when it needs bytes `stored` does
// not hold (nothing is known of the page then). Touches nothing but its
// arguments, so any helper or thread may call it.
bool DecodeApartPage(const PageRecord& record, bool blockForm, int linesPerPage, const StoredBytes& stored,
                     ApartPage& page);
// Line `line` (1 to count) of a decoded page, as LineInMemory gives it.
LineBytes ApartLine(const ApartPage& page, int line, bool blockForm);
// Block form: the bytes of a decoded page's block that all its lines lie
// in, one after the other (from the first line's on).
std::string_view ApartPageText(const ApartPage& page);

// ---- the block expander ------------------------------------------------------
// Expands a compressed page block (N as a 16-bit prefix, then the codes) into
// out, at most outCapacity bytes; false leaves out untouched. out may be the
// block itself.
bool BlockExpander(const uint8_t* block, size_t blockLength, uint8_t* out, size_t outCapacity,
                   size_t& outLength);
// The same with `work` in place of the run's tables: touches nothing else.
bool BlockExpander(const uint8_t* block, size_t blockLength, uint8_t* out, size_t outCapacity,
                   size_t& outLength, ExpanderWork& work);

// ---- saved settings ------------------------------------------------------------
std::string BookmarkFileName(std::string_view programPath);
// Name of the file in the reader's state directory that keeps the state of
// the document at `fullPath` when the reader may not write the document.
std::string StateFileName(std::string_view fullPath);
// A document made to be shown at once (the builder's pager mode) has no
// lasting file: its state is kept in the state directory under a name made
// from the text's identity ("man:BASH(1)", "file:/path"), the same for
// every version of the text. Set once a process; "" for none.
void KeepStateUnderName(std::string_view identity);
// The state directory's file name for such an identity: "%" and the
// identity escaped as StateFileName does (no document's name starts so).
std::string NamedStateFileName(std::string_view identity);
// Chooses where the state is saved and reads it back from a separate file.
void ReadBookmarkFile();
// Writes the trailer back where ReadBookmarkFile chose, unless the run
// changed none of it, keeping what another reader saved there meanwhile
// where this run changed nothing of its own; closes the document. The caller has put the view's
// place and colours into the trailer first (StoreViewInTrailer).
void SaveTrailer();

// The password scrambling value shared by the builder and the viewer.
constexpr uint8_t kPasswordScramble = 0xA5;

}  // namespace docview
