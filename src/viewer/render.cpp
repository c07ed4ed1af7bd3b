// Line rendering: one document line, with its inline colour codes, becomes
// one 80-column screen row at the current horizontal offset. Colours are
// painted first, then the characters are written without touching them.
// A one-line move of the view scrolls the text rows and draws one row.
#include <string>

#include "container/doc_trailer.h"
#include "viewer/view_state.h"
#include "viewer/viewer_private.h"

namespace docview {

namespace {

constexpr int kWidth = 80;
constexpr char kCodeMarker = '\0';
constexpr char kLeftMarker = char(174);   // «
constexpr char kRightMarker = char(175);  // »

int ColourByte(const std::string& s, size_t index1) {
  return index1 <= s.size() ? uint8_t(s[index1 - 1]) : ' ';
}

// Paints the colour runs of s and removes the codes it passes; the codes
// after the first run that reaches column 80 stay in s.
void PaintColours(std::string& s, int row) {
  const ViewState& v = View();
  const int left = v.leftColumn;
  int pos = 1;
  int attr = v.textAttr;
  int end = 0;
  while (end != kWidth) {
    const size_t found = s.find(kCodeMarker, size_t(pos - 1));
    int run;
    int next = attr;
    if (found != std::string::npos) {
      const int k = int(found) + 1;
      const int fgByte = ColourByte(s, size_t(k) + 1);
      const int bgByte = ColourByte(s, size_t(k) + 2);
      const int fg = fgByte == ' ' ? v.textAttr % 16 : fgByte;
      const int bg = bgByte == ' ' ? v.textAttr / 16 : bgByte;
      next = (bg * 16 + fg) & 0xFF;
      run = k - pos;
      s.erase(found, 3);
      s.append(3, ' ');
    } else {
      run = kWidth - pos + left;
    }
    if (run != 0) {
      int first = pos - left + 1;
      end = pos + run - left;
      if (first < 1) first = 1;
      if (end > kWidth) end = kWidth;
      if (end >= 1) PaintAttr(row, first, row, end, attr);
    }
    attr = next;
    pos += run;
  }
}

size_t TrimmedLength(const std::string& s) {
  const size_t last = s.find_last_not_of(' ');
  return last == std::string::npos ? 0 : last + 1;
}

}  // namespace

// Draws a document line on a screen row, all 80 columns.
void RenderLine(std::string_view line, int row) {
  const ViewState& v = View();
  ++Viewer().renderedRows;
  std::string s(line);
  s.append(3, ' ');  // a code at the very end takes these as its colour bytes
  PaintColours(s, row);

  std::string t(kWidth, ' ');
  if (size_t(v.leftColumn) <= s.size()) {
    const std::string shown = s.substr(size_t(v.leftColumn - 1), kWidth);
    t.replace(0, shown.size(), shown);
  }
  if (v.leftColumn > 1) t[0] = kLeftMarker;
  if (TrimmedLength(s) > size_t(v.leftColumn + 82)) t[kWidth - 1] = kRightMarker;
  MoveCursor(row, 1);
  PrintAtCursor(t, 255);
}

// Rows the two pages of the line buffer do not reach (a window taller than
// two short pages) come from pages read one at a time beside the buffer, so
// that the buffer search and paste walk through stays as it is.
std::string WindowLine(int textRow) {
  const ViewState& v = View();
  const LineBuffer& b = Buffer();
  if (b.bufferFirstLine == ForceRedraw) return {};
  const int64_t index = int64_t(textRow) + v.topLine - b.bufferFirstLine;
  const int64_t stride = PageStride();
  if (index >= 0 && index <= 2 * stride && index < kLineIndices) return FetchLine(int(index));
  const int64_t line = int64_t(v.topLine) + textRow - 1;
  if (line < 1) return {};
  const int64_t page = (line - 1) / stride + 1;
  if (page > Trailer().pageCount) return {};
  return FetchFurtherLine(int(page), int((line - 1) % stride + 1));
}

// Brings the text rows up to date with topLine.
void RedrawText() {
  ViewState& v = View();
  const int textRows = v.windowRows - 2;
  const int firstRow = v.windowTopRow + 1;
  const int lastRow = v.windowBottomRow - 1;
  if (textRows >= 1 && v.topLine == v.lastDrawnTop + 1) {
    ScrollRegionUp(firstRow, 1, lastRow, kWidth, 1);
    RenderLine(WindowLine(textRows), v.windowTopRow + textRows);
  } else if (textRows >= 1 && v.topLine == v.lastDrawnTop - 1) {
    ScrollRegionDown(firstRow, 1, lastRow, kWidth, 1);
    RenderLine(WindowLine(1), firstRow);
  } else {
    for (int i = 1; i <= textRows; ++i) RenderLine(WindowLine(i), v.windowTopRow + i);
  }
  v.lastDrawnTop = v.topLine;
}

}  // namespace docview
