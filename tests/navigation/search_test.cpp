// Text search: where a hit puts the view and the highlight, case folding,
// Space from hit to hit with a return entry each, the pages the scan walks
// and shows, Esc in the prompt and during the scan, the view put back after
// no hit, and every storage form.
#include "navigation/search_fixture.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

TEST_F(SearchTest, AHitOnTheTopLinePutsItOnTheSecondRow) {
  ASSERT_TRUE(Open(TextDocument(5, 40, {{10, "find the needle here"}}), 10));
  Play(Find("needle"), true);
  EXPECT_EQ(View().topLine, 9);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(9));
  EXPECT_EQ(pc.RowTrimmed(3), "find the needle here");
  ExpectHighlight(2, 10, "needle");
  EXPECT_TRUE(pc.SawStatus(kContinue));
  EXPECT_EQ(Trailer().jumpDepth, 1);
  EXPECT_EQ(Trailer().jumpStack[0], 10);
  EXPECT_EQ(Search().foundLine, 11);
}

TEST_F(SearchTest, AHitOnLineOneFlashesTheTitleAndShowsOnTheFirstRow) {
  ASSERT_TRUE(Open(TextDocument(5, 40, {{1, "needle first"}, {30, "other"}}), 20));
  std::vector<int16_t> keys = {key::Home};
  for (int16_t k : Find("needle")) keys.push_back(k);
  Play(keys, true);
  EXPECT_EQ(View().topLine, 1);
  EXPECT_EQ(pc.inversions, (std::vector<int>{1, 1}));
  ExpectHighlight(1, 1, "needle");
}

struct CaseCase {
  const char* name;
  bool ignoreCase;
  std::string typed;
  std::string line;
  int column;  // 0 = not found
};

class CaseFolding : public SearchTest, public ::testing::WithParamInterface<CaseCase> {};

