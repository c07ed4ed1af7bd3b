// Terminal key sequences to PC key codes.
#include "term/term_keys.h"

#include <algorithm>

#include "machine/pc.h"
#include "sys/term_glyphs.h"

namespace docview {
namespace {

constexpr char kEsc = '\x1b';
constexpr size_t kMaxSequence = 32;  // longer CSI strings are junk, dropped

// A key with the codes it gives plain and with Shift, Ctrl or Alt held.
struct ModKey {
  int16_t plain, shift, ctrl, alt;
};

// clang-format off
enum Base : uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel, kTab, kNone
};
// clang-format on

// clang-format off
constexpr ModKey kModKeys[] = {
    {-59, -84, -94, -104},   {-60, -85, -95, -105},  {-61, -86, -96, -106},
    {-62, -87, -97, -107},   {-63, -88, -98, -108},  {-64, -89, -99, -109},
    {-65, -90, -100, -110},  {-66, -91, -101, -111}, {-67, -92, -102, -112},
    {-68, -93, -103, -113},  {-133, -135, -137, -139}, {-134, -136, -138, -140},
    {-71, -71, -119, -151},  {-72, -72, -141, -152}, {-73, -73, -132, -153},
    {-75, -75, -115, -155},  {-77, -77, -116, -157}, {-79, -79, -117, -159},
    {-80, -80, -145, -160},  {-81, -81, -118, -161}, {-82, -82, -146, -162},
    {-83, -83, -147, -163},  {9, -15, -148, -165},
};
// clang-format on

// xterm's modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4 | meta 8), as
// bits of the BIOS shift state.
uint8_t HeldShifts(int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  return uint8_t(((bits & 1) ? kShiftLeft : 0) | ((bits & 4) ? kShiftCtrl : 0) |
                 ((bits & (2 | 8)) ? kShiftAlt : 0));
}

void Emit(Base base, int modifier, std::vector<TermKey>& out) {
  if (base == kNone) return;
  const ModKey& k = kModKeys[base];
  uint8_t held = HeldShifts(modifier);
  int16_t code = (held & kShiftCtrl)   ? k.ctrl
                 : (held & kShiftAlt)  ? k.alt
                 : (held & kShiftLeft) ? k.shift
                                       : k.plain;
  out.push_back(TermKey(code, held));
}

// A key of kModKeys (or another key without a character) with Alt held as
// well. Alt+Shift+Tab: Ctrl+Alt+Tab in terminals that send Ctrl+Tab as
// Shift+Tab.
TermKey WithAlt(TermKey key) {
  const uint8_t implied = KeyEventFor(key.code).shiftState;
  const uint8_t held = uint8_t(key.shifts | implied | kShiftAlt);
  for (const ModKey& k : kModKeys) {
    if (key.code == k.plain || key.code == k.shift || key.code == k.ctrl || key.code == k.alt) {
      const int16_t code = (held & kShiftCtrl) ? k.ctrl : k.alt;
      const uint8_t also =
          &k == &kModKeys[kTab] && (held & kShiftCtrl) == 0 ? uint8_t(kShiftCtrl | kShiftAlt) : 0;
      return TermKey(code, held, also);
    }
  }
  return TermKey(key.code, held);
}

// CSI n ~ keys (xterm, rxvt, Linux console; the Linux console and rxvt send
// Shift+F3..F10 as 25~..34~).
struct TildeKey {
  int number;
  Base base;
  int16_t fixed;  // when nonzero, the code regardless of modifiers
};
// clang-format off
constexpr TildeKey kTilde[] = {
    {1, kHome, 0},  {2, kIns, 0},   {3, kDel, 0},   {4, kEnd, 0},   {5, kPgUp, 0},
    {6, kPgDn, 0},  {7, kHome, 0},  {8, kEnd, 0},   {11, kF1, 0},   {12, kF2, 0},
    {13, kF3, 0},   {14, kF4, 0},   {15, kF5, 0},   {17, kF6, 0},   {18, kF7, 0},
    {19, kF8, 0},   {20, kF9, 0},   {21, kF10, 0},  {23, kF11, 0},  {24, kF12, 0},
    {25, kNone, -86}, {26, kNone, -87}, {28, kNone, -88}, {29, kNone, -89},
    {31, kNone, -90}, {32, kNone, -91}, {33, kNone, -92}, {34, kNone, -93},
};
// clang-format on

Base LetterKey(char f) {
  // clang-format off
  switch (f) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return kNone;
  }
  // clang-format on
}

