// The shell's output fed into libvterm with runs of plain lines passed over
// must leave exactly the screen that feeding every byte leaves: whatever
// pieces the output comes in, wherever the screen is looked at meanwhile.
#include "shell/shell_feed.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr int kRows = 25, kColumns = 80;

// A fresh libvterm screen as the shell host keeps it.
struct Screen {
  explicit Screen(bool utf8) {
    vt = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }
  ~Screen() { vterm_free(vt); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Each cell (characters, attributes, colours) and the cursor, a row a line.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
      std::string row;
      for (int c = 0; c < kColumns; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
          row += std::to_string(cell.chars[i]);
        const VTermScreenCellAttrs& a = cell.attrs;
        row += "/" + std::to_string(a.bold) + std::to_string(a.underline) + std::to_string(a.reverse) +
               std::to_string(cell.width);
        VTermColor fg = cell.fg, bg = cell.bg;
        vterm_screen_convert_color_to_rgb(screen, &fg);
        vterm_screen_convert_color_to_rgb(screen, &bg);
        row += "/" + std::to_string(fg.rgb.red) + "," + std::to_string(fg.rgb.green) + "," +
               std::to_string(fg.rgb.blue) + "," + std::to_string(bg.rgb.red) + "," +
               std::to_string(bg.rgb.green) + "," + std::to_string(bg.rgb.blue) + " ";
      }
      rows.push_back(row);
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    rows.push_back("cursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.col));
    return rows;
  }

  VTerm* vt;
  VTermScreen* screen;
};

std::string Lines(int count, const std::string& prefix = "line ") {
  std::string s;
  for (int i = 1; i <= count; ++i) s += prefix + std::to_string(i) + "\r\n";
  return s;
}

// `count` lines of exactly `width` columns: `fill` up to the line's number.
std::string WideLines(int count, int width, char fill) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    s += std::string(size_t(width) - number.size(), fill) + number + "\r\n";
  }
  return s;
}

const std::string kToBottom = "\x1b[H\x1b[2J\x1b[25;1H";

struct FeedCase {
  const char* name;
  std::string output;
  bool utf8 = true;  // else libvterm reads 8-bit text, as for a terminal outside UTF-8
};

// Lines as man pages in UTF-8 have them: a hyphen, a bullet, an accent.
const std::string kManLines = [] {
  std::string s;
  for (int i = 1; i <= 120; ++i)
    s += "  \xe2\x80\xa2 option " + std::to_string(i) + " \xe2\x80\x90 r\xc3\xa9sum\xc3\xa9\tand\bd more\r\n";
  return s;
}();

const FeedCase kCases[] = {
    {"FloodFromTheBottomRow", kToBottom + Lines(300) + "$ "},
    {"FloodFromTheTopRow", "\x1b[H\x1b[2J" + Lines(300) + "$ "},
    {"FloodOverWhatTheBottomRowHeld", "\x1b[25;1H" + std::string(80, '#') + "\x1b[24;1H\r\n" + Lines(300)},
    {"FloodFromTheMiddleOfTheBottomRow", kToBottom + "\x1b[25;5H" + Lines(300)},
    {"FloodInColour", kToBottom + "\x1b[1;33;44m" + Lines(200) + "\x1b[0mafter\r\n"},
    {"LinesAsWideAsTheScreenAndOneWider",
     kToBottom + WideLines(60, kColumns, 'w') + std::string(kColumns + 1, 'x') + "\r\n" +
         WideLines(60, kColumns + 1, 'v') + WideLines(60, kColumns, 'u')},
    {"ACarriageReturnWithoutLineFeed", kToBottom + Lines(100) + "50%\r60%\r70%" + Lines(40)},
    {"ProgressAfterAFlood",
     [] {
       std::string s = kToBottom + Lines(100);
       for (int i = 0; i < 40; ++i) s += std::to_string(i) + "%\r";
       return s + "done\r\n";
     }()},
    {"LineFeedsWithoutCarriageReturn", kToBottom + Lines(100) + "a\nb\nc\n" + Lines(40)},
    {"AnEscapeSequenceInALine", kToBottom + Lines(100) + "plain \x1b[1mbold\x1b[0m\r\n" + Lines(40)},
    {"ATabAndUnicode", kToBottom + Lines(100) + "a\tb\r\n\xc3\xa9t\xc3\xa9\r\n" + Lines(40)},
    {"AScrollRegion", kToBottom + "\x1b[5;20r\x1b[20;1H" + Lines(100) + "\x1b[r" + Lines(50)},
    {"AnEscapeSequenceCutBetweenLines", kToBottom + Lines(100) + "\x1b[3" + "1mred\x1b[0m\r\n" + Lines(40)},
    {"Utf8Text", kToBottom + kManLines + "$ "},
    {"Utf8TextInPiecesCutInsideCharacters", kToBottom + kManLines + kManLines},
    {"WideCharactersThatWrap", kToBottom +
                                   Lines(60,
                                         [] {
                                           std::string w;
                                           for (int i = 0; i < 50; ++i) w += "\xe4\xb8\x80";  // 100 columns
                                           return w;
                                         }()) +
                                   "$ "},
    {"LinesThatWrapTwice", kToBottom + Lines(70, std::string(170, 'z')) + "$ "},
    {"ACombiningAccentAtALineStart", kToBottom + Lines(60) +
                                         "\xcc\x81"
                                         "a\r\n" +
                                         Lines(60)},
    {"ASequenceLeftOpenAtALineEnd", kToBottom + Lines(60) + "ab\xe2\x80\r\nnext\r\n" + Lines(60)},
    {"ABrokenSequenceInsideALine", kToBottom + Lines(60) + "a\xe2x\xbfy\xc3\r\n" + Lines(60)},
    {"AC1ControlWrittenInUtf8", kToBottom + Lines(60) +
                                    "a\xc2\x9b"
                                    "1mb\r\n" +
                                    Lines(60)},
    {"EightBitText", kToBottom + Lines(80, "caf\xe9 ") + "$ ", false},
    {"EightBitC1Controls",
     kToBottom + Lines(80) +
         "a\x9b"
         "7mb\r\n" +
         Lines(60) + "\x90q\x9c" + Lines(30),
     false},
    {"EightBitUtf8Bytes", kToBottom + kManLines, false},
    {"EightBitCsiAcrossALineEnd",
     kToBottom + Lines(60) + "a\x9b\r\n1;33mb\r\n" + Lines(60) +
         "\x9b"
         "0m",
     false},
    {"EightBitStringAcrossLines",
     kToBottom + Lines(60) +
         "\x9d"
         "0;x\r\n" +
         Lines(40) + "\x9c" + Lines(40),
     false},
    {"TheAlternateScreenBetweenFloods",
     kToBottom + Lines(100) + "\x1b[?1049h\x1b[H" + Lines(50, "alt ") + "\x1b[?1049l" + Lines(60)},
};

