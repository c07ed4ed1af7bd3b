// Navigation aids: the prompt widgets, the list widget and the dialog boxes
// built on them, bookmarks, the index, page jump and the return stack, and
// the text search.
//
// Sections: prompt line editor (edit_field.cpp), dialog boxes (dialog.cpp),
// list widget and index pick list (pick_list.cpp), bookmarks
// (bookmarks.cpp), index (index.cpp), page jump and return stack
// (page_jump.cpp), the room each message gets on the screen
// (message_room.cpp), text search (search.cpp, with the scan's text access
// and substring finder in search_scan.cpp), the rows of the key table
// (navigation_keys.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "container/message_numbers.h"
#include "viewer/screen.h"
#include "viewer/view_state.h"

namespace docview {

// ---- key table rows (navigation_keys.cpp) -----------------------------------
// F3, Shift+F3, Space, / ? n, F4, Backspace, F5, F6, F7: added to the viewer's
// key table at program start.
std::span<const KeyBinding> NavigationKeyBindings();

// ---- dialog boxes (dialog.cpp) ---------------------------------------------
// Every dialog box saves the cells it covers when it opens and puts them back
// when it closes; boxes nest, the last opened closes first. A box that does
// not fit the save area is drawn all the same and left to the caller's repaint.
void OpenDialog(const BoxRect& box);
void CloseDialog();
// The menu-style box: filled and framed, with framed three-row bands at its
// top (the title) and bottom (the prompt); nothing saved.
void DrawMenuBox(const BoxRect& box, int attr);
// Message 6 centred on `row` of the box, the cursor shown one blank after it.
void SelectionPrompt(const BoxRect& box, int row, int attr);
// Waits (GetKey) for a choice of 1..count: its digit or its function key;
// Esc gives 0, every other key is ignored.
int ReadChoice(int count);

// ---- where the dialogs put their texts (dialog.cpp) -------------------------
// The dialog boxes (the menu, the hot-key chooser, the print dialog, the
// bookmark dialog) are centred boxes of the same columns (CentredBox). Each
// places its texts by what follows, and so the room a message has there is
// what the dialog draws (MessageRoom, the builder's warnings).
// The print dialog: each label at kDialogLabelColumn, its field
// kDialogLabelGap blanks after it.
constexpr int kDialogLabelColumn = 17;
constexpr int kDialogLabelGap = 2;
// The longest label the print dialog shows whole before a field of `width`.
int DialogLabelRoom(int fieldWidth);
// The print dialog's fields, one every second row, in the order they are
// edited: device, character set, margin, first and last page, parity.
struct DialogField {
  int label;  // message number
  int width;
};
constexpr int kPrintFieldCount = 6;
constexpr DialogField kPrintFields[kPrintFieldCount] = {{msg::DevicePrompt, 18},  {msg::CharSetPrompt, 1},
                                                        {msg::MarginPrompt, 2},   {msg::FirstPagePrompt, 6},
                                                        {msg::LastPagePrompt, 6}, {msg::ParityPrompt, 1}};
// The menu's items ("1) - " and the text, kMenuItemNumber characters before
// it) start where the longest of them, `longest` characters, is centred on
// column 39, and never left of the frame; an item too long loses its end.
constexpr int kMenuItemNumber = 5;
int MenuItemColumn(int longest);
// The longest item text that starts right of the frame.
int MenuItemRoom();
// The longest title a dialog shows whole on its top band.
int DialogTitleRoom();
// The longest selection prompt (message 6) the bookmark dialog shows whole
// with two blanks before the cursor (the menu's SelectionPrompt leaves one).
int BookmarkSelectionRoom();

// ---- list widget (pick_list.cpp) -------------------------------------------
// A framed list of `count` entries, `rows` of them visible, moved through
// with the cursor keys, PgUp/PgDn by `rows`, Home/End and first-letter
// search. The frame spans top .. top + rows + 1 and left .. left + width + 1;
// entry rows are written from column left + 1 over `width` cells.
struct ListSpec {
  int count;
  int rows;
  int top, left, width;
  int attr, selectAttr;
  // Draws entry `entry` on `row` from `column` over `width` cells in `attr`.
  void (*draw)(int entry, int row, int column, int width, int attr);
  // The entry's text for the letter search; null = no letter search.
  std::string (*text)(int entry);
};
// Where the list stands: kept in the navigation record while it runs.
struct ListState {
  int16_t current;      // the selected entry
  int16_t firstShown;   // the entry on the first list row
  int16_t previous;     // current when the list was last brought up to date
  int16_t highlighted;  // the entry last drawn in selectAttr
};
// Runs the list; returns the chosen entry, 0 for Esc.
int RunList(const ListSpec& list);
// The index pick list: Enter stores the chosen entry's line into `line`,
// Esc leaves it. Only for indexCount >= 1.
void PickList(int32_t& line);

// ---- bookmarks (bookmarks.cpp) ---------------------------------------------
void SetBookmark();  // F5
// F6 without its closing FullRedraw, which the key table adds.
void UseBookmark();
// Shows `title` and the five slots; the chosen slot 1..5, 0 for Esc.
int BookmarkDialog(std::string_view title);

// ---- index (index.cpp) -----------------------------------------------------
void ShowIndex();  // F7, and the first key when the start-up asked for the list

// ---- message room (message_room.cpp) ---------------------------------------
// The most characters message n (placeholders filled with their widest
// value) can have and still show whole where the viewer shows it; -1 for a
// message that is not shown on the screen (console lines, answer letters).
int MessageRoom(int n);

// ---- prompt line editor (edit_field.cpp) ---------------------------------
// Edits `text` in place at the cursor, `width` cells, in `attr`; returns 13
// (Enter) or 27 (Esc). With `masked` the typed characters show as the mask.
KeyCode EditField(std::string& text, int width, int attr, bool masked = false);
// A box in the middle of the viewer window with message `message` and an
// empty field of `width`; sets the prompt results. A message too long for
// the box is cut so that the field still fits.
void PromptBox(int message, int width, bool masked = false);
// The longest message PromptBox shows whole before a field of `width`
// (0: no field, the whole row inside the frame).
int PromptRoom(int width);
// Writes a text over the prompt box's message row, cut at its frame.
void PromptBoxNote(std::string_view text);
int32_t TextValue(std::string_view text);

// ---- page jump and return stack (page_jump.cpp) ----------------------------
// The return stack is the trailer's jumpDepth and jumpStack, so it is saved
// and reloaded with the other settings.
constexpr int kReturnStackSize = 10;
// Saves topLine on the return stack; a full stack forgets its oldest entry.
void PushReturn();
// Backspace: back to the position saved last; nothing when none is saved.
void PopReturn();
// F4: asks for a page number and moves to the page's first line.
void JumpToPage();

// ---- text search (search.cpp) ------------------------------------------------
// The search's SearchState is the viewer's record (viewer/view_state.h),
// since the key loop shows its hits.
// F3 (direction 1) and Shift+F3 (-1): asks for the text to look for.
void NewSearch(int direction);
// Looks for the next hit from the last one (or from the view) in the search
// direction; returns with the hit set up for the key loop to show, or with
// the view as it was.
void FindNext();
// How many helpers look through the pages ahead of a long scan.
int SearchHelpers();

// The saved cells of the open dialog boxes.
constexpr int kDialogDepth = 4;
constexpr int kSavedCells = 5000;
struct SavedBox {
  BoxRect rect;   // as saved: clipped to the screen
  int16_t saved;  // 0 = did not fit, nothing to put back
  int16_t firstCell;
};
struct DialogStack {
  int16_t depth;
  int16_t unnoted;  // boxes opened beyond kDialogDepth, not saved
  int16_t usedCells;
  SavedBox boxes[kDialogDepth];
  uint16_t cells[kSavedCells];
};

struct NavigationData {
  ListState list;
  DialogStack dialogs;
  KeyCode promptKey;
  int16_t promptValue;
  char promptText[32];  // NUL-terminated
};

NavigationData& Navigation();

}  // namespace docview