// Parses "n;m;k" parameters; missing ones are 1. A ':' sub-parameter (CSI
// u's shifted key, its event type) belongs to the parameter before it.
void Params(std::string_view p, int& first, int& second, int* third = nullptr) {
  int dummy = 1;
  int* slots[3] = {&first, &second, third != nullptr ? third : &dummy};
  for (int* slot : slots) *slot = 1;
  size_t index = 0;
  bool sub = false;
  int value = -1;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      if (!sub) value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 100000);
    } else if (c == ':') {
      sub = true;
    } else if (c == ';') {
      if (value >= 0) *slots[index] = value;
      value = -1;
      sub = false;
      if (++index == 3) return;
    }
  }
  if (value >= 0) *slots[index] = value;
}

// A character key from a control byte or printable ASCII.
int16_t PlainKey(uint8_t b) {
  if (b == 0) return -3;   // Ctrl+@ (Ctrl+2)
  if (b == 127) return 8;  // Backspace sends DEL on most terminals
  return int16_t(b);
}

// The key of a CSI u report (code;modifiers u) or of xterm's
// modifyOtherKeys (27;modifiers;code ~).
void EmitCsiU(int code, int modifier, std::vector<TermKey>& out) {
  uint8_t held = HeldShifts(modifier);
  if (code == 9) return Emit(kTab, modifier, out);
  const bool alt = (held & kShiftAlt) != 0, ctrl = (held & kShiftCtrl) != 0;
  int16_t key;
  if (code == 8 || code == 127) {
    key = alt ? -14 : ctrl ? 127 : 8;  // Backspace: Ctrl gives DEL, Alt a code of its own
  } else if (code == 13) {
    key = alt ? -28 : 13;
  } else if (code == 27) {
    key = alt ? -1 : 27;
  } else if (code < 32) {
    key = PlainKey(uint8_t(code));
  } else if (code >= 128) {
    const std::optional<uint8_t> c = Cp437ByteFor(char32_t(code));
    if (!c || *c <= 127) return;
    key = int16_t(*c);
    held = 0;
  } else {
    // With Alt held the BIOS reports the Alt code, Ctrl or not.
    const char c = char(code);
    const char lower = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    const int16_t altCode = alt ? AltKeyCode(c) : 0;
    key = altCode != 0                           ? altCode
          : ctrl && lower >= 'a' && lower <= 'z' ? int16_t(lower - 'a' + 1)
                                                 : int16_t(c);
  }
  out.push_back(TermKey(key, held));
}

