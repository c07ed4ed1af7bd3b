// Text search with the look-ahead: on documents long enough that the pages
// beyond the first pair are looked through in parallel, the hits are those
// of the scan that loads every pair: far away, behind pages that only seem
// to hold the text, backward, on page separators, on damaged page records,
// and Esc still ends the scan.
#include "dos/dos_files.h"
#include "navigation/search_fixture.h"
#include "support/one_processor.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr int kPages = 200, kLines = 20;

std::string Processors(bool one) { return one ? "_oneProcessor" : "_allProcessors"; }

// The document's bytes with page `page`'s record changed by `change`.
std::vector<uint8_t> WithRecord(std::vector<uint8_t> bytes, int page,
                                const std::function<void(PageRecord&, const std::vector<uint8_t>&)>& change) {
  const DocTrailer t = DecodeTrailer(bytes.data() + bytes.size() - kTrailerSize);
  const auto at = [&](int p) { return bytes.data() + t.pageTablePos - 1 + int64_t(kPageRecordSize) * p; };
  PageRecord r = DecodePageRecord(at(page));
  change(r, bytes);
  EncodePageRecord(r, at(page));
  return bytes;
}

// Page 100 shows the lines of page 150; page 120 lies beyond the file's end.
std::vector<uint8_t> Damaged(const DocSpec& doc) {
  std::vector<uint8_t> bytes = BuildDocument(doc);
  const DocTrailer t = DecodeTrailer(bytes.data() + bytes.size() - kTrailerSize);
  const PageRecord page150 =
      DecodePageRecord(bytes.data() + t.pageTablePos - 1 + int64_t(kPageRecordSize) * 150);
  bytes = WithRecord(bytes, 100, [&](PageRecord& r, const std::vector<uint8_t>&) { r = page150; });
  return WithRecord(bytes, 120, [](PageRecord& r, const std::vector<uint8_t>& b) {
    r.position = int32_t(b.size()) + 1000;
  });
}

struct AheadCase {
  const char* name;
  std::vector<Placed> placed;
  std::string text;
  int16_t searchKey;
  int32_t topLine;
  int spaces;                 // Space presses after the first hit
  std::vector<int32_t> hits;  // every hit shown, in turn
  bool separators = false;
  bool damaged = false;
};

class LookAhead : public SearchTest,
                  public ::testing::WithParamInterface<std::tuple<AheadCase, StorageForm, bool>> {};

TEST_P(LookAhead, FindsWhatTheScanOfEveryPairFinds) {
  const auto& [c, storage, oneProcessor] = GetParam();
  const OnOneProcessor pinned(oneProcessor);
  if (oneProcessor) {
    EXPECT_EQ(SearchHelpers(), 0);
  }
  const DocSpec doc = TextDocument(kPages, kLines, c.placed, storage, c.separators);
  const std::string path = c.damaged ? WriteTestFile(Damaged(doc)) : WriteDocument(doc);
  ASSERT_TRUE(OpenViewer(path, c.topLine));
  std::vector<int32_t> hits;
  pc.onIdle = [&] {
    if (Search().searchHitPending && (hits.empty() || hits.back() != Search().foundLine - 1))
      hits.push_back(Search().foundLine - 1);
  };
  std::vector<int16_t> keys = Find(c.text, c.searchKey);
  keys.insert(keys.end(), size_t(c.spaces), key::Space);
  Play(keys, true);
  EXPECT_EQ(hits, c.hits);
  EXPECT_EQ(Trailer().jumpDepth, int(c.hits.size()));
  EXPECT_FALSE(pc.SawStatus(kNoMatch));
}

const std::string kThroughCode("ab\0XYZcd", 8);  // "xyz" only through a colour code's bytes

