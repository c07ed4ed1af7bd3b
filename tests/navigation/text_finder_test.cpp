// The search's substring finder: the first place of a text in a line, with
// and without folding a to z, at every place a sixteen-byte step can leave
// it (first, last, in the overlap of the last step, across step borders).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "navigation/search_scan.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// The plain definition: the first place where every byte matches.
size_t NaiveFind(std::string_view line, std::string_view text, bool fold) {
  auto f = [fold](char c) { return fold && c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  if (text.size() > line.size()) return TextFinder::npos;
  for (size_t i = 0; i + text.size() <= line.size(); ++i) {
    size_t j = 0;
    while (j < text.size() && f(line[i + j]) == f(text[j])) ++j;
    if (j == text.size()) return i;
  }
  return TextFinder::npos;
}

struct FindCase {
  const char* name;
  std::string line;
  std::string text;
  bool fold;
  size_t at;
};

class Finder : public ::testing::TestWithParam<FindCase> {};

TEST_P(Finder, FindsTheFirstPlace) {
  const FindCase& c = GetParam();
  EXPECT_EQ(TextFinder(c.text, c.fold).Find(c.line), c.at);
  EXPECT_EQ(NaiveFind(c.line, c.text, c.fold), c.at);
}

const std::string k40(40, '.');

INSTANTIATE_TEST_SUITE_P(
    Cases, Finder,
    ::testing::Values(
        FindCase{"AtTheStart", "needle" + k40, "needle", false, 0},
        FindCase{"AtTheVeryEnd", k40 + "needle", "needle", false, 40},
        FindCase{"InTheLastStepsOverlap", std::string(27, '.') + "needle", "needle", false, 27},
        FindCase{"AcrossAStepBorder", std::string(14, '.') + "needle" + k40, "needle", false, 14},
        FindCase{"FirstOfTwo", "xx needle needle" + k40, "needle", false, 3},
        FindCase{"ShortLine", "a needle", "needle", false, 2},
        FindCase{"TextAsLongAsTheLine", "needle", "needle", false, 0},
        FindCase{"TextLongerThanTheLine", "need", "needle", false, TextFinder::npos},
        FindCase{"OneByte", k40 + "x", "x", false, 40},
        FindCase{"OneByteAbsent", k40, "x", false, TextFinder::npos},
        FindCase{"EmptyTextIsAtZero", "abc", "", false, 0},
        FindCase{"FirstAndLastMatchButNotTheMiddle", "nXXXXe" + k40 + "needle", "needle", false, 46},
        FindCase{"ExactCaseMisses", k40 + "NEEDLE", "needle", false, TextFinder::npos},
        FindCase{"FoldedFindsUpper", k40 + "NEEDLE", "NEEDLE", true, 40},
        FindCase{"FoldedFindsLowerAndMixed", k40 + "nEeDlE", "NEEDLE", true, 40},
        FindCase{"FoldedTextGivenInLowerCase", k40 + "Needle", "needle", true, 40},
        // The bytes either side of the letters are not letters.
        FindCase{"BacktickIsNotAtSign", k40 + "`", "@", true, TextFinder::npos},
        FindCase{"BraceIsNotBracket", k40 + "{", "[", true, TextFinder::npos},
        FindCase{"AtSignStays", k40 + "@a", "@A", true, 40},
        FindCase{"AccentedNotFolded", k40 + "\x84", "\x8E", true, TextFinder::npos},
        FindCase{"HighBytesMatchThemselves", k40 + "\xC4\xCD\xB3", "\xC4\xCD\xB3", true, 40},
        FindCase{"ZeroBytesInTheLine", std::string("ab\0\x0F\x01needle", 11) + k40, "needle", false, 5},
        FindCase{"LongestText", k40 + "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy", false, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines and texts of a few letters, so that near misses are common: the
// finder agrees with the plain definition on every one.
TEST(FinderAgainstThePlainDefinition, ManyLinesAndTexts) {
  std::mt19937 random(3);
  const std::string letters = "aAbB`{@[";
  for (int round = 0; round < 4000; ++round) {
    std::string line(random() % 90, ' '), text(1 + random() % 6, ' ');
    for (char& c : line) c = letters[random() % letters.size()];
    for (char& c : text) c = letters[random() % letters.size()];
    const bool fold = round % 2 == 0;
    ASSERT_EQ(TextFinder(text, fold).Find(line), NaiveFind(line, text, fold))
        << "line \"" << line << "\" text \"" << text << "\" fold " << fold;
  }
}

}  // namespace
}  // namespace docview
