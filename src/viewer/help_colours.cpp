// The help screen (F1), the text colour keys (F, B) and the key reader with
// automatic scrolling: while it runs, GetKey produces Up or Down keys on its
// own at a steady rate, so the key loop scrolls as if the user pressed them.
#include <string>

#include "container/doc_trailer.h"
#include "machine/pc.h"
#include "viewer/view_state.h"
#include "viewer/viewer_private.h"

namespace docview {

namespace {

// The tick count starts again from 0 at midnight, while a step set just
// before midnight is due at a count beyond kTicksPerDay: a step time further
// ahead than any delay is read as one from before the wrap. An old step time
// (or the 0 of a fresh run) lies behind the count and is due at once.
bool ScrollStepDue(uint32_t now, int32_t next) {
  int64_t ahead = int64_t(next) - int64_t(now);
  if (ahead > kMaxScrollDelay) ahead -= kTicksPerDay;
  return ahead < 0;
}

// A monochrome adapter draws 00h, 08h, 80h and 88h as blank cells; there F
// and B pass over them, so that no colour key makes the text disappear.
bool InvisibleText(int attr) { return IsMonochrome(View().monitorType) && (attr & 0x77) == 0; }

}  // namespace

// The help box over the whole screen, waiting for a key; the key loop's
// FullRedraw then wipes it.
void HelpScreen() {
  const int bar = uint8_t(Trailer().barAttr);
  const BoxRect box = HelpBox(View().screenRows);
  const int top = box.top;
  DrawBox(box.top, box.left, box.bottom, box.right, 1, bar);
  for (int n = msg::FirstHelpLine; n <= msg::LastHelpLine; ++n) {
    PrintInBox(box, top + 1 + n - msg::FirstHelpLine, kHelpColumn, FetchMessage(n), bar);
  }
  // Two blank columns, then the cursor.
  const int end = PrintCentred(box, top + 17, FetchMessage(msg::PressAKey), bar, 3);
  MoveCursor(top + 17, end + 2);
  ShowCursor();
  GetKey();  // the key that closes the help does nothing else
  ShowStatusLine();
}

BoxRect HelpBox(int screenRows) {
  const int top = (screenRows - 17) / 2;
  return BoxRect{top, 3, top + 18, 78};
}

void ShowHelp() {
  HelpScreen();
  FullRedraw();
}

// F: the next of the 16 foreground colours.
void NextForeground() {
  ViewState& v = View();
  do {
    int fg = v.textAttr % 16 + 1;
    if (fg > 15) fg = 0;
    v.textAttr = uint8_t(v.textAttr / 16 * 16 + fg);
  } while (InvisibleText(v.textAttr));
  RedrawText();
}

// B: the next of the 8 background colours.
void NextBackground() {
  ViewState& v = View();
  do {
    int bg = v.textAttr / 16 + 1;
    if (bg > 7) bg = 0;
    v.textAttr = uint8_t(v.textAttr % 16 + bg * 16);
  } while (InvisibleText(v.textAttr));
  RedrawText();
}

// Waits for a key; while automatic scrolling runs, a digit sets its speed,
// any other key stops it, and a step comes as Up or Down when it is due.
KeyCode GetKey() {
  ViewState& v = View();
  for (;;) {
    KeyCode k = ReadKey();
    if (k != 0 && v.autoScrollDir != 0) {
      if (k >= '1' && k <= '9') {
        v.autoScrollDelay = int16_t((k - '1') * 5);
        k = 0;
      } else {
        v.autoScrollDir = 0;
        return k == key::Space ? KeyCode(0) : k;  // Space only stops the scrolling
      }
    }
    if (v.autoScrollDir == 0) {
      if (k != 0) return k;
      continue;
    }
    const uint32_t now = ReadTicks();
    if (ScrollStepDue(now, v.nextScrollTick)) {
      v.nextScrollTick = int32_t(now) + v.autoScrollDelay;
      return v.autoScrollDir == 1 ? key::Down : key::Up;
    }
  }
}

}  // namespace docview