INSTANTIATE_TEST_SUITE_P(
    Documents, LookAhead,
    ::testing::Combine(
        ::testing::Values(
            AheadCase{"OnThePageShown", {{7, "a needle"}, {3000, "needle"}}, "needle", key::F3, 1, 0, {7}},
            AheadCase{"OnTheLastPage",
                      {{DocLine(kPages, 17, kLines), "the needle"}},
                      "needle",
                      key::F3,
                      1,
                      0,
                      {DocLine(kPages, 17, kLines)}},
            AheadCase{"FarApartWithSpace",
                      {{900, "needle"}, {2300, "a needle"}, {2301, "needle"}, {3700, "needle"}},
                      "needle",
                      key::F3,
                      1,
                      3,
                      {900, 2300, 2301, 3700}},
            AheadCase{"ThroughColourBytesThenAHit",
                      {{1500, kThroughCode}, {3100, "an xyz here"}},
                      "xyz",
                      key::F3,
                      1,
                      0,
                      {3100}},
            AheadCase{"AcrossTwoLinesThenAHit",
                      {{1500, "a nee"}, {1501, "dle b"}, {3100, "one needle"}},
                      "needle",
                      key::F3,
                      1,
                      0,
                      {3100}},
            AheadCase{"Backward",
                      {{300, "an xyz here"}, {2000, kThroughCode}, {3950, "xyz"}},
                      "xyz",
                      key::ShiftF3,
                      3900,
                      0,
                      {300}},
            AheadCase{"BackwardToTheFirstPage",
                      {{3, "needle"}, {40, "a nee"}, {41, "dle"}},
                      "needle",
                      key::ShiftF3,
                      3900,
                      0,
                      {3}},
            // No separator is text, whichever pages it lies between.
            AheadCase{"SeparatorsAreNoText",
                      {{DocLine(3, 5, kLines + 1), "a === b"}, {DocLine(150, 2, kLines + 1), "==="}},
                      "===",
                      key::F3,
                      1,
                      1,
                      {DocLine(3, 5, kLines + 1), DocLine(150, 2, kLines + 1)},
                      true},
            // Packed lines: around runs of blanks, after a run of a byte and an
            // escaped byte (expanded line by line), and a text with no piece
            // that packing leaves as it is.
            AheadCase{
                "AroundBlanks", {{2500, "x      needle    here"}}, "needle    here", key::F3, 1, 0, {2500}},
            AheadCase{"AfterARunOfAByte", {{2600, "x=====y"}}, "=====y", key::F3, 1, 0, {2600}},
            AheadCase{"AfterAnEscape", {{2700, "caf\x82 needle"}}, "\x82 nee", key::F3, 1, 0, {2700}},
            AheadCase{"ShortWords", {{2800, "x a b c y"}}, "a b c", key::F3, 1, 0, {2800}},
            AheadCase{"FarWithSeparators",
                      {{DocLine(150, 4, kLines + 1), "needle"}},
                      "needle",
                      key::F3,
                      1,
                      0,
                      {DocLine(150, 4, kLines + 1)},
                      true},
            // Page 100 shows page 150's lines; page 120 cannot be read and
            // shows empty lines.
            AheadCase{"DamagedRecords",
                      {{DocLine(120, 2, kLines), "needle"}, {DocLine(150, 5, kLines), "needle"}},
                      "needle",
                      key::F3,
                      1,
                      1,
                      {DocLine(100, 5, kLines), DocLine(150, 5, kLines)},
                      false,
                      true}),
        EveryForm(), ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + StorageName(std::get<1>(info.param)) +
             Processors(std::get<2>(info.param));
    });

class PagesPassedBy : public SearchTest, public ::testing::WithParamInterface<std::tuple<StorageForm, bool>> {
 protected:
  StorageForm Form() const { return std::get<0>(GetParam()); }
  OnOneProcessor pinned_{std::get<1>(GetParam())};
};

// The pages looked through ahead are not read again by the scan: only the
// pair with the hit is loaded (where each pair loaded reads at least once).
TEST_P(PagesPassedBy, AreNotReadThroughDos) {
  ASSERT_TRUE(Open(TextDocument(kPages, kLines, {{DocLine(190, 3, kLines), "needle"}}, Form())));
  // The reads from the last wait before the hit to the wait with it shown.
  uint64_t before = 0, during = 0;
  pc.onIdle = [&] {
    if (Search().searchHitPending && during == 0) during = DosReadCount() - before;
    before = DosReadCount();
  };
  Play(Find("needle"), true);
  EXPECT_EQ(Search().foundLine, DocLine(190, 3, kLines) + 1);
  EXPECT_GT(during, 0u);
  EXPECT_LT(during, uint64_t(kPages / 8));
}

// Esc while the status line names a pair far beyond the ones shown each:
// the view is put back without a message, and the hit further on is not
// reached.
TEST_P(PagesPassedBy, EscEndsTheScan) {
  ASSERT_TRUE(Open(TextDocument(kPages, kLines, {{DocLine(195, 3, kLines), "needle"}}, Form()), 5));
  pc.keyDuringScan = key::Esc;
  pc.atPage = 3 + 2 * 64;  // after the first eight pairs, every 64th pair is shown
  Play(Find("needle"));
  EXPECT_EQ(pc.keyDuringScan, 0) << "Esc was never pressed";
  EXPECT_FALSE(pc.SawStatus(kNoMatch));
  EXPECT_EQ(pc.statusWhileWaiting.back(), kKeyHelp);
  ExpectViewPutBack(5);
  EXPECT_EQ(pc.pagesSeen.back(), pc.atPage);
}

// Without a hit: every pair's page shown each for the first ones, the
// message, and the view from before.
TEST_P(PagesPassedBy, NoMatchPutsTheViewBack) {
  ASSERT_TRUE(Open(TextDocument(kPages, kLines, {{1500, kThroughCode}}, Form()), 45));
  std::vector<int16_t> keys = Find("xyz");
  keys.push_back(key::Enter);  // answers the no-match message
  Play(keys);
  EXPECT_TRUE(pc.SawStatus(kNoMatch));
  ExpectViewPutBack(45);
  // The pair of the view is not always read again, so not always seen.
  const auto first = std::find(pc.pagesSeen.begin(), pc.pagesSeen.end(), 5);
  ASSERT_GE(pc.pagesSeen.end() - first, 9);
  EXPECT_EQ(std::vector<int>(first, first + 9), (std::vector<int>{5, 7, 9, 11, 13, 15, 17, 19, 5 + 2 * 64}));
}

INSTANTIATE_TEST_SUITE_P(AllForms, PagesPassedBy, ::testing::Combine(EveryForm(), ::testing::Bool()),
                         [](const auto& info) {
                           return StorageName(std::get<0>(info.param)) + Processors(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace docview
