// The prompt line editor, the prompt box built on it, and the number reader
// every typed value goes through.
//
// The editor works in place at the cursor on a fixed-width field that is
// always in insert mode; it keeps no state between calls. A field that
// opens with text is replaced by the first character typed, as dialogs
// do; a movement or editing key first keeps the text to edit. The prompt box
// leaves its results in the navigation record for the caller to read.
#include <algorithm>
#include <cstring>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "navigation/navigation_private.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

// Any visible character would do; a star is what password fields show.
constexpr char kMaskCharacter = '*';

// The prompt box: columns 6 to 74, the message from column 8, the field two
// columns after it, and the last column inside the frame 73.
constexpr int kPromptLeft = 6, kPromptRight = 74, kPromptTextColumn = 8, kPromptGap = 2;

int PromptTop() { return View().windowRows / 2 + View().windowTopRow; }

// The work text as it is shown: masked fields show one mask character for
// every position up to the last non-blank one.
std::string FieldImage(const std::string& work, bool masked) {
  if (!masked) return work;
  size_t used = work.find_last_not_of(' ');
  size_t shown = used == std::string::npos ? 0 : used + 1;
  return std::string(shown, kMaskCharacter) + std::string(work.size() - shown, ' ');
}

std::string TrimRight(const std::string& s) {
  size_t used = s.find_last_not_of(' ');
  return used == std::string::npos ? std::string() : s.substr(0, used + 1);
}

// A key that types a character (not a control key such as Tab or Ctrl+X).
bool Printable(KeyCode k) { return k >= 32 && k <= 255 && k != 127; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

KeyCode WaitForKey() {
  KeyCode k;
  while ((k = ReadKey()) == key::None) {
  }
  return k;
}

// Edits `text` at the cursor position; returns the key that closed the field.
KeyCode EditField(std::string& text, int width, int attr, bool masked) {
  if (width < 1) width = 1;
  std::string work = text.substr(0, size_t(width));
  work.resize(size_t(width), ' ');
  CursorState at = GetCursor();
  const int row = at.row + 1, column = at.column + 1;
  int pos = 1;
  // Until a key other than a character says the text is to be edited.
  bool replaceOnType = !TrimRight(work).empty();
  ShowCursor();
  KeyCode k;
  for (;;) {
    PrintAt(row, column, FieldImage(work, masked), attr);
    MoveCursor(row, column + pos - 1);
    k = WaitForKey();
    if (k == key::Enter || k == key::Esc) break;
    if (replaceOnType && Printable(k)) work.assign(size_t(width), ' ');
    // Keys the field ignores (function keys) and Ctrl+L keep the offer open.
    if (k != key::CtrlL &&
        (k > 0 || k == key::Home || k == key::End || k == key::Left || k == key::Right || k == key::Del))
      replaceOnType = false;
    const size_t p = size_t(pos - 1);  // 0-based edit position
    // clang-format off
    switch (k) {
      case key::Home: pos = 1; break;
      case key::End: pos = int(TrimRight(work).size()) + 1; break;
      case key::Left: --pos; break;
      case key::Right: ++pos; break;
      case key::Backspace:
        if (pos > 1) {
          work.erase(p - 1, 1);
          work.push_back(' ');
          --pos;
        }
        break;
      case key::Del:
        work.erase(p, 1);
        work.push_back(' ');
        break;
      case key::CtrlL:  // draws the display again here too, not a character to look for
        RepaintScreen();
        break;
      default:
        if (k > 0) {
          work.insert(p, 1, char(uint8_t(k)));
          work.resize(size_t(width));
          ++pos;
        }
        break;
    }
    // clang-format on
    pos = std::clamp(pos, 1, width);
  }
  HideCursor();
  text = TrimRight(work);
  return k;
}

// Shows message `message` in a box in the middle of the viewer window and
// edits an empty field of `width` after it.
void PromptBox(int message, int width, bool masked) {
  // A translated message too long for the box loses its end, not the field.
  const std::string text = FetchMessage(message).substr(0, size_t(std::max(PromptRoom(width), 0)));
  const int n = int(text.size());
  const int attr = Trailer().barAttr & 0xFF;
  const int top = PromptTop();
  DrawBox(top, kPromptLeft, top + 2, kPromptRight, int(FrameStyle::Single), attr);
  PrintAt(top + 1, kPromptTextColumn, text, attr);
  MoveCursor(top + 1, kPromptTextColumn + n + kPromptGap);
  std::string answer;
  NavigationData& nav = Navigation();
  nav.promptKey = EditField(answer, width, attr, masked);
  size_t kept = std::min(answer.size(), sizeof nav.promptText - 1);
  std::memcpy(nav.promptText, answer.data(), kept);
  nav.promptText[kept] = '\0';
  nav.promptValue = int16_t(uint16_t(uint32_t(TextValue(answer))));
}

int PromptRoom(int width) { return kPromptRight - kPromptTextColumn - (width > 0 ? kPromptGap + width : 0); }

void PromptBoxNote(std::string_view text) {
  PrintAt(PromptTop() + 1, kPromptTextColumn, text.substr(0, size_t(PromptRoom(0))),
          Trailer().barAttr & 0xFF);
}

// Reads a number: decimal with an optional sign, or "&" plus one character
// and hexadecimal digits; 32 bits, wrapping as the accumulation does.
int32_t TextValue(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  uint32_t value = 0;
  if (text[i] == '&') {
    // "&" with nothing after it has no hex digits to read: 0.
    // The digits end at the first character that is not one, as decimal ones do.
    for (i += 2; i < text.size() && HexDigit(text[i]) >= 0; ++i)
      value = value * 16 + uint32_t(HexDigit(text[i]));
    return int32_t(value);
  }
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + uint32_t(text[i] - '0');
  return int32_t(negative ? 0u - value : value);
}

}  // namespace docview
