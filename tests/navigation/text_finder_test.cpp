// The search's substring finder: the first place of a text in a line, with
// and without folding case, at every place a sixteen-byte step can leave
// it (first, last, in the overlap of the last step, across step borders);
// and the piece of a text that the packing of lines leaves as it is.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "navigation/search_scan.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Code page 437's letters with an upper-case partner, lower then upper.
const std::string kLowerAccented = "\x82\x84\x94\x81\xA4\x86\x91\x87";  // é ä ö ü ñ å æ ç
const std::string kUpperAccented = "\x90\x8E\x99\x9A\xA5\x8F\x92\x80";  // É Ä Ö Ü Ñ Å Æ Ç

char Upper(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 32);
  const size_t at = kLowerAccented.find(c);
  return at == std::string::npos ? c : kUpperAccented[at];
}

// The plain definition: the first place where every byte matches.
size_t NaiveFind(std::string_view line, std::string_view text, bool fold) {
  auto f = [fold](char c) { return fold ? Upper(c) : c; };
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
        FindCase{"AccentedUpperFindsLower", k40 + "\x84", "\x8E", true, 40},
        FindCase{"AccentedLowerFindsUpper", k40 + "caf\x90!", "caf\x82", true, 40},
        FindCase{"AccentedExactCaseMisses", k40 + "\x84", "\x8E", false, TextFinder::npos},
        // â has no upper-case letter in the code page; box drawing is no letter.
        FindCase{"AccentedWithoutAPartner", k40 + "\x83\xC4", "\x83\xC4", true, 40},
        FindCase{"OnlyItsPartnerMatches", k40 + "\x8F\x90", "\x82", true, 41},
        FindCase{"HighBytesMatchThemselves", k40 + "\xC4\xCD\xB3", "\xC4\xCD\xB3", true, 40},
        FindCase{"ZeroBytesInTheLine", std::string("ab\0\x0F\x01needle", 11) + k40, "needle", false, 5},
        FindCase{"LongestText", k40 + "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy", false, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines and texts of a few letters, so that near misses are common: the
// finder agrees with the plain definition on every one.
TEST(FinderAgainstThePlainDefinition, ManyLinesAndTexts) {
  std::mt19937 random(3);
  const std::string letters = "aAbB`{@[\x82\x90\x87\x80\x83\xA4\xA5";
  for (int round = 0; round < 4000; ++round) {
    std::string line(random() % 90, ' '), text(1 + random() % 6, ' ');
    for (char& c : line) c = letters[random() % letters.size()];
    for (char& c : text) c = letters[random() % letters.size()];
    const bool fold = round % 2 == 0;
    ASSERT_EQ(TextFinder(text, fold).Find(line), NaiveFind(line, text, fold))
        << "line \"" << line << "\" text \"" << text << "\" fold " << fold;
  }
}

// Every pair, both ways, in the vector steps and in the bytes after them.
TEST(FinderFolding, FoldsEachAccentedPairBothWays) {
  for (size_t i = 0; i < kLowerAccented.size(); ++i) {
    const std::string lower(1, kLowerAccented[i]), upper(1, kUpperAccented[i]);
    for (const std::string& line :
         {std::string(k40).append(upper).append("x").append(k40), std::string("ab").append(upper)}) {
      const size_t at = line.find(upper);
      EXPECT_EQ(TextFinder(lower, true).Find(line), at) << i;
      EXPECT_EQ(TextFinder(upper, true).Find(line), at) << i;
      EXPECT_EQ(TextFinder(lower, false).Find(line), TextFinder::npos) << i;
    }
    EXPECT_EQ(FoldCase(uint8_t(kLowerAccented[i])), uint8_t(kUpperAccented[i]));
    EXPECT_EQ(FoldCase(uint8_t(kUpperAccented[i])), uint8_t(kUpperAccented[i]));
  }
  // Every other byte folds as a to z do, and stays on its side of 80h.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(FoldCase(uint8_t(c)), uint8_t(Upper(char(c)))) << c;
    EXPECT_EQ(FoldCase(uint8_t(c)) < 0x80, c < 0x80) << c;
  }
}

struct PieceCase {
  const char* name;
  std::string text;
  std::string piece;  // empty: none
};

class Piece : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Piece, IsTheLongestRunNeitherBlankNorAfterABlank) {
  const PieceCase& c = GetParam();
  const TextFinder piece = TextFinder(c.text, false).PackedPiece();
  EXPECT_EQ(piece.Length(), c.piece.size());
  if (!c.piece.empty()) {
    EXPECT_EQ(piece.Find("<" + c.piece + ">"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Piece,
                         ::testing::Values(PieceCase{"OneWord", "needle", "eedle"},
                                           PieceCase{"TheLongerWord", "a phrase not there", "hrase"},
                                           PieceCase{"FirstOfTwoAsLong", "abc def", "bc"},
                                           PieceCase{"ShortWordsHaveNone", "a b c", ""},
                                           PieceCase{"OneByteHasNone", "x", ""},
                                           PieceCase{"HighBytesCut",
                                                     "a\x82"
                                                     "cde",
                                                     "cde"},
                                           PieceCase{"TwoBytes", "ab", ""},
                                           PieceCase{"ThreeBytes", "abc", "bc"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Packed bytes made every way the format allows (literals, blank pairs,
// escapes, runs, blank runs, counts of 0) around texts of blanks, letters
// and high bytes: wherever the expanded line holds the text and the bytes
// are PlainlyPacked, the packed bytes hold the piece.
TEST(PackedPiece, IsInEveryPackedLineThatHoldsTheText) {
  std::mt19937 random(11);
  int holding = 0, plain = 0;
  for (int round = 0; round < 20000; ++round) {
    // Half the rounds pack only with literals, blank pairs and blank runs.
    const bool plainWays = round % 4 < 2;
    const std::string letters = plainWays ? "ab a=" : "ab a\x82=";
    std::string text(2 + random() % 5, ' ');
    for (char& c : text) c = letters[random() % letters.size()];
    std::string line(random() % 40, ' ');
    for (char& c : line) c = letters[random() % letters.size()];
    line.insert(random() % (line.size() + 1), text);
    std::string packed;
    for (size_t i = 0; i < line.size();) {
      const uint8_t b = uint8_t(line[i]);
      unsigned way = random() % 8;
      if (plainWays && way != 1 && way != 3) way = 0;
      size_t run = 1;
      while (i + run < line.size() && line[i + run] == line[i]) ++run;
      if (way == 3 && run >= 2 && (b == ' ' || !plainWays)) {
        packed += b == ' ' ? "\xFF" : "\xFD", packed += char(run);
        if (b != ' ') packed += char(b);
        i += run;
      } else if (way == 1 && b == ' ' && i + 1 < line.size() && uint8_t(line[i + 1]) <= 0x7B) {
        packed += char(0x80 | uint8_t(line[i + 1])), i += 2;
      } else if (way == 2 || b >= 0x80) {
        packed += '\xFC', packed += char(b), i += 1;
      } else if (way == 4) {
        packed += std::string("\xFF\0", 2);  // no blanks, then the byte
      } else {
        packed += char(b), i += 1;
      }
    }
    ASSERT_EQ(TextUnpacker(packed), line);
    const bool fold = round % 2 == 0;
    const TextFinder finder(text, fold), piece = finder.PackedPiece();
    if (finder.Find(line) == TextFinder::npos || piece.Length() == 0) continue;
    ++holding;
    if (!PlainlyPacked(packed)) continue;
    ++plain;
    ASSERT_NE(piece.Find(packed), TextFinder::npos) << "line \"" << line << "\" text \"" << text << "\"";
  }
  // Both kinds were made often enough to mean something.
  EXPECT_GT(plain, 1000);
  EXPECT_GT(holding - plain, 1000);
}

// The builder's own packing of lines with runs, blank runs and escapes.
TEST(PackedPiece, PlainlyPackedTellsTheCodesApart) {
  EXPECT_TRUE(PlainlyPacked(PackLine("a plain   line of text")));
  EXPECT_TRUE(PlainlyPacked(std::string("x\xFF\x05y\xFF", 5)));  // blanks, and a code cut off at the end
  EXPECT_FALSE(PlainlyPacked(PackLine("a run =====")));
  EXPECT_FALSE(PlainlyPacked(PackLine("an escape caf\x82")));
  EXPECT_FALSE(PlainlyPacked(std::string(20, 'x') + std::string("\xFF\0", 2) + std::string(20, 'y')));
  EXPECT_FALSE(PlainlyPacked(std::string(30, 'x') + "\xFE\x05y"));
  EXPECT_TRUE(PlainlyPacked(std::string(30, 'x') + "\xFF\x05y" + std::string(30, 'z')));
}

}  // namespace
}  // namespace docview