// A byte typed with Alt (after an ESC, or with the meta bit); false when
// Alt and that byte make no key. Ctrl+Alt+letter arrives as Alt and a
// control character; the BIOS reports it as Alt+letter.
bool EmitAlt(uint8_t c, std::vector<TermKey>& out) {
  if (c == 127 || c == 8) {
    out.push_back(TermKey(-14, kShiftAlt, kShiftCtrl | kShiftAlt));  // Alt+Backspace, or with Ctrl
  } else if (c == 13) {
    out.push_back(TermKey(-28, kShiftAlt));  // Alt+Enter
  } else if (c == 9) {
    out.push_back(TermKey(kModKeys[kTab].alt, kShiftAlt, kShiftCtrl | kShiftAlt));  // Alt+Tab, or with Ctrl
  } else if (c >= 1 && c <= 26) {
    out.push_back(TermKey(AltKeyCode(char('a' + c - 1)), kShiftCtrl | kShiftAlt));
  } else if (int16_t k = c < 128 ? AltKeyCode(char(c)) : 0) {
    out.push_back(TermKey(k, uint8_t(kShiftAlt | (c >= 'A' && c <= 'Z' ? kShiftLeft : 0))));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Function keys beyond F12 (kf13 ...) are left out: terminals number them
// differently (Shift+F1 is kf13 on xterm, kf11 on the Linux console), and
// the built-in sequences know which is which.
// clang-format off
const TerminfoKey kTerminfoKeys[] = {
    {"kf1", -59},   {"kf2", -60},   {"kf3", -61},   {"kf4", -62},   {"kf5", -63},   {"kf6", -64},
    {"kf7", -65},   {"kf8", -66},   {"kf9", -67},   {"kf10", -68},  {"kf11", -133}, {"kf12", -134},
    {"kcuu1", -72}, {"kcud1", -80}, {"kcub1", -75}, {"kcuf1", -77}, {"khome", -71}, {"kend", -79},
    {"kpp", -73},   {"knp", -81},   {"kich1", -82}, {"kdch1", -83}, {"kcbt", -15},  {"kent", 13},
    {"kLFT", TermKey(-75, kShiftLeft)}, {"kRIT", TermKey(-77, kShiftLeft)}, {"kHOM", TermKey(-71, kShiftLeft)},
    {"kEND", TermKey(-79, kShiftLeft)}, {"kPRV", TermKey(-73, kShiftLeft)}, {"kNXT", TermKey(-81, kShiftLeft)},
};
// clang-format on
const size_t kTerminfoKeyCount = sizeof kTerminfoKeys / sizeof kTerminfoKeys[0];

void KeyDecoder::AddSequence(std::string_view bytes, TermKey key) {
  if (bytes.size() < 2 || bytes.size() > kMaxSequence || bytes[0] != kEsc) return;
  for (Listed& l : listed_) {
    if (l.bytes == bytes) return;  // the first capability naming a sequence keeps it
  }
  listed_.push_back(Listed{std::string(bytes), key});
}

// A listed sequence at the start of s: the longest that is complete, unless
// a longer one may still come (0: wait); npos when none is listed there.
size_t KeyDecoder::DecodeListed(std::string_view s, bool final, std::vector<TermKey>& out) const {
  const Listed* best = nullptr;
  for (const Listed& l : listed_) {
    if (s.size() < l.bytes.size()) {
      if (!final && l.bytes.compare(0, s.size(), s) == 0) return 0;
    } else if (s.compare(0, l.bytes.size(), l.bytes) == 0 && (!best || l.bytes.size() > best->bytes.size())) {
      best = &l;
    }
  }
  if (!best) return std::string_view::npos;
  out.push_back(best->key);
  return best->bytes.size();
}

int16_t AltKeyCode(char c) {
  static constexpr char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') {
    for (int i = 0; i < int(sizeof(kRows)) - 1; ++i)
      if (kRows[i] == c) return int16_t(-(16 + i));
  }
  if (c >= '1' && c <= '9') return int16_t(-(120 + (c - '1')));
  if (c == '0') return -129;
  if (c == '-') return -130;
  if (c == '=') return -131;
  return 0;
}

size_t KeyDecoder::DecodeCsi(std::string_view s, bool final, std::vector<TermKey>& out) const {
  // s starts with ESC [.
  if (s.size() >= 3 && s[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (s.size() < 4) return final ? 3 : 0;
    if (s[3] >= 'A' && s[3] <= 'E') out.push_back(int16_t(-59 - (s[3] - 'A')));
    return 4;
  }
  size_t i = 2;
  // rxvt ends Shift+key with '$', which is otherwise an intermediate byte.
  while (i < s.size() && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) <= 0x3F && s[i] != '$') ++i;
  if (i >= s.size()) {
    if (i > kMaxSequence) return i;  // junk: drop what came
    return final ? s.size() : 0;
  }
  auto fin = uint8_t(s[i]);
  if ((fin < 0x40 || fin > 0x7E) && fin != '$') return i;  // malformed: drop up to here
  std::string_view params = s.substr(2, i - 2);
  // Private parameters (< = > ?) mark reports and mouse events, not keys.
  if (!params.empty() && uint8_t(params[0]) >= 0x3C) return i + 1;
  int first, mod, third;
  Params(params, first, mod, &third);
  if (fin == '~' && first == 27 && params.find(';') != params.rfind(';')) {
    EmitCsiU(third, mod, out);  // xterm's modifyOtherKeys
    return i + 1;
  }
  switch (fin) {
    case '~':
    case '^':
    case '$':
    case '@': {
      // rxvt: ^ ctrl, $ shift, @ ctrl+shift on the ~ keys.
      if (fin == '^')
        mod = 5;
      else if (fin == '$')
        mod = 2;
      else if (fin == '@')
        mod = 6;
      for (const TildeKey& t : kTilde)
        if (t.number == first) {
          if (t.fixed)
            out.push_back(t.fixed);
          else
            Emit(t.base, mod, out);
        }
      break;
    }
    case 'Z':
      out.push_back(-15);
      break;
    case 'u':
      EmitCsiU(first, mod, out);
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift+arrows
      Emit(LetterKey("ABCD"[fin - 'a']), 2, out);
      break;
    default:
      // CSI 5D (old xterm) carries the modifier as the only parameter.
      if (params.find(';') == std::string_view::npos && !params.empty()) mod = first;
      Emit(LetterKey(char(fin)), mod, out);
      break;
  }
  return i + 1;
}

size_t KeyDecoder::DecodeSs3(std::string_view s, bool final, std::vector<TermKey>& out) const {
  size_t i = 2;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  if (i >= s.size()) return final ? s.size() : 0;
  char fin = s[i];
  int first, mod;
  Params(s.substr(2, i - 2), first, mod);
  // ESC O 2 P (some older terminals) and ESC O 1;2 P both mean Shift+F1.
  if (s.substr(2, i - 2).find(';') == std::string_view::npos && i > 2) mod = first;
  // clang-format off
  switch (fin) {
    case 'a': case 'b': case 'c': case 'd':  // rxvt Ctrl+arrows
      Emit(LetterKey("ABCD"[fin - 'a']), 5, out);
      break;
    case 'M': out.push_back(13); break;  // keypad in application mode
    case 'j': out.push_back('*'); break;
    case 'k': out.push_back('+'); break;
    case 'l': out.push_back(','); break;
    case 'm': out.push_back('-'); break;
    case 'n': out.push_back('.'); break;
    case 'o': out.push_back('/'); break;
    default:
      if (fin >= 'p' && fin <= 'y') out.push_back(int16_t('0' + (fin - 'p')));
      else Emit(LetterKey(fin), mod, out);
      break;
  }
  // clang-format on
  return i + 1;
}

size_t KeyDecoder::DecodeUtf8(std::string_view s, bool final, std::vector<TermKey>& out) const {
  auto b = uint8_t(s[0]);
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (len == 1) return 1;  // a stray continuation byte
  if (s.size() < len) {
    for (size_t k = 1; k < s.size(); ++k)
      if ((uint8_t(s[k]) & 0xC0) != 0x80) return k;
    return final ? s.size() : 0;
  }
  char32_t cp = b & (0x3F >> (len - 1));
  for (size_t k = 1; k < len; ++k) {
    auto c = uint8_t(s[k]);
    if ((c & 0xC0) != 0x80) return k;
    cp = (cp << 6) | (c & 0x3F);
  }
  const std::optional<uint8_t> ch = cp >= 0xA0 ? Cp437ByteFor(cp) : std::nullopt;
  if (ch && *ch > 127) out.push_back(int16_t(*ch));
  return len;
}

size_t KeyDecoder::DecodeOne(std::string_view s, bool final, std::vector<TermKey>& out) const {
  auto b = uint8_t(s[0]);
  if (b == uint8_t(kEsc)) {
    if (size_t n = DecodeListed(s, final, out); n != std::string_view::npos) return n;
    if (s.size() < 2) {
      if (!final) return 0;
      out.push_back(27);
      return 1;
    }
    if (s[1] == '[') {
      size_t n = DecodeCsi(s, final, out);
      if (n == 0 || !final || n > 2) return n;
      out.push_back(27);  // a lone ESC [ is Alt+[: take it as Esc and [
      return 1;
    }
    if (s[1] == 'O') {
      size_t n = DecodeSs3(s, final, out);
      if (n == 0 || !final || n > 2) return n;
      EmitAlt('O', out);  // nothing followed: Alt+Shift+O
      return 2;
    }
    if (s[1] == kEsc && s.size() == 2 && !final) return 0;  // a sequence may follow
    if (s[1] == kEsc && s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
      // Alt with a key that sends a sequence (rxvt, and xterm without its
      // modifier parameters): the key with Alt held.
      std::vector<TermKey> key;
      const size_t n = DecodeOne(s.substr(1), final, key);
      if (n == 0) return 0;
      if (key.size() == 1 && key[0].code < 0) {
        out.push_back(WithAlt(key[0]));
        return n + 1;
      }
    }
    // A terminal sends Alt with a character as ESC and the character in one
    // write; text right after them in the same read was typed or pasted
    // after an Esc (a fast typist leaving the viewer and going on in the
    // shell): Esc, then the text.
    const auto next = uint8_t(s[1]);
    const bool textFollows = s.size() >= 3 && uint8_t(s[2]) >= 0x20 && uint8_t(s[2]) < 0x7F;
    if (next >= 0x20 && next < 0x7F && textFollows) {
      out.push_back(27);
      return 1;
    }
    if (EmitAlt(next, out)) return 2;
    out.push_back(27);  // Esc followed by another key
    return 1;
  }
  if (b >= 0x80) {
    if (utf8_) return DecodeUtf8(s, final, out);
    EmitAlt(b & 0x7F, out);
    return 1;
  }
  out.push_back(PlainKey(b));
  return 1;
}

size_t KeyDecoder::DecodeStep(size_t pos, bool final, std::vector<TermKey>& out,
                              std::vector<Step>* steps) const {
  const size_t before = out.size();
  const size_t n = DecodeOne(std::string_view(pending_).substr(pos), final, out);
  if (n != 0 && steps != nullptr) steps->push_back(Step{pending_.substr(pos, n), out.size() - before});
  return n;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<TermKey>& out, std::vector<Step>* steps) {
  pending_.append(bytes);
  size_t pos = 0;
  while (pos < pending_.size()) {
    size_t n = DecodeStep(pos, false, out, steps);
    if (n == 0) break;
    pos += n;
  }
  pending_.erase(0, pos);
  if (pending_.size() > kMaxSequence * 2) {
    if (steps != nullptr) steps->push_back(Step{pending_, 0});
    pending_.clear();
  }
}

void KeyDecoder::Flush(std::vector<TermKey>& out, std::vector<Step>* steps) {
  size_t pos = 0;
  while (pos < pending_.size()) pos += DecodeStep(pos, true, out, steps);
  pending_.clear();
}

}  // namespace docview
