// The numbers of the 63 messages of the message table, by what each says.
// The document builder supplies the texts (translations included); the
// viewer refers to them only by these numbers.
#pragma once

namespace docview {

namespace msg {
// The opening menu's items, and the question under them.
constexpr int MenuView = 1, MenuPrint = 2, MenuInstall = 3, MenuRemove = 4, MenuExit = 5;
constexpr int EnterSelection = 6;  // the bookmark dialog asks it too
// Navigation.
constexpr int PageNumberPrompt = 7;
constexpr int SearchPrompt = 8;
constexpr int Searching = 9;  // "&&" the page
constexpr int NoMatch = 10;
constexpr int ContinueSearch = 11;
constexpr int BookmarkNamePrompt = 12;
constexpr int UseBookmark = 13;
constexpr int ReplaceBookmark = 14;
// Printing.
constexpr int PrintTitle = 15;
constexpr int DevicePrompt = 16;
constexpr int CharSetPrompt = 17;
constexpr int CharSetLetters = 18;  // IBM, ASCII
constexpr int MarginPrompt = 19;
constexpr int FirstPagePrompt = 20;
constexpr int LastPagePrompt = 21;
constexpr int ParityPrompt = 22;
constexpr int ParityLetters = 23;  // all, odd, even
constexpr int PrintProgress = 24;  // "&&" the page
constexpr int StartPrinting = 25;
constexpr int WriteError = 26;
constexpr int OpenFailed = 27;  // not shown: the built-in line is used
// The status line's key help: with or without printing, with or without leaving the pop-up.
constexpr int KeyHelpPrintTsr = 28, KeyHelpPrint = 29, KeyHelpTsr = 30, KeyHelp = 31;
// The pop-up: its dialogs and console lines.
constexpr int HotKeysTitle = 32;
constexpr int RemoveFailedReboot = 33;  // not shown
constexpr int Removed = 34;             // not shown
constexpr int InvalidHotKey = 35;
constexpr int Uninstalled = 36;
constexpr int UninstallFailed = 37;
constexpr int NotInstalled = 38;
constexpr int InstalledNoSwap = 39, InstalledEmsSwap = 40, InstalledDiskSwap = 41;
constexpr int PressHotKey = 42;  // "&&" the hot key
// The help screen: its lines, and the key that ends it.
constexpr int FirstHelpLine = 43, LastHelpLine = 57;
constexpr int PressAKey = 58;
constexpr int ShortKeyHelp = 59;  // not shown
// The password, pasting, the title bar.
constexpr int PasswordPrompt = 60;
constexpr int InvalidPassword = 61;
constexpr int PasteCountPrompt = 62;
constexpr int PageIndicator = 63;  // "&&" the page, the page count after it
}  // namespace msg

}  // namespace docview