class ShellFeedTest : public testing::TestWithParam<FeedCase> {};

TEST_P(ShellFeedTest, LeavesTheScreenThatEveryByteLeaves) {
  const std::string& output = GetParam().output;
  const bool utf8 = GetParam().utf8;
  Screen whole(utf8);
  vterm_input_write(whole.vt, output.data(), output.size());
  const std::vector<std::string> expected = whole.Rows();
  // In pieces of each size; with the screen looked at after every few
  // pieces too, as a pop-up or a tick does in the middle of a flood.
  for (size_t piece : {size_t(1), size_t(3), size_t(61), size_t(83), size_t(4095), output.size()}) {
    for (int lookEvery : {0, 7}) {
      Screen fed(utf8);
      ShellFeed feed(fed.vt, utf8);
      int pieces = 0;
      for (size_t at = 0; at < output.size(); at += piece) {
        feed.Feed(std::string_view(output).substr(at, piece));
        if (lookEvery != 0 && ++pieces % lookEvery == 0) feed.CatchUp();
      }
      feed.CatchUp();
      const std::vector<std::string> got = fed.Rows();
      for (size_t r = 0; r < expected.size(); ++r)
        ASSERT_EQ(got[r], expected[r])
            << "row " << r << ", pieces of " << piece << ", looked at every " << lookEvery;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ShellFeedTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FeedCase>& i) { return std::string(i.param.name); });

// What the scanner makes of a stream, byte by byte, as events: each change
// of the scroll region ("region TOP-BOTTOM", 0-based, "last" for the last
// row), the side margins enabled ("margins"), each screen switch at its
// final byte ("alternate@N", "normal@N"), and at the end whether the
// parser is in its ground state ("ground") or not ("inside").
std::string ScannerEvents(std::string_view bytes) {
  StreamScanner s;
  std::string events;
  const auto add = [&](const std::string& e) { events += (events.empty() ? "" : " ") + e; };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int top = s.top, bottom = s.bottom;
    const bool margins = s.sideMargins;
    bool toAlternate = false;
    if (s.FindScreenSwitch(bytes.substr(i, 1), &toAlternate) == 0)
      add((toAlternate ? "alternate@" : "normal@") + std::to_string(i));
    s.Feed(bytes.substr(i, 1));
    if (s.top != top || s.bottom != bottom)
      add("region " + std::to_string(s.top) + "-" + (s.bottom < 0 ? "last" : std::to_string(s.bottom)));
    if (s.sideMargins != margins) add("margins");
  }
  add(s.Ground() ? "ground" : "inside");
  return events;
}

