// The screen layer: cells straight into video memory, the BIOS for the rest.
//
// Every drawing operation asks the video BIOS for the mode (columns and
// active page) and computes cell addresses itself; characters and
// attributes are never written through BIOS character services. The
// adapter is classified once (DetectMonitor), which also fixes the video
// segment and whether cells must be touched in horizontal retrace only. The
// layer's own state is a record in the program's memory, so a machine reset
// starts it afresh and a swap of the program's memory carries it.
#include "viewer/screen.h"

#include <algorithm>
#include <array>

#include "machine/memory_map.h"
#include "machine/pc.h"

namespace docview {

namespace {

// All zero is the layer before its first use: nothing detected, no box,
// no handlers.
struct ScreenLayer {
  uint8_t detected;
  uint8_t retraceWait;
  MonitorType monitor;
  uint16_t videoSeg;  // fixed by DetectMonitor
  // The columns a box covers on each row, until they are drawn over or the
  // screen is cleared: a box on the screen belongs to a dialog that has not
  // ended. Columns start at 1: empty where left is 0 or right < left.
  struct BoxSpan {
    int16_t left, right;
  };
  std::array<BoxSpan, 51> boxSpans;
  FarPtr onEnd, onShrink;  // registered handlers; 0000:0000 = none
};

static_assert(sizeof(ScreenLayer) <= kScreenDataSize);

ScreenLayer& Layer() { return ProgramRecord<ScreenLayer>(kScreenDataOffset); }

bool Empty(const ScreenLayer::BoxSpan& span) { return span.left == 0 || span.right < span.left; }

Registers Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  CallInterrupt(kVideoInterrupt, r);
  return r;
}

bool MonoController() { return ReadWord(kBiosSeg, kBdaCrtcBase) == kMonoCrtc; }

void BoxDrawn(int top, int left, int bottom, int right) {
  for (int row = std::max(top, 1); row <= std::min(bottom, 50); ++row) {
    auto& span = Layer().boxSpans[size_t(row)];
    const bool empty = Empty(span);
    span.left = int16_t(empty ? left : std::min<int>(span.left, left));
    span.right = int16_t(empty ? right : std::max<int>(span.right, right));
  }
}

// Cells of a rectangle were written again: a box they cover whole on a row is gone there.
void DrawnOver(int top, int left, int bottom, int right) {
  for (int row = std::max(top, 1); row <= std::min(bottom, 50); ++row) {
    auto& span = Layer().boxSpans[size_t(row)];
    if (left <= span.left && span.right <= right) span = {};
  }
}

bool BoxShown() {
  for (const auto& span : Layer().boxSpans)
    if (!Empty(span)) return true;
  return false;
}

// Where one page of the current mode lies and how long its rows are, and
// whether its cells wait for the retrace (noted once per operation).
struct PageGeometry {
  uint16_t seg;
  int columns;
  uint8_t activePage;
  bool retraceWait;
};

PageGeometry Geometry(int page) {
  DetectMonitor();
  Registers r = Video(0x0F00);
  int columns = r.ah();
  int p = page < 0 ? r.bh() : page;
  uint32_t pageOffset = uint32_t(p) * ReadWord(kBiosSeg, kBdaRegenLength);
  const ScreenLayer& layer = Layer();
  return PageGeometry{uint16_t(layer.videoSeg + (pageOffset >> 4)), columns, r.bh(), layer.retraceWait != 0};
}

uint16_t CellOffset(const PageGeometry& g, int row, int column) {
  return uint16_t(((row - 1) * g.columns + (column - 1)) * 2);
}

// On a colour graphics adapter a cell is touched only at the start of a
// horizontal retrace, with interrupts off for that one access (there is no
// interrupt flag to model, so only the waits are done).
void WaitRetrace(const PageGeometry& g) {
  if (!g.retraceWait) return;
  while (InPort(kColourStatus) & 1) {
  }
  while (!(InPort(kColourStatus) & 1)) {
  }
}

void PutByte(const PageGeometry& g, uint16_t off, uint8_t v) {
  WaitRetrace(g);
  WriteByte(g.seg, off, v);
}

uint16_t GetCell(const PageGeometry& g, uint16_t off) {
  WaitRetrace(g);
  return ReadWord(g.seg, off);
}

void PutCell(const PageGeometry& g, uint16_t off, uint16_t v) {
  WaitRetrace(g);
  WriteWord(g.seg, off, v);
}

// Writes a character, and the attribute unless attr is 255.
void PutChar(const PageGeometry& g, uint16_t off, uint8_t c, int attr) {
  if (attr == 255) {
    PutByte(g, off, c);
  } else {
    PutCell(g, off, uint16_t(c | ((attr & 0xFF) << 8)));
  }
}

// Enhanced and VGA-class adapters keep the row count in the BIOS data area.
bool KeepsRowCount(MonitorType m) {
  return (m >= monitor::EgaMono && m <= monitor::VgaColour) || m == monitor::Ega200Lines ||
         m == monitor::VgaMono;
}

// Display codes of the display-combination service (1A00h).
constexpr uint8_t kVgaMonoDisplay = 0x07, kVgaColourDisplay = 0x08, kMcgaMonoDisplay = 0x0B;

// What the display-combination service answered, if it did.
struct DisplayCombination {
  bool supported;
  uint8_t active, alternate;
};

DisplayCombination QueryDisplayCombination() {
  Registers r = Video(0x1A00);
  return DisplayCombination{r.al() == 0x1A, r.bl(), r.bh()};
}

// VGA-class and able to show 43 or 50 rows: it drives a colour display, or
// it is the only adapter in the machine.
bool VgaQualifies() {
  DisplayCombination dc = QueryDisplayCombination();
  if (!dc.supported || (dc.active != kVgaMonoDisplay && dc.active != kVgaColourDisplay)) return false;
  return dc.active == kVgaColourDisplay || dc.alternate == 0;
}

void SetCrtcRegister(uint8_t index, uint8_t v) {
  uint16_t base = ReadWord(kBiosSeg, kBdaCrtcBase);
  OutPort(base, index);
  OutPort(uint16_t(base + 1), v);
}

}  // namespace

