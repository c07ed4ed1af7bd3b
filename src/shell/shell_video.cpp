// Video memory filled from libvterm's copy of the shell's screen: the
// screen a pop-up comes up over.
#include <algorithm>

#include "machine/bios.h"
#include "machine/pc.h"
#include "shell/shell_colours.h"
#include "shell/shell_host_private.h"
#include "sys/term_glyphs.h"

namespace docview {

// Video memory as the shell's screen, from its top left corner: the screen
// the pop-up comes up over. The terminal shows it already.
void ShellHost::FillVideo() {
  const uint16_t seg = ReadWord(kBiosSeg, kBdaCrtcBase) == kMonoCrtc ? 0xB000 : 0xB800;
  const uint8_t page = ReadByte(kBiosSeg, kBdaActivePage) & 7;
  uint32_t offset = uint32_t(page) * ReadWord(kBiosSeg, kBdaRegenLength);
  int rows = ReadByte(kBiosSeg, kBdaRowsMinus1) + 1;
  if (rows < kTermMinRows || rows > kTermMaxRows) rows = 25;
  if (offset + uint32_t(rows * kTermColumns * 2) > 0x10000) offset = 0;
  feed_->CatchUp();
  int vtRows = 0, vtCols = 0;
  vterm_get_size(vt_, &vtRows, &vtCols);
  uint8_t* video = MemPtr(seg, uint16_t(offset));
  filled_.rows = rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kTermColumns; ++c) {
      uint8_t ch = ' ', attr = 0x07;
      VTermScreenCell cell;
      if (r < vtRows && c < vtCols && vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell)) {
        const uint32_t cp = cell.chars[0];
        if (cp != 0 && cp != 0xFFFFFFFFu) {
          ch = Cp437ByteFor(char32_t(cp)).value_or(uint8_t('?'));
        }
        int fg = PcColour(screen_, cell.fg, 7, true);
        int bg = PcColour(screen_, cell.bg, 0, false);
        if (cell.attrs.bold && fg < 8) fg |= 8;
        if (cell.attrs.reverse) std::swap(fg, bg);
        attr = uint8_t(bg << 4 | fg);
      }
      video[2 * (r * kTermColumns + c)] = ch;
      video[2 * (r * kTermColumns + c) + 1] = attr;
      filled_.At(r, c) = uint16_t(ch | attr << 8);
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  const int row = std::clamp(cursor.row, 0, rows - 1), col = std::clamp(cursor.col, 0, kTermColumns - 1);
  WriteWord(kBiosSeg, uint16_t(kBdaCursorPos + 2 * page), uint16_t(row << 8 | col));
  filled_.cursorRow = row;
  filled_.cursorColumn = col;
  dirty_ = false;
  filledAt_ = DeliveredTicks();
}

}  // namespace docview
