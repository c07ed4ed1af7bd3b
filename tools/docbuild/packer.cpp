// Line packing: the shortest byte string the viewer's text unpacker expands
// back to a given line.
//
// The unpacker's codes: 00-7F a literal byte; 80-FB a blank followed by
// (code AND 7F); FC x any byte x; FD n x (or FE n x) n copies of x; FF n
// n blanks. A line is short (at most 255 bytes), so a dynamic programme
// over its positions finds the true minimum cheaply.
#include <vector>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

enum class Step : uint8_t { Literal, Escape, BlankPair, Run, Blanks };

struct Choice {
  int cost;
  Step step;
  int length;  // input bytes covered
};

}  // namespace

std::string PackLine(std::string_view s) {
  const int n = int(s.size());
  // best[i]: cheapest packing of s[i..n).
  std::vector<Choice> best(n + 1, Choice{0, Step::Literal, 0});
  // run[i]: length of the run of equal bytes starting at i.
  std::vector<int> run(n + 1, 0);
  for (int i = n - 1; i >= 0; --i) run[i] = (i + 1 < n && s[i + 1] == s[i]) ? run[i + 1] + 1 : 1;
  for (int i = n - 1; i >= 0; --i) {
    uint8_t b = uint8_t(s[i]);
    Choice c = b < 0x80 ? Choice{1 + best[i + 1].cost, Step::Literal, 1}
                        : Choice{2 + best[i + 1].cost, Step::Escape, 1};
    auto consider = [&c, &best, i](int cost, Step step, int length) {
      int total = cost + best[i + length].cost;
      if (total < c.cost) c = {total, step, length};
    };
    if (b == ' ' && i + 1 < n && uint8_t(s[i + 1]) <= 0x7B) consider(1, Step::BlankPair, 2);
    int limit = std::min(run[i], 255);
    for (int k = 2; k <= limit; ++k) {
      if (b == ' ') {
        consider(2, Step::Blanks, k);
      } else {
        consider(3, Step::Run, k);
      }
    }
    best[i] = c;
  }
  std::string out;
  out.reserve(best[0].cost);
  for (int i = 0; i < n;) {
    const Choice& c = best[i];
    uint8_t b = uint8_t(s[i]);
    switch (c.step) {
      case Step::Literal:
        out += char(b);
        break;
      case Step::Escape:
        out += char(0xFC);
        out += char(b);
        break;
      case Step::BlankPair:
        out += char(0x80 | uint8_t(s[i + 1]));
        break;
      case Step::Run:
        out += char(0xFD);
        out += char(c.length);
        out += char(b);
        break;
      case Step::Blanks:
        out += char(0xFF);
        out += char(c.length);
        break;
    }
    i += c.length;
  }
  return out;
}

}  // namespace docview