TEST_P(CaseFolding, FoldsTheLettersAndTheirAccentedPairs) {
  const CaseCase& c = GetParam();
  DocSpec doc = TextDocument(3, 40, {{30, c.line}});
  doc.searchIgnoresCase = c.ignoreCase;
  ASSERT_TRUE(Open(doc));
  std::vector<int16_t> keys = Find(c.typed);
  if (c.column == 0) keys.push_back(key::Enter);  // answers the no-match message
  Play(keys, c.column != 0);
  if (c.column == 0) {
    EXPECT_TRUE(pc.SawStatus(kNoMatch));
    EXPECT_EQ(View().topLine, 1);
    return;
  }
  EXPECT_EQ(View().topLine, 29);
  EXPECT_EQ(Search().foundLine, 31);
  // The highlight shows the document's own letters.
  ExpectHighlight(2, c.column, c.line.substr(size_t(c.column - 1), c.typed.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CaseFolding,
    ::testing::Values(CaseCase{"LowerFindsMixed", true, "needle", "a NeEdLe b", 3},
                      CaseCase{"UpperFindsLower", true, "NEEDLE", "a needle", 3},
                      CaseCase{"DigitsAndSigns", true, "x-1", "go X-1!", 4},
                      CaseCase{"ExactCaseOnly", false, "needle", "a NEEDLE", 0},
                      CaseCase{"ExactCaseFound", false, "NeEd", "a NeEd", 3},
                      CaseCase{"AccentedUpperFoundForLower", true, "\x84", "\x8E", 1},
                      CaseCase{"AccentedLetterFoundAsIs", true, "\x84", "x\x84", 2},
                      // café finds CAFÉ, and CAFÉ café.
                      CaseCase{"CafeFindsCafeInCapitals", true, "caf\x82", "a CAF\x90", 3},
                      CaseCase{"CapitalsFindCafe", true, "CAF\x90", "a caf\x82", 3},
                      CaseCase{"AccentedExactCaseOnly", false, "caf\x82", "a CAF\x90", 0},
                      CaseCase{"AccentedOtherLetterMisses", true, "caf\x82", "a CAF\x8A", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct WalkCase {
  StorageForm storage;
  bool separators;
  int direction;
};
void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << StorageName(c.storage, c.separators) << (c.direction > 0 ? ", forward" : ", backward");
}

std::string WalkName(const WalkCase& c) {
  return StorageName(c.storage, c.separators) + (c.direction > 0 ? "_forward" : "_backward");
}

class SpaceWalk : public SearchTest, public ::testing::WithParamInterface<WalkCase> {};

// Hits on the first and last lines of pages, two in a row, and on a page
// after a pair without any: Space visits each once, in order, each hit
// pushes the view before it, and Backspace walks back through them.
TEST_P(SpaceWalk, VisitsEveryHitOnceAndBackspaceWalksBack) {
  const WalkCase& c = GetParam();
  const int stride = 20 + (c.separators ? 1 : 0);
  const std::vector<int32_t> lines = {
      3, 20, stride + 1, stride + 2, 2 * stride + 20, 6 * stride + 5, 8 * stride + 20};
  std::vector<Placed> placed;
  placed.reserve(lines.size());
  for (int32_t line : lines) placed.push_back({line, "a needle " + std::to_string(line)});
  ASSERT_TRUE(Open(TextDocument(9, 20, placed, c.storage, c.separators)));
  // Backward from the last view: topLineLimit is 8 * stride + 21 - 25 + 4.
  const int32_t start = c.direction > 0 ? 1 : 8 * stride - 1;
  View().topLine = start;

  std::vector<int32_t> hits;
  pc.onIdle = [&] {
    if (Search().searchHitPending && (hits.empty() || hits.back() != Search().foundLine - 1))
      hits.push_back(Search().foundLine - 1);
  };
  // Backward, a search starts two lines above the top line: the last line
  // lies below it.
  std::vector<int32_t> expected;
  for (int32_t line : lines)
    if (c.direction > 0 || line <= start - 2) expected.push_back(line);
  if (c.direction < 0) std::reverse(expected.begin(), expected.end());

  std::vector<int16_t> keys = Find("needle", c.direction > 0 ? key::F3 : key::ShiftF3);
  for (size_t i = 1; i < expected.size(); ++i) keys.push_back(key::Space);
  keys.push_back(key::Space);  // no hit left
  keys.push_back(key::Enter);  // answers the no-match message
  Play(keys);

  EXPECT_EQ(hits, expected);
  EXPECT_TRUE(pc.SawStatus(kNoMatch));
  // The view of the last hit is back; no entry was pushed without a hit.
  const int32_t lastView = expected.back() - 1;
  EXPECT_EQ(View().topLine, std::min(lastView, View().topLineLimit - 1));
  EXPECT_EQ(Trailer().jumpDepth, int32_t(expected.size()));

  pc.onIdle = nullptr;
  for (size_t i = expected.size(); i-- > 1;) {
    Play({key::Backspace});
    EXPECT_EQ(View().topLine, std::min(expected[i - 1] - 1, View().topLineLimit - 1)) << "entry " << i;
  }
  Play({key::Backspace});
  EXPECT_EQ(View().topLine, start);
}

INSTANTIATE_TEST_SUITE_P(
    AllForms, SpaceWalk,
    ::testing::Values(WalkCase{StorageForm::Plain, false, 1}, WalkCase{StorageForm::Plain, false, -1},
                      WalkCase{StorageForm::Plain, true, 1}, WalkCase{StorageForm::Plain, true, -1},
                      WalkCase{StorageForm::Packed, false, 1}, WalkCase{StorageForm::Packed, true, -1},
                      WalkCase{StorageForm::Blocks, false, 1}, WalkCase{StorageForm::Blocks, true, -1},
                      WalkCase{StorageForm::Compressed, false, -1},
                      WalkCase{StorageForm::Compressed, true, 1}),
    [](const auto& info) { return WalkName(info.param); });

TEST_F(SearchTest, NoMatchShowsTheMessageThenTheViewFromBefore) {
  ASSERT_TRUE(Open(TextDocument(9, 20, {}), 81));
  std::vector<int16_t> keys = Find("needle");
  keys.push_back(key::Enter);  // answers the message
  Play(keys);
  EXPECT_EQ(pc.statusWhileWaiting.back(), kKeyHelp);
  EXPECT_TRUE(pc.SawStatus(kNoMatch));
  EXPECT_EQ(pc.pagesSeen, (std::vector<int>{5, 7, 8}));
  EXPECT_EQ(View().topLine, 81);
  for (int row = 2; row <= 24; ++row) EXPECT_EQ(pc.RowTrimmed(row), LineText(81 + row - 2));
  EXPECT_EQ(Buffer().bufferFirstLine, 81);
  EXPECT_EQ(Search().foundLine, 0);
  EXPECT_EQ(Trailer().jumpDepth, 0);
  ExpectNoHighlight();
}

TEST_F(SearchTest, SpaceAfterNoMatchStartsAgainFromTheView) {
  ASSERT_TRUE(Open(TextDocument(4, 20, {}), 30));
  std::vector<int16_t> keys = Find("needle");
  keys.push_back(key::Enter);
  keys.push_back(key::Space);
  keys.push_back(key::Enter);
  Play(keys);
  EXPECT_EQ(pc.pagesSeen, (std::vector<int>{2, 3, 2, 3}));
  int noMatch = 0;
  for (const std::string& s : pc.statusWhileWaiting) noMatch += s == kNoMatch;
  EXPECT_EQ(noMatch, 2);
  EXPECT_EQ(View().topLine, 30);
}

struct PagesCase {
  const char* name;
  int pages;
  int direction;
  std::vector<int> shown;  // pages named on the status line, one per pair
};

class PagesShown : public SearchTest, public ::testing::WithParamInterface<PagesCase> {};

// The scan goes two pages at a time; at the end of the document the last
// pair is the last two pages. In line tables every pair's text is read after
// its page is shown, so each one is seen at a read.
TEST_P(PagesShown, TwoPagesAtATime) {
  const PagesCase& c = GetParam();
  ASSERT_TRUE(Open(TextDocument(c.pages, 20, {})));
  if (c.direction < 0) View().topLine = std::max(1, (c.pages - 1) * 20 - 1);  // the last view
  std::vector<int16_t> keys = Find("needle", c.direction > 0 ? key::F3 : key::ShiftF3);
  keys.push_back(key::Enter);  // answers the no-match message
  Play(keys);
  EXPECT_EQ(pc.pagesSeen, c.shown);
  EXPECT_TRUE(pc.SawStatus(kNoMatch));
}

INSTANTIATE_TEST_SUITE_P(Documents, PagesShown,
                         ::testing::Values(PagesCase{"OnePage", 1, 1, {1}}, PagesCase{"TwoPages", 2, 1, {1}},
                                           PagesCase{"NinePages", 9, 1, {1, 3, 5, 7, 8}},
                                           PagesCase{"TenPages", 10, 1, {1, 3, 5, 7, 9}},
                                           PagesCase{"NinePagesBackward", 9, -1, {8, 6, 4, 2, 1}},
                                           PagesCase{"TenPagesBackward", 10, -1, {9, 7, 5, 3, 1}},
                                           PagesCase{"OnePageBackward", 1, -1, {1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchTest, EscInThePromptClearsTheText) {
  ASSERT_TRUE(Open(TextDocument(3, 20, {{30, "needle"}})));
  std::vector<int16_t> keys = Find("needle");  // a hit
  keys.push_back(key::Esc);                    // the highlight goes
  for (int16_t k : Find("needle", key::F3, key::Esc)) keys.push_back(k);
  keys.push_back(key::Space);
  keys.push_back('n');
  Play(keys);
  EXPECT_EQ(Search().searchText[0], '\0');
  EXPECT_EQ(View().topLine, 29);
  EXPECT_EQ(pc.pagesSeen, (std::vector<int>{1}));  // only the first search scanned
  EXPECT_EQ(Trailer().jumpDepth, 1);
}

TEST_F(SearchTest, AnEmptyTextSearchesNothing) {
  ASSERT_TRUE(Open(TextDocument(3, 20, {})));
  Play(Find("   "));
  EXPECT_TRUE(pc.pagesSeen.empty());
  EXPECT_FALSE(pc.SawStatus(kNoMatch));
}

TEST_F(SearchTest, AOnePageDocument) {
  ASSERT_TRUE(Open(TextDocument(1, 20, {{15, "a needle"}})));
  Play(Find("needle"), true);
  // topLineLimit is 2: the hit's view is clamped to line 1, with the flash.
  EXPECT_EQ(View().topLine, 1);
  EXPECT_EQ(pc.inversions, (std::vector<int>{25, 25}));
  ExpectHighlight(15, 3, "needle");
  Play({key::Space, key::Enter});
  EXPECT_TRUE(pc.SawStatus(kNoMatch));
  EXPECT_EQ(pc.pagesSeen, (std::vector<int>{1}));
}

class EscDuringTheScan : public SearchTest, public ::testing::WithParamInterface<StorageForm> {};

TEST_P(EscDuringTheScan, PutsTheViewBackWithoutAMessage) {
  ASSERT_TRUE(Open(TextDocument(30, 20, {{25 * 20 + 3, "a needle"}}, GetParam()), 45));
  pc.keyDuringScan = key::Esc;
  pc.atPage = 11;
  Play(Find("needle"));
  EXPECT_EQ(pc.keyDuringScan, 0) << "Esc was never pressed";
  EXPECT_FALSE(pc.SawStatus(kNoMatch));
  EXPECT_EQ(pc.statusWhileWaiting.back(), kKeyHelp);
  ExpectViewPutBack(45);
  EXPECT_EQ(pc.RowTrimmed(24), LineText(67));
  // Esc ended the scan in the pair it was pressed in, or at the next line.
  EXPECT_LE(pc.pagesSeen.back(), 13);
}

TEST_P(EscDuringTheScan, OtherKeysAreTakenAndIgnored) {
  ASSERT_TRUE(Open(TextDocument(30, 20, {{25 * 20 + 3, "a needle"}}, GetParam())));
  pc.keyDuringScan = 'G';  // End, were it left for the key loop
  pc.atPage = 5;
  Play(Find("needle"), true);
  EXPECT_EQ(pc.keyDuringScan, 0);
  EXPECT_EQ(View().topLine, 25 * 20 + 2);
}

INSTANTIATE_TEST_SUITE_P(AllForms, EscDuringTheScan, EveryForm(),
                         [](const auto& info) { return StorageName(info.param); });

struct ColumnCase {
  const char* name;
  int startColumn;
  int hitColumn;
  int leftColumn;    // after the hit was brought into view
  int screenColumn;  // 0 = not on the screen
};

class HorizontalHit : public SearchTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(HorizontalHit, ScrollsInStepsOfTenUntilTheHitIsInside) {
  const ColumnCase& c = GetParam();
  const std::string line = std::string(size_t(c.hitColumn - 1), '.') + "needle";
  ASSERT_TRUE(Open(TextDocument(3, 20, {{30, line}}, StorageForm::Blocks)));
  View().leftColumn = int16_t(c.startColumn);
  Play(Find("needle"), true);
  EXPECT_EQ(View().leftColumn, c.leftColumn);
  if (c.screenColumn != 0) {
    ExpectHighlight(2, c.screenColumn, "needle", false);  // coloured around
  } else {
    for (int column = 1; column <= 80; ++column) EXPECT_NE(pc.hitScreen[3][column].attr, kHitAttr);
  }
  // The rows were drawn from the new column: the left marker shows.
  EXPECT_EQ(pc.hitScreen[2][1].ch, c.leftColumn > 1 ? 0xAE : 'L');
}

INSTANTIATE_TEST_SUITE_P(Columns, HorizontalHit,
                         ::testing::Values(ColumnCase{"Column120", 1, 120, 51, 70},
                                           ColumnCase{"EndsAtColumn79StaysPut", 1, 74, 1, 74},
                                           ColumnCase{"EndsAtColumn80MovesTen", 1, 75, 11, 65},
                                           ColumnCase{"AtTheLeftColumnMovesBack", 56, 5, 1, 5},
                                           ColumnCase{"JustRightOfTheLeftColumnStays", 20, 21, 20, 2},
                                           ColumnCase{"BeyondReachStopsAt56", 1, 140, 56, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
