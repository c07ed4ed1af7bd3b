// Text search, continued: the highlight and Esc, the last line, the
// search backward, colour codes, neighbouring lines, Space after the view
// moved away, and the pager keys.
#include "navigation/search_fixture.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

TEST_F(SearchTest, EscRemovesTheHighlightFirst) {
  ASSERT_TRUE(Open(TextDocument(3, 20, {{30, "a needle"}})));
  std::vector<int16_t> keys = Find("needle");
  keys.push_back(key::Esc);
  for (int16_t k : keys) pc.Key(k);
  pc.Keys({key::Esc});
  EnterViewer();  // the second Esc leaves
  EXPECT_TRUE(pc.ScriptDone());
  EXPECT_EQ(pc.RowTrimmed(kStatusRow), kKeyHelp);
  EXPECT_EQ(pc.RowTrimmed(3), "a needle");
  ExpectHighlight(2, 3, "needle");  // while it was shown
  ExpectNoHighlight();
  EXPECT_EQ(Search().searchHitPending, 0);
}

class LastLine : public SearchTest, public ::testing::WithParamInterface<StorageForm> {};

// 3 pages of 40 lines, the last one of 25: line 105 is the last. The hit's
// view is clamped to topLineLimit - 1 = 84 and the hit shows on row 22.
TEST_P(LastLine, AHitOnTheLastLineOfTheDocument) {
  ASSERT_TRUE(Open(TextDocument(3, 40, {{105, "the needle at the end"}}, GetParam(), false, 25)));
  Play(Find("needle"), true);
  EXPECT_EQ(View().topLine, 84);
  EXPECT_EQ(pc.inversions, (std::vector<int>{25, 25}));
  ExpectHighlight(22, 5, "needle");
  EXPECT_EQ(pc.RowTrimmed(24), "");
}

INSTANTIATE_TEST_SUITE_P(AllForms, LastLine, EveryForm(),
                         [](const auto& info) { return StorageName(info.param); });

// Backward, a new search starts two lines above the top line: neither the
// top line nor the one above it is looked at.
TEST_F(SearchTest, BackwardStartsTwoLinesAboveTheTop) {
  ASSERT_TRUE(Open(TextDocument(3, 40, {{50, "needle top"}, {49, "needle above"}, {45, "needle far"}}), 50));
  Play(Find("needle", key::ShiftF3), true);
  EXPECT_EQ(View().topLine, 44);
  EXPECT_EQ(pc.RowTrimmed(3), "needle far");
}

struct ColourCase {
  const char* name;
  std::string line;
  int screenColumn;
};

class ColouredLine : public SearchTest, public ::testing::WithParamInterface<ColourCase> {};

