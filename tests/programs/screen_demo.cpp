// Shows what the screen layer can draw and which key codes arrive, in the
// real terminal: page 1 holds a box in every frame style, the pages after it
// every character in every colour combination (attribute k / 256, character
// k % 256 for k = 0 .. 32767, left to right and top to bottom over rows 2 to
// the last but one). The last row counts the keys read and shows the last
// KeyCode; the title row's right end shows the make code and shift state an
// interrupt 9 hook saw for it. PgDn and PgUp turn the pages, Alt+X quits.
#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "machine/pc.h"
#include "term/terminal.h"
#include "viewer/screen.h"

namespace docview {
namespace {

constexpr KeyCode kQuit = -45;  // Alt+X
constexpr int kCombinations = 128 * 256;

int rows = 25;

// What the keyboard hardware interrupt saw last: port 60h and 0040:0017.
FarPtr previousKeyboard;
uint8_t seenMake = 0, seenShifts = 0;

void WatchKeyboard(Registers& r) {
  seenMake = InPort(kKeyboardDataPort);
  seenShifts = ReadByte(kBiosSeg, kBdaShiftState) & 0x0F;
  CallFar(previousKeyboard, r);
}

std::string Hex(uint8_t v) {
  const char* digits = "0123456789ABCDEF";
  return {digits[v >> 4], digits[v & 15]};
}

int CellsPerPage() { return (rows - 2) * 80; }
int PageCount() { return 1 + (kCombinations + CellsPerPage() - 1) / CellsPerPage(); }

std::string Padded(std::string s) {
  s.resize(80, ' ');
  return s;
}

void DrawBoxesPage() {
  struct Box {
    int style, attr;
    const char* label;
  } boxes[] = {{1, 0x1F, "Single"},
               {2, 0x2E, "Double"},
               {3, 0x4F, "Dbl horiz"},
               {4, 0x5E, "Dbl vert"},
               {177, 0x3F, "Style 177"}};
  FillBox(2, 1, rows - 1, 80, 0x07);
  for (int i = 0; i < 5; ++i) {
    int left = 2 + i * 16;
    DrawBox(3, left, 9, left + 13, boxes[i].style, boxes[i].attr);
    PrintAt(6, left + 2, boxes[i].label, boxes[i].attr);
  }
  // A frame drawn over coloured cells keeps their colours (attribute 255).
  PaintAttr(11, 2, 15, 40, 0x6E);
  DrawFrame(11, 2, 15, 40, 1, 255);
  PrintAt(13, 4, "Frame in attribute 255 on brown", 255);
  PrintAt(17, 2, "Keys show their KeyCode below. PgDn/PgUp: pages. Alt+X: quit.", 0x0A);
  ShowCursor();
}

void DrawCharactersPage(int page) {
  for (int i = 0; i < CellsPerPage(); ++i) {
    int k = (page - 1) * CellsPerPage() + i;
    int row = 2 + i / 80, column = 1 + i % 80;
    if (k < kCombinations) {
      char ch = char(k % 256);
      PrintAt(row, column, std::string_view(&ch, 1), k / 256);
    } else {
      PrintAt(row, column, " ", 0x07);
    }
  }
  HideCursor();
}

void DrawPage(int page) {
  std::string title = " Screen demo  page " + std::to_string(page + 1) + "/" + std::to_string(PageCount()) +
                      "  rows " + std::to_string(rows);
  PrintAt(1, 1, Padded(title), 0x1F);
  if (page == 0)
    DrawBoxesPage();
  else
    DrawCharactersPage(page);
}

void ShowKey(int page, int count, KeyCode k) {
  PrintAt(rows, 1, Padded(" Keys: " + std::to_string(count) + "  Last: " + std::to_string(k)), 0x70);
  PrintAt(1, 60, "Make " + Hex(seenMake) + " Shifts " + Hex(seenShifts), 0x1F);
  if (page == 0) MoveCursor(20, 5);  // the boxes page shows the cursor there
}

int Run() {
  auto host = TerminalHost::Open();
  if (!host) {
    std::fputs("screen_demo: no terminal to run in\n", stderr);
    return 1;
  }
  ResetMachine(*host, host->Config());
  rows = ScreenRowsFromBios();
  previousKeyboard = GetVector(kKeyboardInterrupt);
  SetVector(kKeyboardInterrupt, RegisterHandler(WatchKeyboard));
  int page = 0, count = 0;
  DrawPage(page);
  ShowKey(page, count, 0);
  for (;;) {
    KeyCode k = ReadKey();
    if (k == 0) continue;  // the BIOS idles the host while the keyboard stays empty
    if (k == kQuit) break;
    ++count;
    if (k == key::PgDn && page + 1 < PageCount()) DrawPage(++page);
    if (k == key::PgUp && page > 0) DrawPage(--page);
    ShowKey(page, count, k);
  }
  host->Close();
  return 0;
}

}  // namespace
}  // namespace docview

int main() { return docview::Run(); }
