// The shell host's copy of the shell's screen in libvterm: what the shell
// writes fed in (the screen a switch hides kept while the viewer is up),
// the modes it sets, its size, its rows read back.
#include <sys/ioctl.h>

#include <string_view>

#include "shell/shell_host_private.h"

namespace docview {

int ShellHost::OnTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<ShellHost*>(user);
  // clang-format off
  switch (prop) {
    case VTERM_PROP_ALTSCREEN: self->altScreen_ = val->boolean != 0; break;
    case VTERM_PROP_CURSORVISIBLE: self->cursorVisible_ = val->boolean != 0; break;
    case VTERM_PROP_MOUSE: self->mouse_ = val->number; break;
    default: return 1;
  }
  // clang-format on
  self->propsChanged_ = true;
  return 1;
}

void ShellHost::Feed(std::string_view bytes) {
  // While the viewer is up the terminal does not see the shell's program
  // switch screens: the screen a switch hides is kept for the pop-down.
  bool toAlternate = false;
  size_t at = 0;
  while (!t_.Relaying() &&
         (at = feed_->Stream().FindScreenSwitch(bytes, &toAlternate)) != std::string_view::npos) {
    feed_->Feed(bytes.substr(0, at));
    if (toAlternate != altScreen_) {
      CopyScreen(hidden_);
      hiddenChanged_ = true;
    }
    feed_->Feed(bytes.substr(at, 1));
    bytes.remove_prefix(at + 1);
  }
  feed_->Feed(bytes);
  dirty_ = true;
  if (propsChanged_) UpdateRestoreSequence();
}

void ShellHost::Resized(int width, int height) {
  if (width <= 0 || height <= 0) return;
  feed_->CatchUp();
  vterm_set_size(vt_, height, width);
  struct winsize ws = {};
  ws.ws_row = uint16_t(height);
  ws.ws_col = uint16_t(width);
  ioctl(master_, TIOCSWINSZ, &ws);
  dirty_ = true;
  UpdateRestoreSequence();
}

// Row `row` of libvterm's screen, `columns` cells (blanks past its edge).
void ShellHost::ReadRow(int row, int columns, VTermScreenCell* cells) const {
  for (int c = 0; c < columns; ++c) {
    VTermScreenCell& cell = cells[c];
    if (!vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell)) {
      cell = VTermScreenCell{};
      cell.width = 1;
      cell.fg.type = VTERM_COLOR_DEFAULT_FG;
      cell.bg.type = VTERM_COLOR_DEFAULT_BG;
    }
  }
}

void ShellHost::CopyScreen(ScreenCopy& copy) const {
  feed_->CatchUp();
  vterm_get_size(vt_, &copy.rows, &copy.columns);
  copy.cells.resize(size_t(copy.rows) * size_t(copy.columns));
  for (int r = 0; r < copy.rows; ++r) ReadRow(r, copy.columns, &copy.cells[size_t(r) * size_t(copy.columns)]);
  vterm_state_get_cursorpos(state_, &copy.cursor);
}

}  // namespace docview