// The column counts the line without its colour codes.
TEST_P(ColouredLine, TheColumnLeavesTheCodesOut) {
  const ColourCase& c = GetParam();
  ASSERT_TRUE(Open(TextDocument(3, 20, {{30, c.line}})));
  Play(Find("needle"), true);
  EXPECT_EQ(View().topLine, 29);
  ExpectHighlight(2, c.screenColumn, "needle", false);  // coloured around
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ColouredLine,
    ::testing::Values(ColourCase{"CodeBefore", std::string("\0\x0F\x01Hello needle", 15), 7},
                      ColourCase{"TwoCodesBefore",
                                 std::string("\0\x0E\x01"
                                             "ab\0\x0F\x02"
                                             "cd needle",
                                             17),
                                 6},
                      ColourCase{"CodeAfter", std::string("x needle\0\x0C\x01 y", 13), 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A text that is there only across a colour code's bytes is no hit: the
// line without its codes does not hold it, so there is nothing to show.
TEST_F(SearchTest, AMatchThroughColourBytesIsPassedOver) {
  const std::string throughCode("ab\0XYZcd", 8);  // shows as "abZcd"
  ASSERT_TRUE(Open(TextDocument(3, 20, {{5, throughCode}, {8, "an xyz here"}})));
  Play(Find("xyz"), true);
  EXPECT_EQ(View().topLine, 7);
  ExpectHighlight(2, 4, "xyz");
  EXPECT_EQ(Trailer().jumpDepth, 1);
}

struct RunCase {
  const char* name;
  std::vector<Placed> placed;
  std::string text;
  bool separators;
  int32_t hitLine;
  int column;
};

class NeighbourLines : public SearchTest,
                       public ::testing::WithParamInterface<std::tuple<RunCase, StorageForm>> {};

// Forward, the texts of neighbouring lines are looked through together:
// a text found only across the end of a line is no hit, and the next
// line, or one after empty lines, is still looked at from its start.
TEST_P(NeighbourLines, NoHitAcrossTheEndOfALine) {
  const auto& [c, storage] = GetParam();
  ASSERT_TRUE(Open(TextDocument(3, 20, c.placed, storage, c.separators)));
  Play(Find(c.text), true);
  EXPECT_EQ(View().topLine, c.hitLine - 1);
  EXPECT_EQ(Search().foundLine, c.hitLine + 1);
  ExpectHighlight(2, c.column, c.text, false);
  EXPECT_EQ(Trailer().jumpDepth, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NeighbourLines,
    ::testing::Combine(
        ::testing::Values(
            RunCase{"SplitThenWholeFurtherOn",
                    {{30, "a nee"}, {31, "dle b"}, {36, "one needle"}},
                    "needle",
                    false,
                    36,
                    5},
            RunCase{
                "SplitThenWholeInTheNextLine", {{30, "xx need"}, {31, "le needle"}}, "needle", false, 31, 4},
            RunCase{"SplitOverAnEmptyLine",
                    {{30, "xx nee"}, {31, ""}, {32, "dle"}, {33, "needle"}},
                    "needle",
                    false,
                    33,
                    1},
            RunCase{"AfterEmptyLines", {{30, ""}, {31, ""}, {32, "needle"}}, "needle", false, 32, 1},
            RunCase{"TheLastLineOfThePageWhole", {{19, "a nee"}, {20, "dle needle"}}, "needle", false, 20, 5},
            RunCase{
                "AcrossTwoPagesIsNone", {{20, "a nee"}, {21, "dle"}, {40, "needle"}}, "needle", false, 40, 1},
            RunCase{
                "TheSeparatorLineIsNoText", {{5, "a =="}, {6, "= b"}, {30, "x === y"}}, "===", true, 30, 3},
            RunCase{"ThroughColourBytesThenWhole",
                    {{5, std::string("ab\0XYZcd", 8)}, {6, "an xyz here"}},
                    "xyz",
                    false,
                    6,
                    4}),
        EveryForm()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + StorageName(std::get<1>(info.param));
    });

class Separators : public SearchTest, public ::testing::WithParamInterface<std::tuple<StorageForm, int>> {};

// Separator rows are no text of the document: "===" passes over every one,
// those between the pages of a pair as those between two pairs, and finds
// the one line that holds it; Space then finds nothing more.
TEST_P(Separators, AreNoText) {
  const auto [storage, direction] = GetParam();
  const int stride = 21;
  const int32_t line = DocLine(6, 4, stride);
  const int32_t start = direction > 0 ? 1 : 8 * stride - 1;
  ASSERT_TRUE(Open(TextDocument(9, 20, {{line, "a === b"}}, storage, true), start));
  std::vector<int32_t> hits;
  pc.onIdle = [&] {
    if (Search().searchHitPending && (hits.empty() || hits.back() != Search().foundLine - 1))
      hits.push_back(Search().foundLine - 1);
  };
  std::vector<int16_t> keys = Find("===", direction > 0 ? key::F3 : key::ShiftF3);
  keys.push_back(key::Space);
  keys.push_back(key::Enter);  // answers the no-match message
  Play(keys);
  EXPECT_EQ(hits, (std::vector<int32_t>{line}));
  EXPECT_TRUE(pc.SawStatus(kNoMatch));
}

INSTANTIATE_TEST_SUITE_P(AllForms, Separators, ::testing::Combine(EveryForm(), ::testing::Values(1, -1)),
                         [](const auto& info) {
                           return StorageName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) > 0 ? "_forward" : "_backward");
                         });

struct AwayCase {
  const char* name;
  int16_t searchKey;
  int32_t start;               // topLine before the search
  std::vector<int16_t> moves;  // keys after the first hit
  int32_t firstHit, nextHit;
};

class MovedAway : public SearchTest, public ::testing::WithParamInterface<AwayCase> {};

// Space after the view moved on: the scan goes on from the last hit, with
// the pages that hold it loaded first, whatever the buffer holds by then.
TEST_P(MovedAway, SpaceGoesOnFromTheLastHit) {
  const AwayCase& c = GetParam();
  ASSERT_TRUE(
      Open(TextDocument(30, 20,
                        {{10, "needle"}, {21, "needle"}, {90, "needle"}, {400, "needle"}, {500, "needle"}}),
           c.start));
  std::vector<int32_t> hits;
  pc.onIdle = [&] {
    if (Search().searchHitPending && (hits.empty() || hits.back() != Search().foundLine - 1))
      hits.push_back(Search().foundLine - 1);
  };
  std::vector<int16_t> keys = Find("needle", c.searchKey);
  keys.insert(keys.end(), c.moves.begin(), c.moves.end());
  keys.push_back(key::Space);
  Play(keys, true);
  EXPECT_EQ(hits, (std::vector<int32_t>{c.firstHit, c.nextHit}));
  EXPECT_EQ(View().topLine, c.nextHit - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MovedAway,
    ::testing::Values(AwayCase{"ForwardThenEnd", key::F3, 30, {key::End}, 90, 400},
                      AwayCase{"ForwardThenHome", key::F3, 95, {key::Home}, 400, 500},
                      AwayCase{"BackwardThenHome", key::ShiftF3, 577, {key::Home}, 500, 400},
                      AwayCase{"BackwardThenEnd", key::ShiftF3, 95, {key::End}, 90, 21},
                      AwayCase{"BackwardThenDown", key::ShiftF3, 30, {key::Down, key::Down}, 21, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchTest, PagerKeysSearchAndMove) {
  ASSERT_TRUE(Open(TextDocument(5, 40, {{30, "a needle"}, {150, "a needle"}}), 100));
  std::vector<int16_t> keys = Find("needle", '/');
  keys.push_back('n');
  keys.push_back(key::Enter);  // answers the no-match message
  keys.push_back('G');
  Play(keys);
  EXPECT_EQ(pc.inversions.size(), 0u);
  EXPECT_EQ(View().topLine, View().topLineLimit - 1);
  EXPECT_EQ(Trailer().jumpDepth, 1);  // the second scan found nothing more
  Play({'g'});
  EXPECT_EQ(View().topLine, 1);
  Play(Find("needle", '?'), true);
  EXPECT_EQ(View().topLine, 1);  // line 30 is not above line 1
}

}  // namespace
}  // namespace docview