// ---- cursor -------------------------------------------------------------

void MoveCursor(int row, int column) {
  Registers q = Video(0x0F00);
  Video(0x0200, uint16_t(q.bh() << 8), 0, uint16_t(((row - 1) << 8) | ((column - 1) & 0xFF)));
}

CursorState GetCursor() {
  Registers q = Video(0x0F00);
  Registers r = Video(0x0300, uint16_t(q.bh() << 8));
  return CursorState{r.ch(), r.cl(), r.dh(), r.dl()};
}

void SetCursor(const CursorState& saved) {
  Registers q = Video(0x0F00);
  Video(0x0200, uint16_t(q.bh() << 8), 0, uint16_t((saved.row << 8) | saved.column));
  Video(0x0100, 0, uint16_t((saved.startLine << 8) | saved.endLine));
}

void ShowCursor() {
  CursorState c = GetCursor();
  Video(0x0100, 0, uint16_t(((c.startLine & ~0x20) << 8) | c.endLine));
}

void HideCursor() {
  CursorState c = GetCursor();
  Video(0x0100, 0, uint16_t(((c.startLine | 0x20) << 8) | c.endLine));
}

// ---- drawing --------------------------------------------------------------

void PrintAtCursor(std::string_view text, int attr) {
  PageGeometry g = Geometry(kActivePage);
  Registers r = Video(0x0300, uint16_t(g.activePage << 8));
  uint16_t off = CellOffset(g, r.dh() + 1, r.dl() + 1);
  // A text never runs on into the next row: what passes the row's end is cut.
  const size_t room = r.dl() < g.columns ? size_t(g.columns - r.dl()) : 0;
  for (char c : text.substr(0, std::min(text.size(), room))) {
    PutChar(g, off, uint8_t(c), attr);
    off = uint16_t(off + 2);
  }
  const int written = int(std::min(text.size(), room));
  DrawnOver(r.dh() + 1, r.dl() + 1, r.dh() + 1, r.dl() + written);
}

