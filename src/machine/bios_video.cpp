// The display adapter and its video BIOS (interrupt 10h).
//
// One adapter of the kinds in AdapterKind is present. It is modelled far
// enough for a text-mode program: the BIOS data area fields a BIOS keeps
// (mode, columns, regen length, cursor, CRT controller base, row count,
// character height), the adapter queries that tell the kinds apart (EGA
// information, display combination, scan-line selection), the ROM font
// loads that change the row count, text scrolling and teletype output, the
// CRT controller registers and the status port whose bits a program watches.
#include <array>

#include "machine/bios.h"
#include "machine/pc.h"

namespace docview {

namespace {

struct VideoState {
  AdapterKind kind = AdapterKind::VgaColour;
  uint8_t switches = 0x09;
  int scanLines = 400;          // of the current mode
  int selectedScanLines = 400;  // VGA: scan lines the next mode set uses
  uint8_t crtcIndex = 0;
  std::array<uint8_t, 32> crtc{};
  uint32_t statusReads = 0;
};

VideoState video;

// ---- what the adapter kind can do ----------------------------------------

bool IsVga(AdapterKind k) {
  return k == AdapterKind::VgaColour || k == AdapterKind::VgaMono || k == AdapterKind::VgaMonoController;
}
bool IsEga(AdapterKind k) { return k == AdapterKind::EgaColour || k == AdapterKind::EgaMono; }
bool IsMcga(AdapterKind k) { return k == AdapterKind::McgaColour || k == AdapterKind::McgaMono; }
bool HasEgaBios(AdapterKind k) { return IsEga(k) || IsVga(k); }

// Adapters that only drive a monochrome monitor and start in mode 7.
bool StartsMono(AdapterKind k) {
  return k == AdapterKind::Mda || k == AdapterKind::Hercules || k == AdapterKind::EgaMono ||
         k == AdapterKind::VgaMonoController;
}

// The display-combination code of the active display (INT 10h 1A00h), 0 if
// the BIOS has no such service.
uint8_t DisplayCode(AdapterKind k) {
  // clang-format off
  switch (k) {
    case AdapterKind::VgaColour: return 0x08;
    case AdapterKind::VgaMono:
    case AdapterKind::VgaMonoController: return 0x07;
    case AdapterKind::McgaMono: return 0x0B;
    case AdapterKind::McgaColour: return 0x0C;
    default: return 0;
  }
  // clang-format on
}

bool ModeSupported(AdapterKind k, uint8_t mode) {
  if (mode == 7) return StartsMono(k) || IsVga(k);
  if (mode <= 3) return !StartsMono(k) || k == AdapterKind::VgaMonoController;
  return false;  // graphics modes are not modelled
}

// An enhanced adapter on a 200-line colour display (switches with bits 1
// and 2 set) cannot show 350 lines.
bool EgaOn200Lines() { return video.kind == AdapterKind::EgaColour && (video.switches & 0x06) == 0x06; }

int ScanLinesForModeSet(uint8_t mode) {
  AdapterKind k = video.kind;
  if (IsVga(k)) return video.selectedScanLines;
  if (IsMcga(k)) return 400;
  if (k == AdapterKind::Cga) return 200;
  if (k == AdapterKind::EgaColour && mode != 7) return EgaOn200Lines() ? 200 : 350;
  return 350;  // monochrome display
}

int FontHeightFor(int scanLines) { return scanLines >= 400 ? 16 : scanLines >= 350 ? 14 : 8; }

// A text mode has 25 rows; a display too short for 25 (an 80x24 terminal)
// shows it with 24, and says so in the row count like any other.
int TextModeRows() { return CurrentHost().MaxRows() < 25 ? 24 : 25; }

// ---- BIOS data area --------------------------------------------------------

uint16_t CrtcBase() { return ReadWord(kBiosSeg, kBdaCrtcBase); }
uint8_t Columns() { return uint8_t(ReadWord(kBiosSeg, kBdaColumns)); }
int Rows() { return ReadByte(kBiosSeg, kBdaRowsMinus1) + 1; }
uint8_t ActivePage() { return ReadByte(kBiosSeg, kBdaActivePage); }
uint16_t VideoSeg() { return CrtcBase() == kMonoCrtc ? kVideoMonoSeg : kVideoColourSeg; }

// A BIOS rounds the bytes of one page up to whole 2 KiB blocks.
uint16_t RegenLength(int rows, int columns) { return uint16_t((rows * columns * 2 + 2047) / 2048 * 2048); }

uint16_t CursorWord(uint8_t page) { return ReadWord(kBiosSeg, uint16_t(kBdaCursorPos + 2 * (page & 7))); }

// Segment and offset of a cell (0-based row and column) of a page.
struct CellAddr {
  uint16_t seg, off;
};
CellAddr Cell(uint8_t page, int row, int column) {
  uint32_t pageOffset = uint32_t(page & 7) * ReadWord(kBiosSeg, kBdaRegenLength);
  return CellAddr{uint16_t(VideoSeg() + (pageOffset >> 4)),
                  uint16_t((pageOffset & 15) + (row * Columns() + column) * 2)};
}

void WriteCrtc(uint8_t index, uint8_t v) { video.crtc[index & 31] = v; }

void MoveHardwareCursor(uint8_t page) {
  if (page != ActivePage()) return;
  uint16_t pos = CursorWord(page);
  uint16_t at = uint16_t((pos >> 8) * Columns() + (pos & 0xFF));
  WriteCrtc(0x0E, uint8_t(at >> 8));
  WriteCrtc(0x0F, uint8_t(at));
}

void SetCursorWord(uint8_t page, uint16_t rowColumn) {
  WriteWord(kBiosSeg, uint16_t(kBdaCursorPos + 2 * (page & 7)), rowColumn);
  MoveHardwareCursor(page);
}

void SetCursorShape(uint16_t shape) {
  WriteWord(kBiosSeg, kBdaCursorShape, shape);
  WriteCrtc(0x0A, uint8_t(shape >> 8));
  WriteCrtc(0x0B, uint8_t(shape));
}

// ---- mode set and fonts ---------------------------------------------------

void SetMode(uint8_t modeByte) {
  uint8_t mode = modeByte & 0x7F;
  if (!ModeSupported(video.kind, mode)) return;
  bool mono = mode == 7;
  uint8_t columns = mode <= 1 ? 40 : 80;
  video.scanLines = ScanLinesForModeSet(mode);
  WriteByte(kBiosSeg, kBdaVideoMode, mode);
  WriteWord(kBiosSeg, kBdaColumns, columns);
  WriteWord(kBiosSeg, kBdaRegenLength, RegenLength(TextModeRows(), columns));
  WriteWord(kBiosSeg, kBdaPageStart, 0);
  for (uint8_t p = 0; p < 8; ++p) WriteWord(kBiosSeg, uint16_t(kBdaCursorPos + 2 * p), 0);
  WriteByte(kBiosSeg, kBdaActivePage, 0);
  WriteWord(kBiosSeg, kBdaCrtcBase, mono ? kMonoCrtc : kColourCrtc);
  WriteByte(kBiosSeg, kBdaRowsMinus1, uint8_t(TextModeRows() - 1));
  WriteWord(kBiosSeg, kBdaCharHeight, uint16_t(FontHeightFor(video.scanLines)));
  WriteWord(kBiosSeg, 0x0010, mono ? 0x0031 : 0x0021);  // equipment word: initial video mode
  SetCursorShape(mono ? 0x0B0C : 0x0607);
  MoveHardwareCursor(0);
  if ((modeByte & 0x80) == 0) {
    // 32 KB from the segment's start stay below the end of the image.
    uint8_t* cells = MemPtr(VideoSeg(), 0);
    for (uint32_t i = 0; i < 0x8000; i += 2) cells[i] = 0x20, cells[i + 1] = 0x07;
  }
}

void SetRowCount(int rows) {
  WriteByte(kBiosSeg, kBdaRowsMinus1, uint8_t(rows - 1));
  WriteWord(kBiosSeg, kBdaRegenLength, RegenLength(rows, Columns()));
}

// Loads a ROM character set of the given height into block 0 and
// recomputes the row count. A row count the display cannot offer (only 25,
// 43 and 50 rows exist, and only up to the host's largest) is refused and
// leaves the mode as it was.
void LoadRomFont(int height) {
  int rows = video.scanLines / height;
  if (rows != 25 && rows != 43 && rows != 50) return;
  if (rows > 25 && rows > CurrentHost().MaxRows()) return;
  if (rows == 25) rows = TextModeRows();
  SetRowCount(rows);
  WriteWord(kBiosSeg, kBdaCharHeight, uint16_t(height));
}

// ---- the INT 10h functions ------------------------------------------------

void FnSetMode(Registers& r) { SetMode(r.al()); }

void FnCursorShape(Registers& r) { SetCursorShape(r.cx); }

void FnSetCursor(Registers& r) { SetCursorWord(r.bh(), r.dx); }

void FnGetCursor(Registers& r) {
  r.dx = CursorWord(r.bh());
  r.cx = ReadWord(kBiosSeg, kBdaCursorShape);
}

void FnSelectPage(Registers& r) {
  uint8_t page = r.al() & 7;
  WriteByte(kBiosSeg, kBdaActivePage, page);
  WriteWord(kBiosSeg, kBdaPageStart, uint16_t(page * ReadWord(kBiosSeg, kBdaRegenLength)));
  MoveHardwareCursor(page);
}

// Scrolls a window of the active page up (06h) or down (07h); 0 lines clears it.
void ScrollWindow(Registers& r, bool up) {
  int top = r.ch(), left = r.cl();
  int bottom = r.dh() < Rows() ? r.dh() : Rows() - 1;
  int right = r.dl() < Columns() ? r.dl() : Columns() - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int n = r.al() == 0 || r.al() > height ? height : r.al();
  uint16_t blank = uint16_t((r.bh() << 8) | ' ');
  uint8_t page = ActivePage();
  for (int i = 0; i < height; ++i) {
    int dest = up ? top + i : bottom - i;
    int src = up ? dest + n : dest - n;
    bool fromWindow = i < height - n;
    // A row's cells follow each other, so each row's address is found once.
    const CellAddr d = Cell(page, dest, left);
    const CellAddr s = fromWindow ? Cell(page, src, left) : d;
    for (int c = 0; c <= right - left; ++c) {
      const uint16_t step = uint16_t(2 * c);
      const uint16_t v = fromWindow ? ReadWord(s.seg, uint16_t(s.off + step)) : blank;
      WriteWord(d.seg, uint16_t(d.off + step), v);
    }
  }
}

void FnScrollUp(Registers& r) { ScrollWindow(r, true); }
void FnScrollDown(Registers& r) { ScrollWindow(r, false); }

void FnReadCell(Registers& r) {
  uint16_t pos = CursorWord(r.bh());
  CellAddr a = Cell(r.bh(), pos >> 8, pos & 0xFF);
  r.ax = ReadWord(a.seg, a.off);
}

// 09h (character and attribute) and 0Ah (character only), CX times from the cursor.
void WriteRepeated(Registers& r, bool withAttr) {
  uint16_t pos = CursorWord(r.bh());
  int at = (pos >> 8) * Columns() + (pos & 0xFF);
  int end = Rows() * Columns();
  for (int i = 0; i < r.cx && at + i < end; ++i) {
    CellAddr a = Cell(r.bh(), 0, at + i);
    WriteByte(a.seg, a.off, r.al());
    if (withAttr) WriteByte(a.seg, uint16_t(a.off + 1), r.bl());
  }
}

void FnWriteCharAttr(Registers& r) { WriteRepeated(r, true); }
void FnWriteChar(Registers& r) { WriteRepeated(r, false); }

void FnTeletype(Registers& r) {
  uint8_t page = ActivePage();
  uint16_t pos = CursorWord(page);
  int row = pos >> 8, column = pos & 0xFF;
  // clang-format off
  switch (r.al()) {
    case 7: CurrentHost().Bell(); return;
    case 8: column = column > 0 ? column - 1 : 0; break;
    case 10: ++row; break;
    case 13: column = 0; break;
    default: {
      CellAddr a = Cell(page, row, column);
      WriteByte(a.seg, a.off, r.al());
      if (++column >= Columns()) {
        column = 0;
        ++row;
      }
    }
  }
  // clang-format on
  if (row >= Rows()) {
    row = Rows() - 1;
    CellAddr a = Cell(page, row, column);
    Registers s;
    s.ax = 0x0601;
    s.set_bh(ReadByte(a.seg, uint16_t(a.off + 1)));
    s.dx = uint16_t(((Rows() - 1) << 8) | (Columns() - 1));
    ScrollWindow(s, true);
  }
  SetCursorWord(page, uint16_t((row << 8) | column));
}

void FnModeQuery(Registers& r) {
  r.set_al(ReadByte(kBiosSeg, kBdaVideoMode));
  r.set_ah(Columns());
  r.set_bh(ActivePage());
}

void FnCharacterSet(Registers& r) {
  if (!HasEgaBios(video.kind)) return;
  // clang-format off
  switch (r.al()) {
    case 0x11: LoadRomFont(14); break;
    case 0x12: LoadRomFont(8); break;
    case 0x14:
      if (IsVga(video.kind)) LoadRomFont(16);
      break;
    default: break;
  }
  // clang-format on
}

void FnAlternateSelect(Registers& r) {
  if (!HasEgaBios(video.kind)) return;  // the caller sees BL unchanged
  if (r.bl() == 0x10) {
    r.set_bh(CrtcBase() == kMonoCrtc ? 1 : 0);
    r.set_bl(3);  // 256 KiB of adapter memory
    r.set_ch(0);
    r.set_cl(video.switches);
  } else if (r.bl() == 0x30 && IsVga(video.kind) && r.al() <= 2) {
    static constexpr int kLines[] = {200, 350, 400};
    video.selectedScanLines = kLines[r.al()];
    r.set_al(0x12);
  }
}

void FnDisplayCombination(Registers& r) {
  uint8_t code = DisplayCode(video.kind);
  if (code == 0 || r.al() > 1) return;
  if (r.al() == 0) {
    r.set_bl(code);
    r.set_bh(0);  // no second adapter
  }
  r.set_al(0x1A);
}

using VideoFn = void (*)(Registers&);
struct VideoEntry {
  uint8_t function;
  VideoFn fn;
};

constexpr VideoEntry kVideoTable[] = {
    {0x00, FnSetMode},       {0x01, FnCursorShape},     {0x02, FnSetCursor},          {0x03, FnGetCursor},
    {0x05, FnSelectPage},    {0x06, FnScrollUp},        {0x07, FnScrollDown},         {0x08, FnReadCell},
    {0x09, FnWriteCharAttr}, {0x0A, FnWriteChar},       {0x0E, FnTeletype},           {0x0F, FnModeQuery},
    {0x11, FnCharacterSet},  {0x12, FnAlternateSelect}, {0x1A, FnDisplayCombination},
};

// ---- ports ------------------------------------------------------------------

uint16_t StatusPort() { return uint16_t(CrtcBase() + 6); }

// Horizontal retrace (bit 0) flips on every read and vertical retrace
// (bit 3) every eighth, so any loop waiting on either ends at once. A
// Hercules card also flips bit 7 on every read.
uint8_t ReadStatus() {
  uint32_t n = ++video.statusReads;
  uint8_t v = uint8_t((n & 1) | ((n >> 3 & 1) << 3));
  if (video.kind == AdapterKind::Hercules && (n & 1)) v |= 0x80;
  return v;
}

}  // namespace

void ResetVideoBios(const MachineConfig& config, int maxRows) {
  video = VideoState{};
  video.kind = config.adapter;
  video.switches = config.egaSwitches;
  SetMode(StartsMono(config.adapter) ? 7 : 3);
  if (config.rows == 24) SetRowCount(24);  // powered on with a short display
  bool vga = IsVga(config.adapter);
  if (config.rows == 50 && vga && maxRows >= 50) {
    video.selectedScanLines = 400;
    SetMode(ReadByte(kBiosSeg, kBdaVideoMode));
    LoadRomFont(8);
  } else if (config.rows == 43 && maxRows >= 43 &&
             (vga || (config.adapter == AdapterKind::EgaColour && !EgaOn200Lines()))) {
    if (vga) video.selectedScanLines = 350;
    SetMode(ReadByte(kBiosSeg, kBdaVideoMode));
    LoadRomFont(8);
  }
}

namespace {
void (*hostOutput)(void*) = nullptr;
void* hostOutputContext = nullptr;
}  // namespace

void SetHostOutput(void (*output)(void*), void* context) {
  hostOutput = output;
  hostOutputContext = context;
}

void VideoInterrupt(Registers& r) {
  if (r.ah() == kHostOutputFunction) {
    if (hostOutput != nullptr) hostOutput(hostOutputContext);
    return;
  }
  for (const VideoEntry& e : kVideoTable) {
    if (e.function == r.ah()) {
      e.fn(r);
      return;
    }
  }
}

bool VideoPortIn(uint16_t port, uint8_t& value) {
  uint16_t base = CrtcBase();
  if (port == base) {
    value = video.crtcIndex;
  } else if (port == base + 1) {
    value = video.crtc[video.crtcIndex & 31];
  } else if (port == StatusPort()) {
    value = ReadStatus();
  } else {
    return false;
  }
  return true;
}

bool VideoPortOut(uint16_t port, uint8_t value) {
  uint16_t base = CrtcBase();
  if (port == base) {
    video.crtcIndex = value;
  } else if (port == base + 1) {
    WriteCrtc(video.crtcIndex, value);
  } else {
    return false;
  }
  return true;
}

}  // namespace docview
