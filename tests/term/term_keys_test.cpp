// What common terminals send for each key the viewer uses, decoded into the
// BIOS key code.
#include "term/term_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/pc.h"
#include "support/param_names.h"

namespace docview {

void PrintTo(const TermKey& k, std::ostream* os) {
  *os << k.code << "/shifts " << int(k.shifts);
  if (k.also != 0) *os << "/also " << int(k.also);
}

namespace {

struct KeyCase {
  const char* terminal;
  const char* bytes;
  std::vector<int16_t> keys;
};

std::vector<int16_t> Codes(const std::vector<TermKey>& keys) {
  std::vector<int16_t> codes;
  codes.reserve(keys.size());
  for (const TermKey& k : keys) codes.push_back(k.code);
  return codes;
}

std::vector<TermKey> DecodeKeys(const std::string& bytes, bool utf8 = true) {
  KeyDecoder d(utf8);
  std::vector<TermKey> out;
  d.Feed(bytes, out);
  d.Flush(out);
  return out;
}

std::vector<int16_t> DecodeAll(const std::string& bytes, bool utf8 = true) {
  return Codes(DecodeKeys(bytes, utf8));
}

// clang-format off
const KeyCase kCases[] = {
    // Plain keys, the same everywhere.
    {"any", "\x7f", {8}},  {"any", "\b", {8}},   {"any", "\t", {9}},  {"any", "\r", {13}},
    {"any", " ", {32}},    {"any", "+", {43}},   {"any", "-", {45}},  {"any", "19", {49, 57}},
    {"any", "Bb", {66, 98}}, {"any", "Ff", {70, 102}}, {"any", "\x03", {3}}, {"any", "\x01", {1}},
    {"any", "\x1a", {26}}, {"any", "\x00", {-3}},
    // xterm, tmux, VTE (normal cursor mode).
    {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {-59, -60, -61, -62}},
    {"xterm", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {-63, -64, -65, -66, -67, -68}},
    {"xterm", "\x1b[H\x1b[A\x1b[5~\x1b[D\x1b[C\x1b[F\x1b[B\x1b[6~", {-71, -72, -73, -75, -77, -79, -80, -81}},
    {"xterm", "\x1b[2~\x1b[3~", {-82, -83}},
    {"xterm", "\x1b[Z", {-15}},
    {"xterm", "\x1b[1;2P\x1b[1;2Q\x1b[1;2R\x1b[1;2S", {-84, -85, -86, -87}},
    {"xterm", "\x1b[15;2~\x1b[17;2~\x1b[18;2~\x1b[19;2~\x1b[20;2~\x1b[21;2~", {-88, -89, -90, -91, -92, -93}},
    {"xterm", "\x1b[1;5D\x1b[1;5C", {-115, -116}},
    {"xterm", "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~", {-119, -117, -132, -118}},
    {"xterm", "\x1b[1;3D\x1b[1;5P\x1b[1;3P", {-155, -94, -104}},
    {"xterm", "\x1b[1;2A", {-72}},
    // xterm's Meta (modifiers 9 to 16) is the PC's Alt; Ctrl still wins.
    {"xterm-meta", "\x1b[1;9D\x1b[1;9P\x1b[1;10P\x1b[1;11P", {-155, -104, -104, -104}},
    {"xterm-meta", "\x1b[1;13D\x1b[1;16P\x1b[15;9~", {-115, -94, -108}},
    {"csi-u-meta", "\x1b[112;9u", {-25}},
    // Application cursor mode and tmux/screen's home/end.
    {"xterm-app", "\x1bOH\x1bOA\x1bOD\x1bOC\x1bOF\x1bOB", {-71, -72, -75, -77, -79, -80}},
    {"screen", "\x1b[1~\x1b[4~", {-71, -79}},
    // Older xterm and VTE modifier forms.
    {"xterm-old", "\x1b[5D\x1b[5C\x1bO2R\x1bO5D", {-115, -116, -86, -115}},
    {"vte-old", "\x1bO1;2P\x1bO1;2R", {-84, -86}},
    // The Linux console.
    {"linux", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {-59, -60, -61, -62, -63}},
    {"linux", "\x1b[25~\x1b[33~\x1b[34~", {-86, -92, -93}},
    {"linux", "\x1b[1~\x1b[4~", {-71, -79}},
    // rxvt.
    {"rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {-59, -60, -61, -62}},
    {"rxvt", "\x1b[7~\x1b[8~", {-71, -79}},
    {"rxvt", "\x1bOd\x1bOc", {-115, -116}},
    {"rxvt", "\x1b[5^\x1b[3$", {-132, -83}},
    // Alt with letters: ESC prefix.
    {"any", "\x1bu\x1bp\x1bU\x1bx", {-22, -25, -22, -45}},
    {"any", "\x1b" "1\x1b" "0", {-120, -129}},
    {"any", "\x1b\x7f", {-14}},
    {"any", "\x1b\t", {-165}},  // Alt+Tab
    // Esc with text after it in the same read (typed fast, or pasted): Esc,
    // then the text; Alt keys one after another stay Alt keys.
    {"one-read", "\x1bls\r", {27, 'l', 's', 13}},
    {"one-read", "\x1b:wq", {27, ':', 'w', 'q'}},
    {"one-read", "\x1bl\x1bs", {-38, -31}},
    {"one-read", "\x1bl\r", {-38, 13}},
    // Esc followed by a key that has no Alt code: Esc, then the key.
    {"any", "\x1b\x1b", {27, 27}},
    {"any", "\x1b.", {27, '.'}},
    // CSI u (fixterms / extended keys).
    {"csi-u", "\x1b[9;2u\x1b[112;3u\x1b[99;5u\x1b[27u", {-15, -25, 3, 27}},
    // Text in UTF-8 maps to code page 437.
    {"utf8", "\xc3\xa9\xc2\xab\xc2\xbb", {130, 174, 175}},
    {"utf8", "\xe4\xb8\x80x", {'x'}},  // a character code page 437 lacks
    // Junk the decoder must survive: replies, mouse reports, bad bytes.
    {"junk", "\x1b[?1;2ca", {'a'}},
    {"junk", "\x1b[200;300;400Mz", {'z'}},
    {"junk", "\x80\xbfq", {'q'}},
};
// clang-format on

TEST(KeyDecoder, TerminalSequencesGiveBiosKeyCodes) {
  for (const KeyCase& c : kCases) {
    std::string bytes = c.bytes;
    if (bytes.empty()) bytes.push_back('\0');  // the NUL case
    EXPECT_EQ(DecodeAll(bytes), c.keys) << c.terminal << ": " << testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsWaitForTheirRest) {
  for (const KeyCase& c : kCases) {
    std::string bytes = c.bytes;
    // (What comes after an Esc in the same read is told only in one read.)
    if (bytes.empty() || std::string_view(c.terminal) == "one-read") continue;
    KeyDecoder d;
    std::vector<TermKey> out;
    for (char b : bytes) d.Feed(std::string_view(&b, 1), out);
    d.Flush(out);
    EXPECT_EQ(Codes(out), c.keys) << c.terminal << ": " << testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, LoneEscWaitsThenIsEsc) {
  KeyDecoder d;
  std::vector<TermKey> out;
  d.Feed("a\x1b", out);
  EXPECT_EQ(Codes(out), (std::vector<int16_t>{'a'}));
  EXPECT_TRUE(d.PendingIsLoneEsc());
  d.Flush(out);
  EXPECT_EQ(Codes(out), (std::vector<int16_t>{'a', 27}));
  EXPECT_FALSE(d.Pending());

  // A cut-off sequence given up on comes out as typed, not lost.
  out.clear();
  d.Feed("\x1b[", out);
  EXPECT_TRUE(d.Pending());
  EXPECT_FALSE(d.PendingIsLoneEsc());
  d.Flush(out);
  EXPECT_EQ(Codes(out), (std::vector<int16_t>{27, '['}));
}

// A hot key is matched on the exact shift state, so the shift keys a
// sequence reports travel with the key: Ctrl+Alt+D must not come out as Esc
// and Ctrl+D, nor as Alt+D alone.
TEST(KeyDecoder, ShiftKeysTheSequenceReportsComeWithTheKey) {
  constexpr uint8_t kCtrlAlt = kShiftCtrl | kShiftAlt;
  struct Case {
    const char* bytes;
    bool utf8;
    TermKey key;
  } cases[] = {
      {"\x1b\x04", true, {-32, kCtrlAlt}},                   // Ctrl+Alt+D, ESC prefix
      {"\x1b\x16", true, {-47, kCtrlAlt}},                   // Ctrl+Alt+V
      {"\x84", false, {-32, kCtrlAlt}},                      // Ctrl+Alt+D, meta bit
      {"\x1b[100;7u", true, {-32, kCtrlAlt}},                // Ctrl+Alt+D, CSI u
      {"\x1b[1;7P", true, {-94, kCtrlAlt}},                  // Ctrl+Alt+F1
      {"\x1b[1;6D", true, {-115, kShiftCtrl | kShiftLeft}},  // Ctrl+Shift+Left
      {"\x1b[1;2B", true, {-80, kShiftLeft}},                // Shift+Down
      {"\x1bu", true, {-22, kShiftAlt}},
      {"\x1bU", true, {-22, kShiftAlt | kShiftLeft}},
      {"\x1b\t", true, {-165, kShiftAlt, kCtrlAlt}},   // Alt+Tab, Ctrl+Alt+Tab where Ctrl+Tab sends Tab
      {"\x1b\x7f", true, {-14, kShiftAlt, kCtrlAlt}},  // Alt+Backspace, or Ctrl+Alt+Backspace
      {"\x1b\b", true, {-14, kShiftAlt, kCtrlAlt}},
      {"\x1b[1;5A", true, {-141, kShiftCtrl}},  // Ctrl+Up
      {"\x1b[1;3A", true, {-152, kShiftAlt}},   // Alt+Up
      {"\x1b[1;7A", true, {-141, kCtrlAlt}},    // Ctrl+Alt+Up
      {"\x1b[1;5B", true, {-145, kShiftCtrl}},  // Ctrl+Down
      {"\x1b[1;3B", true, {-160, kShiftAlt}},   // Alt+Down (the BIOS's A0h)
      {"\x1b[2;5~", true, {-146, kShiftCtrl}},  // Ctrl+Insert
      {"\x1b[3;3~", true, {-163, kShiftAlt}},   // Alt+Delete
      // CSI u (kitty, foot, xterm's formatOtherKeys).
      {"\x1b[9;7u", true, {-148, kCtrlAlt}},     // Ctrl+Alt+Tab
      {"\x1b[9;5u", true, {-148, kShiftCtrl}},   // Ctrl+Tab
      {"\x1b[127;7u", true, {-14, kCtrlAlt}},    // Ctrl+Alt+Backspace
      {"\x1b[127;5u", true, {127, kShiftCtrl}},  // Ctrl+Backspace
      {"\x1b[127;3u", true, {-14, kShiftAlt}},   // Alt+Backspace
      {"\x1b[13;3u", true, {-28, kShiftAlt}},    // Alt+Enter
      {"\x1b[27;3u", true, {-1, kShiftAlt}},     // Alt+Esc
      {"\x1b[97:65;5u", true, {1, kShiftCtrl}},  // Ctrl+A with kitty's shifted key
      // xterm's modifyOtherKeys.
      {"\x1b[27;7;9~", true, {-148, kCtrlAlt}},
      {"\x1b[27;7;127~", true, {-14, kCtrlAlt}},
      {"\x1b[27;7;100~", true, {-32, kCtrlAlt}},  // Ctrl+Alt+D
      {"\x1b[27;5;9~", true, {-148, kShiftCtrl}},
      // ESC before a whole sequence: Alt with that key (rxvt).
      {"\x1b\x1b[A", true, {-152, kShiftAlt}},
      {"\x1b\x1b[1;5A", true, {-141, kCtrlAlt}},
      {"\x1b\x1bOP", true, {-104, kShiftAlt}},
      {"\x1b\x1b[Z", true, {-165, kShiftAlt | kShiftLeft, kCtrlAlt}},  // Alt+Shift+Tab, or Ctrl+Alt+Tab
      {"\x1bO", true, {-24, kShiftAlt | kShiftLeft}},  // nothing followed: Alt+Shift+O, not Esc
      {"\x1b[99;5u", true, {3, kShiftCtrl}},
      {"d", true, {'d', 0}},
      {"\x04", true, {4, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeKeys(c.bytes, c.utf8), std::vector<TermKey>{c.key})
        << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, MetaBitWithoutUtf8IsAlt) {
  EXPECT_EQ(DecodeAll("\xf0\xf5", false), (std::vector<int16_t>{-25, -22}));
  EXPECT_EQ(DecodeAll("\x1bOP", false), (std::vector<int16_t>{-59}));
}

TEST(KeyDecoder, OverlongSequenceIsDroppedNotBuffered) {
  KeyDecoder d;
  std::vector<TermKey> out;
  std::string junk = "\x1b[" + std::string(200, '1');
  d.Feed(junk, out);
  d.Feed("x", out);
  d.Flush(out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().code, 'x');
}

// Relayed to a program, what the terminal sent must pass on byte for byte:
// every byte belongs to exactly one step, in order, each with the keys it
// made; bytes that make no key (mouse reports, paste brackets, a character
// code page 437 lacks) are steps of their own with none.
struct StepCase {
  const char* label;
  std::string bytes;
  std::vector<std::pair<std::string, size_t>> steps;
};

class KeySteps : public testing::TestWithParam<StepCase> {};

TEST_P(KeySteps, EveryByteBelongsToOneStepWithItsKeys) {
  KeyDecoder d(true);
  std::vector<TermKey> keys;
  std::vector<KeyDecoder::Step> steps;
  d.Feed(GetParam().bytes, keys, &steps);
  d.Flush(keys, &steps);
  std::vector<std::pair<std::string, size_t>> got;
  size_t keyCount = 0;
  for (const KeyDecoder::Step& s : steps) {
    got.emplace_back(s.bytes, s.keys);
    keyCount += s.keys;
  }
  EXPECT_EQ(got, GetParam().steps);
  EXPECT_EQ(keyCount, keys.size());
}

INSTANTIATE_TEST_SUITE_P(
    Relay, KeySteps,
    testing::Values(StepCase{"Letters", "ab", {{"a", 1}, {"b", 1}}},
                    StepCase{"EscThenControlIsCtrlAltLetter", "\x1b\x04x", {{"\x1b\x04", 1}, {"x", 1}}},
                    StepCase{"CursorKey", "\x1b[A", {{"\x1b[A", 1}}},
                    StepCase{"SgrMouseReport", "\x1b[<0;10;5Mz", {{"\x1b[<0;10;5M", 0}, {"z", 1}}},
                    StepCase{"BracketedPaste",
                             "\x1b[200~hi\x1b[201~",
                             {{"\x1b[200~", 0}, {"h", 1}, {"i", 1}, {"\x1b[201~", 0}}},
                    StepCase{"Utf8InCodePage437", "\xc3\xa9", {{"\xc3\xa9", 1}}},
                    StepCase{"Utf8OutsideCodePage437", "\xe2\x82\xac", {{"\xe2\x82\xac", 0}}},
                    StepCase{"LoneEscAtTheEnd", "q\x1b", {{"q", 1}, {"\x1b", 1}}}),
    [](const testing::TestParamInfo<StepCase>& i) { return std::string(i.param.label); });

// Terminals send Ctrl+Alt+letter as Esc and the control character: the
// letter's key with Ctrl and Alt held, as a hot key handler must see it.
TEST(KeyDecoder, EscAndControlCharacterIsCtrlAltWithTheLetter) {
  const std::vector<TermKey> keys = DecodeKeys("\x1b\x04\x1b\x16");
  ASSERT_EQ(keys.size(), 2u);
  for (const TermKey& k : keys) EXPECT_EQ(k.shifts & (kShiftCtrl | kShiftAlt), kShiftCtrl | kShiftAlt);
  EXPECT_EQ(KeyEventFor(keys[0].code).makeCode, 0x20);  // D
  EXPECT_EQ(KeyEventFor(keys[1].code).makeCode, 0x2F);  // V
}

TEST(KeyDecoder, AltLetterCodesFollowTheKeyboardRows) {
  struct Case {
    char c;
    int16_t code;
  } cases[] = {{'q', -16}, {'p', -25},  {'a', -30},  {'l', -38}, {'z', -44},
               {'m', -50}, {'-', -130}, {'=', -131}, {'[', 0}};
  for (const Case& c : cases) EXPECT_EQ(AltKeyCode(c.c), c.code) << c.c;
}

}  // namespace
}  // namespace docview

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Sequences from a terminal's terminfo entry, as the terminal host adds them.
struct ListedCase {
  const char* name;
  const char* bytes;
  std::vector<TermKey> keys;
};

class ListedKeys : public testing::TestWithParam<ListedCase> {};

TEST_P(ListedKeys, TheTerminalsOwnSequencesWinWhereTheyDiffer) {
  KeyDecoder d;
  d.AddSequence("\x1b[99~", TermKey(-59));  // kf1 of an odd terminal
  d.AddSequence(
      "\x1b"
      "A",
      TermKey(-72));                                     // vt52 kcuu1, otherwise Alt+Shift+A
  d.AddSequence("\x1b[2;2~", TermKey(-75, kShiftLeft));  // kLFT where others send Shift+Insert
  d.AddSequence("\x1b[99;5~", TermKey(-61));             // a longer one beginning like kf1
  d.AddSequence("\x0c", TermKey(-77));                   // a single control character: not taken
  d.AddSequence("x", TermKey(-80));                      // nor a letter
  const ListedCase& c = GetParam();
  std::vector<TermKey> out;
  d.Feed(c.bytes, out);
  d.Flush(out);
  EXPECT_EQ(out, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ListedKeys,
                         testing::Values(ListedCase{"OddF1", "\x1b[99~", {TermKey(-59)}},
                                         ListedCase{"Vt52Up",
                                                    "\x1b"
                                                    "A",
                                                    {TermKey(-72)}},
                                         ListedCase{"ShiftLeft", "\x1b[2;2~", {TermKey(-75, kShiftLeft)}},
                                         ListedCase{"LongestMatch", "\x1b[99;5~", {TermKey(-61)}},
                                         ListedCase{
                                             "BuiltInsStay", "\x1bOP\x1b[A", {TermKey(-59), TermKey(-72)}},
                                         ListedCase{"CtrlLStaysCtrlL", "\x0c", {TermKey(12)}},
                                         ListedCase{"LetterStaysALetter", "x", {TermKey('x')}},
                                         ListedCase{"LoneEscStaysEsc", "\x1b", {TermKey(27)}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListedKeys, ASequenceCutOffWaitsForItsRest) {
  KeyDecoder d;
  d.AddSequence("\x1b[99~", TermKey(-59));
  std::vector<TermKey> out;
  d.Feed("\x1b[9", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Feed("9~", out);
  EXPECT_EQ(out, std::vector<TermKey>{TermKey(-59)});
}

}  // namespace
}  // namespace docview