void FillBox(int top, int left, int bottom, int right, int attr, int page) {
  BoxDrawn(top, left, bottom, right);
  PageGeometry g = Geometry(page);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) PutChar(g, CellOffset(g, row, col), ' ', attr);
  }
}

void DrawFrame(int top, int left, int bottom, int right, int style, int attr, int page) {
  // horizontal, vertical, top-left, top-right, bottom-left, bottom-right
  static constexpr uint8_t kPieces[4][6] = {
      {196, 179, 218, 191, 192, 217},
      {205, 186, 201, 187, 200, 188},
      {205, 179, 213, 184, 212, 190},
      {196, 186, 214, 183, 211, 189},
  };
  uint8_t p[6];
  if (style >= 1 && style <= 4) {
    std::copy(kPieces[style - 1], kPieces[style - 1] + 6, p);
  } else {
    std::fill(p, p + 6, uint8_t(style));
  }
  BoxDrawn(top, left, bottom, right);
  PageGeometry g = Geometry(page);
  auto put = [&](int row, int col, uint8_t c) { PutChar(g, CellOffset(g, row, col), c, attr); };
  put(top, left, p[2]);
  put(top, right, p[3]);
  put(bottom, left, p[4]);
  put(bottom, right, p[5]);
  for (int col = left + 1; col < right; ++col) {
    put(top, col, p[0]);
    put(bottom, col, p[0]);
  }
  for (int row = top + 1; row < bottom; ++row) {
    put(row, left, p[1]);
    put(row, right, p[1]);
  }
}

void PaintAttr(int top, int left, int bottom, int right, int attr) {
  PageGeometry g = Geometry(kActivePage);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      PutByte(g, uint16_t(CellOffset(g, row, col) + 1), uint8_t(attr));
    }
  }
}

void SaveRegion(int top, int left, int bottom, int right, uint16_t* buffer, int page) {
  PageGeometry g = Geometry(page);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) *buffer++ = GetCell(g, CellOffset(g, row, col));
  }
}

void RestoreRegion(int top, int left, int bottom, int right, const uint16_t* buffer, int page) {
  PageGeometry g = Geometry(page);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) PutCell(g, CellOffset(g, row, col), *buffer++);
  }
  DrawnOver(top, left, bottom, right);
}

namespace {

void CopyRow(const PageGeometry& g, int from, int to, int left, int right) {
  for (int col = left; col <= right; ++col) {
    PutCell(g, CellOffset(g, to, col), GetCell(g, CellOffset(g, from, col)));
  }
}

void BlankRow(const PageGeometry& g, int row, int left, int right) {
  for (int col = left; col <= right; ++col) PutByte(g, CellOffset(g, row, col), ' ');
}

}  // namespace

void ScrollRegionUp(int top, int left, int bottom, int right, int n, int page) {
  if (n <= 0) return;
  PageGeometry g = Geometry(page);
  n = std::min(n, bottom - top + 1);
  for (int row = top; row + n <= bottom; ++row) CopyRow(g, row + n, row, left, right);
  for (int row = bottom - n + 1; row <= bottom; ++row) BlankRow(g, row, left, right);
}

void ScrollRegionDown(int top, int left, int bottom, int right, int n, int page) {
  if (n <= 0) return;
  PageGeometry g = Geometry(page);
  n = std::min(n, bottom - top + 1);
  for (int row = bottom; row - n >= top; --row) CopyRow(g, row - n, row, left, right);
  for (int row = top; row < top + n; ++row) BlankRow(g, row, left, right);
}

void ClearScreen() {
  Registers q = Video(0x0F00);
  int rows = ScreenRowsFromBios();
  Video(0x0600, 0x0700, 0, uint16_t(((rows - 1) << 8) | ((q.ah() - 1) & 0xFF)));
  Video(0x0200, 0, 0, 0);
  Layer().boxSpans = {};
  RepaintScreen();  // a new picture starts: nothing else stays on the display
}

void RepaintScreen() { CurrentHost().Repaint(); }

uint16_t CellAt(int row, int column) {
  PageGeometry g = Geometry(kActivePage);
  return GetCell(g, CellOffset(g, row, column));
}

