// The built-in English message texts, stored as page 0 of every document
// unless --messages replaces them, and the template a translation starts
// from. Spacing is part of the texts: the help screen lines line up in two
// columns.
#include "container/doc_trailer.h"
#include "container/message_numbers.h"
#include "docbuild/docbuild.h"
#include "navigation/navigation.h"

namespace docview {

// Keeps the English texts in one table in which the position is the message number, so the numbers
// in the margin are also the array indexes. The table exists once, and callers get a const
// reference to it that stays valid until the program ends. Slot 0 is an empty filler that lets the
// numbering start at 1, which leaves messages 1 to 63. A file given with --messages has 63 lines
// in the same order, so adding, dropping or moving an entry here also changes what such a file has
// to look like.
const std::array<std::string_view, 64>& BuiltInMessages() {
  // The size is spelled out, so one text too many fails to compile, but one too few does not: the
  // slots left over become empty views. A lost comma does the same, since neighbouring literals
  // join: without the one after message 17, slot 17 would hold the prompt and "IA" together,
  // message 19 would move to slot 18 and so on, and slot 63 would be empty. Some entries belong
  // together: 18 and 23 list the letters offered by the prompts 17 and 22, and 28 to 31 are one
  // key line with and without printing and the TSR exit.
  static const std::array<std::string_view, 64> messages = {
      "",
      "View Document",                                                                    // 1
      "Print Document",                                                                   // 2
      "Install as Popup (TSR)",                                                           // 3
      "Remove Popup (TSR)",                                                               // 4
      "Exit Document",                                                                    // 5
      "Enter Selection:",                                                                 // 6
      "Enter Page Number:",                                                               // 7
      "Text to Search For:",                                                              // 8
      "Searching...   Page: &&",                                                          // 9
      "Search found no match.  Press Return.",                                            // 10
      "SPACE BAR to Continue Search.   Any other key to quit.",                           // 11
      "Enter a name for bookmark:",                                                       // 12
      "Select Bookmark to Use",                                                           // 13
      "Select Bookmark to Replace",                                                       // 14
      "Print Document",                                                                   // 15
      "Device or File Name:",                                                             // 16
      "IBM Char Set or ASCII? (I/A)",                                                     // 17
      "IA",                                                                               // 18
      "Left Margin:",                                                                     // 19
      "First Page:",                                                                      // 20
      "Last Page:",                                                                       // 21
      "Print A)ll, O)dd or E)ven Pages? (A/O/E)",                                         // 22
      "AOE",                                                                              // 23
      "Printing page &&.  Press ESC to Cancel.",                                          // 24
      "Press a key to start printing, ESC to Cancel.",                                    // 25
      "Error writing to output device.  Press RETURN to Retry.  ESC to Cancel.",          // 26
      "Unable to open document.  File may have been modified.",                           // 27
      "F1-Help  F2-Print  F3-Search  F4-Page#  F5/6-Bookmarks  F10-Exit TSR  ESC-Exit",   // 28
      "F1-Help  F2-Print  F3-Search  F4-Page#  F5/6-Bookmarks                ESC-Exit",   // 29
      "F1-Help            F3-Search  F4-Page#  F5/6-Bookmarks  F10-Exit TSR  ESC-Exit",   // 30
      "F1-Help            F3-Search  F4-Page#  F5/6-Bookmarks                ESC-Exit",   // 31
      "TSR Hot Keys",                                                                     // 32
      "Unable to remove TSR.  Reboot Now.",                                               // 33
      "TSR Removed.  Press Return to Exit.",                                              // 34
      "Invalid hot key",                                                                  // 35
      "TSR viewer uninstalled",                                                           // 36
      "Unable to de-install TSR viewer",                                                  // 37
      "TSR viewer not installed",                                                         // 38
      "TSR Installed. Swapping disabled.",                                                // 39
      "TSR Installed. EMS swapping enabled.",                                             // 40
      "TSR Installed. Disk swapping enabled.",                                            // 41
      "Press <&&> to view document.",                                                     // 42
      "        <Up> - Up one line              <F1> - This screen",                       // 43
      "      <Down> - Down one line            <F2> - Print (if enabled)",                // 44
      "      <PgUp> - Up one page              <F3> - Search forward",                    // 45
      "      <PgDn> - Down one page      <Shift+F3> - Search backward",                   // 46
      "      <Home> - Start of document        <F4> - Jump to Page #",                    // 47
      "       <End> - End of Document          <F5> - Set a bookmark",                    // 48
      "     <Right> - Scroll right             <F6> - Use a bookmark",                    // 49
      "      <Left> - Scroll left              <F7> - Index (if defined)",                // 50
      "       <Tab> - Fast scroll right        <F9> - Toggle 25, 43/50 lines",            // 51
      " <Shift+Tab> - Fast scroll left   <Shift+F9> - Toggle half screen mode",           // 52
      " <Ctrl+Left> - Max left                  <F> - Foreground color",                  // 53
      "<Ctrl+Right> - Max right                 <B> - Background color",                  // 54
      " <Backspace> - Return from jump          <+> - Auto scroll forward",               // 55
      "       <F10> - Exit TSR                  <-> - Auto scroll backward",              // 56
      "       <Esc> - Exit document           <1-9> - Set Auto scroll speed",             // 57
      "Press a key to continue....",                                                      // 58
      "Up Dn PgUp PgDn Home End   F2-Print  F3-Search  F4-Page#  F/B-Colors   ESC-Exit",  // 59
      "Enter Password:",                                                                  // 60
      "Invalid password.  Press RETURN to try again or ESC to Quit.",                     // 61
      "Enter Number of Lines to Paste:",                                                  // 62
      "Page && of",                                                                       // 63
  };
  // Each element is a view of a string literal, which lives as long as the program, so a view may
  // be copied out and kept without copying its characters. The && in messages 9, 24, 42 and 63 is
  // handed out as part of the text; nothing is filled in here. Messages 2 and 15 read the same but
  // are separate entries, so a change to one leaves the other as it is. Leading blanks, as in
  // message 43, are returned as well.
  return messages;
}

namespace {

// Where the viewer shows each message, 1 to 63, for the template's comments.
constexpr std::array<std::string_view, 64> kUses = {
    "",
    "opening menu, first item: view the document",
    "opening menu: print the document",
    "opening menu: install the pop-up viewer",
    "opening menu: remove the pop-up viewer",
    "opening menu, last item: leave",
    "under the opening menu and the bookmark lists: the choice",
    "prompt: the page to go to (F4)",
    "prompt: the text to search for (F3)",
    "status line while searching; && is the page",
    "status line: the search found nothing",
    "status line at a hit: search on or stop",
    "prompt: a bookmark's name (F5)",
    "title of the bookmark list to go to (F6)",
    "title of the bookmark list to replace (F5 with all five set)",
    "title of the print dialog",
    "print dialog: the printer device or file",
    "print dialog: the character set question",
    "print dialog: the answer letters of message 17, IBM then ASCII",
    "print dialog: the left margin",
    "print dialog: the first page",
    "print dialog: the last page",
    "print dialog: all, odd or even pages",
    "print dialog: the answer letters of message 22, all, odd, even",
    "status line while printing; && is the page",
    "status line before printing starts",
    "status line when the printer or file cannot be written",
    "not shown (the viewer's own line tells that a document cannot be opened)",
    "status line key help, with printing and the pop-up's F10",
    "status line key help, with printing",
    "status line key help, with the pop-up's F10",
    "status line key help",
    "title of the pop-up's hot key list",
    "not shown",
    "not shown",
    "a line on the terminal: the hot key given is not valid",
    "a line on the terminal: the pop-up viewer was removed",
    "a line on the terminal: the pop-up viewer could not be removed",
    "a line on the terminal: no pop-up viewer is installed",
    "a line on the terminal: the pop-up viewer installed, without swapping",
    "a line on the terminal: the pop-up viewer installed, swapping to expanded memory",
    "a line on the terminal: the pop-up viewer installed, swapping to disk",
    "a line on the terminal after the install; && is the hot key",
    "help screen (F1), line 1",
    "help screen, line 2",
    "help screen, line 3",
    "help screen, line 4",
    "help screen, line 5",
    "help screen, line 6",
    "help screen, line 7",
    "help screen, line 8",
    "help screen, line 9",
    "help screen, line 10",
    "help screen, line 11",
    "help screen, line 12",
    "help screen, line 13",
    "help screen, line 14",
    "help screen, line 15",
    "help screen: how to leave it",
    "not shown",
    "prompt: the document's password",
    "prompt after a wrong password",
    "prompt: the number of lines to paste (Alt+P)",
    "title bar page indicator; && is the page, the page count follows",
};

std::string RoomNote(int n) {
  if (n == msg::CharSetLetters || n == msg::ParityLetters) return "the letters in this order, one a choice";
  const int room = MessageRoom(n);
  if (room >= 0) return "room for " + std::to_string(room) + " characters";
  if (n >= msg::InvalidHotKey && n <= msg::PressHotKey) return "a line of its own";
  return "";
}

}  // namespace

std::string MessagesTemplate() {
  std::string out;
  for (int n = 1; n <= kMessageCount; ++n) {
    const std::string room = RoomNote(n);
    out += "# " + std::to_string(n) + ": " + std::string(kUses[size_t(n)]) +
           (room.empty() ? "" : "; " + room) + "\n" + std::string(BuiltInMessages()[size_t(n)]) + "\n";
  }
  return out;
}

}  // namespace docview
