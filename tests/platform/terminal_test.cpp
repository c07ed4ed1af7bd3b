// The terminal's own texts, apart from a terminal.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace docview {
namespace {

// Checks two results of the terminal code: the EMS size taken from an environment variable and the
// one-line message for a terminal that is too small. Each table row feeds one parameterised test,
// which makes a single call and compares the answer exactly.
struct EmsCase {
  const char* name;
  std::optional<std::string> value;
  uint32_t kilobytes;
};

void PrintTo(const EmsCase& c, std::ostream* os) { *os << c.name; }

class EmsFromEnvironment : public testing::TestWithParam<EmsCase> {};

TEST_P(EmsFromEnvironment, GivesWholePagesOrNone) {
  // Set before the call reads it. nullopt means no variable at all, a separate case from an empty
  // one, though both give 0.
  ScopedVariable ems("DOCVIEW_EMS_KB", GetParam().value);
  EXPECT_EQ(EmsKilobytesFromEnvironment(), GetParam().kilobytes);
}

// Sizes round down to a multiple of 16: 100 gives 6 * 16 = 96. Above 32768 the answer is 0, not
// the limit.
INSTANTIATE_TEST_SUITE_P(Values, EmsFromEnvironment,
                         testing::Values(EmsCase{"Unset", std::nullopt, 0}, EmsCase{"Empty", "", 0},
                                         EmsCase{"Pages", "1024", 1024}, EmsCase{"CutToAPage", "100", 96},
                                         EmsCase{"LessThanAPage", "15", 0}, EmsCase{"Most", "32768", 32768},
                                         EmsCase{"TooMuch", "32769", 0}, EmsCase{"Negative", "-64", 0},
                                         EmsCase{"NotANumber", "64k", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TooSmallCase {
  const char* name;
  int width, height, needRows;
  bool atStart;
  const char* text;
};

class TooSmall : public testing::TestWithParam<TooSmallCase> {};

// However narrow the terminal, the line fits it and names the size needed.
TEST_P(TooSmall, TheLineFitsTheWidthAndSaysWhatIsNeeded) {
  const TooSmallCase& c = GetParam();
  const std::string text = TooSmallText(c.width, c.height, c.needRows, c.atStart);
  EXPECT_EQ(text, c.text);
  // Also checks the table: an expected text wider than its own row's width fails here.
  EXPECT_LE(int(text.size()), c.width);
}

// The longest wording that fits wins. At width 40 the 44 characters of the SixtyAtStart text are
// too many, so the 35-character one is used; at 10, "Need 80x24." is one too long and the bare
// size remains.
INSTANTIATE_TEST_SUITE_P(
    Widths, TooSmall,
    testing::Values(
        TooSmallCase{"Wide", 100, 20, 24, true,
                     "Terminal too small: 80x24 needed, this one is 100x20. Enlarge it, or press Esc to quit."},
        TooSmallCase{"WideOpen", 120, 30, 50, false,
                     "Terminal too small: 80x50 needed, this one is 120x30. Enlarge it to go on."},
        TooSmallCase{"SeventyOpen", 70, 20, 25, false, "Terminal too small: 80x25 needed, this one is 70x20."},
        TooSmallCase{"SixtyAtStart", 60, 20, 24, true, "Terminal too small: 80x24 needed. Esc quits."},
        TooSmallCase{"Forty", 40, 10, 24, true, "Too small: 80x24 needed. Esc quits."},
        TooSmallCase{"Thirty", 30, 10, 24, true, "Need 80x24. Esc quits."},
        TooSmallCase{"Twenty", 20, 10, 43, false, "Need 80x43."},
        TooSmallCase{"Ten", 10, 5, 24, true, "80x24"},
        TooSmallCase{"Four", 4, 5, 24, true, "80x2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