// ---- keyboard and timer ---------------------------------------------------

namespace {

// The host's requests, served where the program reads keys: true when the
// shrink handler changed the mode.
bool ServeHostRequests() {
  Host& host = CurrentHost();
  if (host.EndRequested()) {
    Registers r;
    CallFar(Layer().onEnd, r);
    host.EndAsRequested();
  }
  const FarPtr shrink = Layer().onShrink;
  const int rows = ScreenRowsFromBios(), largest = LargestTextRows();
  // 24 rows stand in for 25 only while the display is too short for them.
  const bool refit = rows > largest || (rows == 24 && largest >= 25);
  if (shrink == FarPtr{} || BoxShown() || !refit) return false;
  Registers r;
  CallFar(shrink, r);
  return r.ax != 0;
}

FarPtr HandlerAddress(InterruptHandler handler) { return handler ? RegisterHandler(handler) : FarPtr{}; }

}  // namespace

void SetEndHandler(InterruptHandler handler) { Layer().onEnd = HandlerAddress(handler); }
void SetShrinkHandler(InterruptHandler handler) { Layer().onShrink = HandlerAddress(handler); }
void ForgetBoxes() { Layer().boxSpans = {}; }

KeyCode ReadKey() {
  Registers r;
  r.ax = 0x0100;
  CallInterrupt(kKeyboardServiceInterrupt, r);
  if (ServeHostRequests()) return key::CtrlL;  // a waiting key stays for the next read
  if (r.flags & kFlagZero) return key::None;
  r.ax = 0x0000;
  CallInterrupt(kKeyboardServiceInterrupt, r);
  return r.al() != 0 ? KeyCode(r.al()) : KeyCode(-int(r.ah()));
}

bool KeyWaiting() {
  // Head and tail are neighbours in the data area: one look at both.
  const uint8_t* p = MemPtr(kBiosSeg, kBdaKbdHead);
  static_assert(kBdaKbdTail == kBdaKbdHead + 2);
  return p[0] != p[2] || p[1] != p[3];
}

void Beep() {
  Registers q = Video(0x0F00);
  Video(0x0E07, uint16_t(q.bh() << 8));
}

uint32_t ReadTicks() {
  Registers r;
  r.ax = 0x0000;
  CallInterrupt(kClockInterrupt, r);
  return (uint32_t(r.cx) << 16) | r.dx;
}

void WaitTicks(int n) {
  if (n <= 0) return;
  // Counting changes of the low byte, not comparing counts, keeps the wait
  // short across the wrap at midnight. The starting value comes from the
  // data area so that it is not itself a repeated look that sleeps.
  SyncClock();
  uint8_t last = ReadByte(kBiosSeg, kBdaTicks);
  for (int changes = 0; changes < n;) {
    uint8_t now = uint8_t(ReadTicks());
    if (now != last) {
      ++changes;
      last = now;
    }
  }
}

// ---- adapter and modes ----------------------------------------------------

MonitorType DetectMonitor() {
  ScreenLayer& layer = Layer();
  if (layer.detected) return layer.monitor;
  layer.detected = 1;
  bool mono = MonoController();
  layer.videoSeg = mono ? kVideoMonoSeg : kVideoColourSeg;
  layer.retraceWait = 0;
  auto classify = [&]() -> MonitorType {
    if (mono) {
      uint8_t first = InPort(kMonoStatus) & 0x80;
      for (int i = 0; i < 32768; ++i) {
        if ((InPort(kMonoStatus) & 0x80) != first) return monitor::Hercules;
      }
    }
    DisplayCombination dc = QueryDisplayCombination();
    if (dc.supported) {
      if (dc.active == kVgaMonoDisplay) return mono ? monitor::VgaOnMonoController : monitor::VgaMono;
      if (dc.active == kVgaColourDisplay) return mono ? monitor::VgaOnMonoController : monitor::VgaColour;
    }
    Registers e = Video(0x1200, 0x0010);
    if (e.bl() != 0x10) {
      bool colourMode = e.bh() == 0;
      if ((e.cl() & 0x06) == 0x06) {
        if (colourMode) return monitor::Ega200Lines;
      } else {
        return colourMode ? monitor::EgaColour : monitor::EgaMono;
      }
    }
    if (mono) return monitor::Mda;
    DisplayCombination again = QueryDisplayCombination();
    if (!again.supported) {
      layer.retraceWait = 1;
      return monitor::Cga;
    }
    return again.active == kMcgaMonoDisplay ? monitor::McgaMono : monitor::McgaColour;
  };
  layer.monitor = classify();
  return layer.monitor;
}

