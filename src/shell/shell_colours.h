// The shell's colours and attributes between libvterm and the PC: a
// libvterm colour as one of the 16 PC colours, and the SGR sequence that
// sets a cell's attributes on the terminal.
#pragma once

#include <vterm.h>

#include <string>

namespace docview {

// A libvterm colour as one of the 16 PC colours; `fallback` for the default.
int PcColour(const VTermScreen* screen, VTermColor c, int fallback, bool foreground);

// The SGR sequence that sets exactly these attributes and colours.
std::string SgrOf(const VTermScreenCellAttrs& a, const VTermColor& fg, const VTermColor& bg);

}  // namespace docview