// The scanner as a table of streams and the events each gives, the way
// libvterm's own tests are written: its parser's rules for what ends,
// cancels and restarts a sequence, and the few sequences whose effect it
// follows.
TEST(StreamScanner, EventsOfEachStream) {
  const std::string longList = "\x1b[?" + std::string(30, '1') + ";1049h";  // the switch past the bytes kept
  struct Case {
    std::string bytes;
    const char* events;
  } const cases[] = {
      {"", "ground"},
      {"plain text\r\n", "ground"},
      // The scroll region: CSI top ; bottom r, either left out.
      {"\x1b[5;20r", "region 4-19 ground"},
      {"\x1b[5r", "region 4-last ground"},
      {"\x1b[;20r", "region 0-19 ground"},
      {"\x1b[5;20r\x1b[r", "region 4-19 region 0-last ground"},
      {"\x1b[0;0r\x1b[1;25r", "region 0-24 ground"},
      // Reset by ESC c and by the soft reset CSI ! p, not by other finals.
      {"\x1b[5;20r\x1b"
       "c",
       "region 4-19 region 0-last ground"},
      {"\x1b[5;20r\x1b[!p", "region 4-19 region 0-last ground"},
      {"\x1b[5;20r\x1b[p\x1b[!q", "region 4-19 ground"},
      // Anything but digits and ';' makes it another sequence.
      {"\x1b[?5;20r", "ground"},
      {"\x1b[5;20 r", "ground"},
      {"\x1b[>5;20r", "ground"},
      // Side margins: enabled once, they stay noted.
      {"\x1b[?69h", "margins ground"},
      {"\x1b[?69l", "ground"},
      {"\x1b[?1;69;25h\x1b[?69l", "margins ground"},
      {"\x1b[69h", "ground"},
      // The screen switches libvterm knows, anywhere in a list of modes.
      {"ab\x1b[?1049hcd", "alternate@9 ground"},
      {"\x1b[?1047l", "normal@7 ground"},
      {"\x1b[?25;1049h", "alternate@10 ground"},
      {"\x1b[?1048h\x1b[1049h\x1b[?10490h", "ground"},
      {longList, "ground"},
      // CAN and SUB cancel a sequence; DEL inside one is nothing.
      {"\x1b[5;2\x18"
       "0r",
       "ground"},
      {"\x1b[5;2\x1a"
       "0r",
       "ground"},
      {"\x1b[5;\x7f"
       "20r",
       "region 4-19 ground"},
      // C0 controls are done on the way; ESC starts again.
      {"\x1b\r[5;20r", "region 4-19 ground"},
      {"\x1b\x1b[5;20r", "region 4-19 ground"},
      {"\x1b[9\x1b[5;20r", "region 4-19 ground"},
      // Sequences cut off leave the parser inside.
      {"\x1b", "inside"},
      {"\x1b[5;20", "inside"},
      {"\x1b(", "inside"},
      {"\x1b(0", "ground"},
      {"\x1b(\x1b[5;20r", "region 4-19 ground"},
      // Control strings end with BEL or ST; what looks like a sequence
      // inside one is text; an ESC that is not ST starts a sequence.
      {"\x1b]0;title\x07", "ground"},
      {"\x1b]0;title\x1b\\", "ground"},
      {"\x1b]0;\x1b[5;20r", "region 4-19 ground"},
      {"\x1b]0;[5;20r [?1049h", "inside"},
      {"\x1bP1$r\x1b\\", "ground"},
      {"\x1b_x\x1b^y\x1bXz\x07", "ground"},
      // A byte outside ASCII inside a sequence: from there on the scanner
      // no longer claims the ground state.
      {"\x1b[\xc3\xa9m", "inside"},
      {"\x1b[\xc3\xa9m plain \x1b[5;20r", "region 4-19 inside"},
      {"\xc3\xa9t\xc3\xa9", "ground"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScannerEvents(c.bytes), c.events) << VisibleBytes(c.bytes);
}

// The scanner finds where the shell's program switches screens, as
// libvterm would act on it: the switch's final byte, from whatever state
// the output before left the parser in; other modes, other sequences and
// text that looks like one are not switches.
TEST(StreamScanner, FindsTheFinalByteOfEachScreenSwitch) {
  constexpr size_t kNone = std::string_view::npos;
  struct Case {
    const char* before;  // fed first
    const char* bytes;   // looked through
    size_t at;
    bool toAlternate;
  } const cases[] = {
      {"", "plain text, no escape", kNone, false},
      {"", "ab\x1b[?1049hcd", 9, true},
      {"", "\x1b[?1049l", 7, false},
      {"", "\x1b[?1047h", 7, true},
      {"", "\x1b[?25;1049;1h", 12, true},
      {"", "\x1b[?1000h\x1b[?25l\x1b[1049h\x1b[?10490h", kNone, false},
      {"", "\x1b]0;title [?1049h\x07", kNone, false},
      {"", "\x1b[?1049", kNone, false},
      {"\x1b[?10", "49h", 2, true},
      {"\x1b]0;title", "\x1b\\\x1b[?1049l", 9, false},
      {"\x1b[?1049h", "no more", kNone, false},
  };
  for (const Case& c : cases) {
    StreamScanner s;
    s.Feed(c.before);
    bool toAlternate = !c.toAlternate;
    EXPECT_EQ(s.FindScreenSwitch(c.bytes, &toAlternate), c.at) << c.before << " | " << c.bytes;
    if (c.at != kNone) {
      EXPECT_EQ(toAlternate, c.toAlternate) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace docview