// Other adapters always have 25 rows, except on a display too short for
// them, whose 24 rows the BIOS notes in the data area as well.
int ScreenRowsFromBios() {
  const int noted = ReadByte(kBiosSeg, kBdaRowsMinus1) + 1;
  return KeepsRowCount(DetectMonitor()) || noted == 24 ? noted : 25;
}

int LargestTextRows() { return CurrentHost().MaxRows(); }

bool SetTextRows(int rows) {
  if (rows != 24 && rows != 25 && rows != 43 && rows != 50) return false;
  // 24 rows are what a display too short for 25 shows in their place.
  if (rows > LargestTextRows() || (rows == 24 && LargestTextRows() >= 25)) return false;
  MonitorType m = DetectMonitor();
  bool vgaClass = m == monitor::VgaOnMonoController || m == monitor::VgaColour || m == monitor::VgaMono;
  bool vga = vgaClass && VgaQualifies();
  bool enhancedColour = m == monitor::EgaColour;  // enhanced adapter with an enhanced colour display
  if (rows == 43 && !vga && !enhancedColour) return false;
  if (rows == 50 && !vga) return false;

  uint8_t mode = Video(0x0F00).al() & 0x7F;
  if (mode > 3 && mode != 7) mode = MonoController() ? 7 : 3;  // back to text from a graphics mode
  if (vgaClass) Video(0x1200 | (rows == 43 ? 1 : 2), 0x0030);  // 350 or 400 scan lines
  Video(mode);
  if (rows > 25) {
    Video(0x1112, 0x0000);  // ROM 8x8 set into block 0: the BIOS recomputes the rows
    if (!vga) {
      // The enhanced adapter's BIOS sets a cursor that does not fit 8-line
      // characters; put one at the foot of the cell.
      SetCrtcRegister(0x0A, 6);
      SetCrtcRegister(0x0B, 0);
    }
  }
  return ScreenRowsFromBios() == rows;
}

// ---- built on the primitives ----------------------------------------------

void PrintAt(int row, int column, std::string_view text, int attr) {
  MoveCursor(row, column);
  PrintAtCursor(text, attr);
}

void DrawBox(int top, int left, int bottom, int right, int style, int attr) {
  FillBox(top, left, bottom, right, attr, kActivePage);
  DrawFrame(top, left, bottom, right, style, attr, kActivePage);
}

BoxRect CentredBox(int screenRows, int h) {
  int top = (screenRows - h) / 2 + 1;
  return BoxRect{top, 14, top + h, 67};
}

int CentredColumn(int length) { return 40 - length / 2; }

void PrintInBox(const BoxRect& box, int row, int column, std::string_view text, int attr) {
  const int room = box.right - column;
  if (room > 0) PrintAt(row, column, text.substr(0, size_t(room)), attr);
}

int CentredRoom(const BoxRect& box, int reserve) {
  // Longer texts start further left and end further right: the first length
  // that fits is the longest.
  for (int length = box.right - box.left - 1 - reserve; length > 0; --length) {
    const int column = CentredColumn(length);
    if (column > box.left && column + length - 1 + reserve < box.right) return length;
  }
  return 0;
}

int PrintCentred(const BoxRect& box, int row, std::string_view text, int attr, int reserve) {
  const std::string_view shown = text.substr(0, std::min(text.size(), size_t(CentredRoom(box, reserve))));
  const int column = CentredColumn(int(shown.size()));
  PrintAt(row, column, shown, attr);
  return column + int(shown.size());
}

}  // namespace docview
