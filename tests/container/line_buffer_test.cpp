// Line and page access: every storage form read back line by line, slot
// reuse when paging, the limits of the buffer, and colour-code stripping.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

using namespace std::string_literals;
using Pages = std::vector<std::vector<std::string>>;

// Lines that exercise every packing case and the longest lines of the form.
Pages SamplePages(StorageForm storage, int linesPerPage) {
  const bool blocks = storage == StorageForm::Blocks || storage == StorageForm::Compressed;
  Pages pages;
  for (int p = 1; p <= 5; ++p) {
    std::vector<std::string> lines;
    for (int i = 1; i <= linesPerPage; ++i) {
      std::string s = "page " + std::to_string(p) + " line " + std::to_string(i);
      if (i % 7 == 3) s = "";
      if (i % 7 == 4) s = "code bytes \xFC\xFD\xFE\xFF and high \x80\xB0\xDB";
      if (i % 7 == 5) s = "\0\x0E\x01yellow\0\x07\x00  runs.......      x"s;
      if (i == 2) s = std::string(blocks ? 255 : 154, char('A' + p));
      lines.push_back(s);
    }
    if (p == 5) lines.resize(size_t(linesPerPage / 2));  // a short last page
    pages.push_back(lines);
  }
  return pages;
}

// Every storage form, with and without separators.
using FormCase = std::tuple<StorageForm, bool>;
const auto kEveryForm = ::testing::Combine(
    ::testing::Values(StorageForm::Plain, StorageForm::Packed, StorageForm::Blocks, StorageForm::Compressed),
    ::testing::Bool());
std::string FormCaseName(const ::testing::TestParamInfo<FormCase>& info) {
  return StorageName(std::get<0>(info.param), std::get<1>(info.param));
}

// Opens the sample pages of 12 lines in the case's form; the pages.
Pages OpenSampleDocument(const FormCase& c) {
  const auto [storage, separators] = c;
  Pages pages = SamplePages(storage, 12);
  EXPECT_TRUE(OpenTestDocument(
      WriteDocument({.pages = pages, .linesPerPage = 12, .separators = separators, .storage = storage})));
  return pages;
}

class RoundTrip : public ::testing::TestWithParam<FormCase> {};

TEST_P(RoundTrip, EveryDocumentLineReadsBack) {
  TestPc pc;
  const bool separators = std::get<1>(GetParam());
  const int lpp = 12;
  const Pages pages = OpenSampleDocument(GetParam());
  const int stride = PageStride();
  ASSERT_EQ(stride, lpp + (separators ? 1 : 0));
  EXPECT_EQ(Buffer().lastPageLines, lpp / 2);
  const int pageCount = int(pages.size());
  for (int32_t line = 1; line <= pageCount * stride; ++line) {
    int page = (line - 1) / stride + 1;
    int pair = page >= pageCount ? page - 1 : page;
    LoadPagePair(pair < 1 ? 1 : pair);
    const int k = line - Buffer().bufferFirstLine + 1;
    const int inPage = (line - 1) % stride + 1;
    std::string expected;
    if (inPage > lpp) {
      expected = std::string(136, '=');
    } else if (size_t(inPage) <= pages[size_t(page - 1)].size()) {
      expected = pages[size_t(page - 1)][size_t(inPage - 1)];
    }
    ASSERT_EQ(FetchLine(k), expected) << "line " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(AllForms, RoundTrip, kEveryForm, FormCaseName);

// Reads and page records read by one LoadPagePair.
struct Reads {
  uint64_t reads;
  int16_t slot1, slot2;
};

Reads Page(int p) {
  const uint64_t before = DosReadCount();
  LoadPagePair(p);
  return {DosReadCount() - before, Buffer().slot1Page, Buffer().slot2Page};
}

class SlotReuse : public ::testing::TestWithParam<StorageForm> {};

TEST_P(SlotReuse, PagingReadsOnlyTheNewPage) {
  TestPc pc;
  const Pages pages = SamplePages(GetParam(), 6);
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.pages = pages, .linesPerPage = 6, .storage = GetParam()})));
  // One page costs two reads in either form: its PageRecord, then its line
  // table (or its block length and block: three).
  const uint64_t perPage = GetParam() == StorageForm::Plain || GetParam() == StorageForm::Packed ? 2 : 3;
  EXPECT_EQ(Page(3).reads, 2 * perPage);
  Reads r = Page(4);  // 3/4 -> 4/5
  EXPECT_EQ(r.reads, perPage);
  EXPECT_EQ(Buffer().current.position, [&] {
    ReadPageRecord(5);
    return Buffer().current.position;
  }());
  EXPECT_EQ(FetchLine(1), pages[3][0]);
  EXPECT_EQ(FetchLine(6 + 1), pages[4][0]);
  r = Page(3);  // back to 3/4 reads only page 3
  EXPECT_EQ(r.reads, perPage);
  EXPECT_EQ(FetchLine(1), pages[2][0]);
  EXPECT_EQ(FetchLine(6 + 4), pages[3][3]);
  EXPECT_EQ(Page(3).reads, 0u);  // nothing new
  EXPECT_EQ(Page(1).reads, 2 * perPage);
}

INSTANTIATE_TEST_SUITE_P(AllForms, SlotReuse,
                         ::testing::Values(StorageForm::Plain, StorageForm::Packed, StorageForm::Blocks,
                                           StorageForm::Compressed),
                         [](const auto& info) { return StorageName(info.param); });

// ---- a page's whole text at once ---------------------------------------------

class PageText : public ::testing::TestWithParam<FormCase> {};

// After LoadPageText both slots serve every line from memory, the same
// lines FetchLine reads from the file; paging on carries the held text
// along, and a slot loaded again reads its lines from the file once more.
TEST_P(PageText, OneReadThenEveryLineFromMemory) {
  TestPc pc;
  const StorageForm storage = std::get<0>(GetParam());
  const Pages pages = OpenSampleDocument(GetParam());
  const int last = 2 * PageStride();
  LoadPagePair(2);
  std::vector<std::string> fromFile;
  for (int k = 0; k <= last; ++k) fromFile.push_back(FetchLine(k));
  uint64_t before = DosReadCount();
  LoadPageText(1);
  LoadPageText(2);
  const bool lineTables = storage == StorageForm::Plain || storage == StorageForm::Packed;
  EXPECT_EQ(DosReadCount() - before, lineTables ? 2u : 0u);
  before = DosReadCount();
  for (int k = 0; k <= last; ++k) EXPECT_EQ(FetchLine(k), fromFile[size_t(k)]) << "index " << k;
  EXPECT_EQ(DosReadCount() - before, 0u);

  LoadPagePair(3);  // page 3 moves to slot 1 with its text
  before = DosReadCount();
  EXPECT_EQ(FetchLine(1), fromFile[size_t(PageStride() + 1)]);
  EXPECT_EQ(DosReadCount() - before, 0u);
  EXPECT_EQ(FetchLine(PageStride() + 1), pages[3][0]);
  EXPECT_EQ(FetchLine(PageStride() + 2), pages[3][1]);
}

INSTANTIATE_TEST_SUITE_P(AllForms, PageText, kEveryForm, FormCaseName);

TEST(PageText, LoadingThePageAgainDropsTheHeldText) {
  TestPc pc;
  const std::string path = WriteDocument({.pages = {{"first", "second"}, {"third"}}, .linesPerPage = 2});
  ASSERT_TRUE(OpenTestDocument(path));
  LoadPage(1, 0, 1);
  LoadPageText(1);
  LoadPage(2, 0, 1);  // as printing does
  EXPECT_EQ(Buffer().heldTextPos[1], 0);
  EXPECT_EQ(FetchLine(1), "third");
  EXPECT_EQ(FetchLine(2), "");
}

// ---- a walk through the document ---------------------------------------------

class PairsAhead : public ::testing::TestWithParam<FormCase> {};

// A walk with LoadPagePairAhead, forward, one page on, and back, leaves the
// buffer as LoadPagePair does, each line served from memory; the page
// records come in with one read for the walk, each pair's pages with one.
TEST_P(PairsAhead, HoldWhatLoadPagePairHolds) {
  TestPc pc;
  OpenSampleDocument(GetParam());
  const std::vector<int> walk = {1, 3, 4, 2, 1};
  auto lines = [] {
    std::vector<std::string> v;
    for (int k = 0; k <= 2 * PageStride(); ++k) v.push_back(FetchLine(k));
    return v;
  };
  std::vector<std::vector<std::string>> expected;
  for (int page : walk) {
    Buffer().slot1Page = Buffer().slot2Page = 0;
    LoadPagePair(page);
    expected.push_back(lines());
  }
  Buffer().slot1Page = Buffer().slot2Page = 0;
  RecordsAhead records;
  uint64_t reads = 0;
  for (size_t i = 0; i < walk.size(); ++i) {
    uint64_t before = DosReadCount();
    LoadPagePairAhead(walk[i], records);
    reads += DosReadCount() - before;
    EXPECT_EQ(Buffer().bufferPage, walk[i]);
    EXPECT_EQ(Buffer().bufferFirstLine, (walk[i] - 1) * PageStride() + 1);
    before = DosReadCount();
    EXPECT_EQ(lines(), expected[i]) << "pair " << walk[i];
    EXPECT_EQ(DosReadCount() - before, 0u) << "pair " << walk[i];
  }
  EXPECT_EQ(reads, 1 + walk.size());
  // The current record is the last page loaded, as after LoadPagePair.
  const PageRecord current = Buffer().current;
  ReadPageRecord(1);
  EXPECT_EQ(current.position, Buffer().current.position);
}

INSTANTIATE_TEST_SUITE_P(AllForms, PairsAhead, kEveryForm, FormCaseName);

// ---- the further page ------------------------------------------------------------

class FurtherPageTest : public ::testing::TestWithParam<FormCase> {};

// Any line of any page, while the two-page buffer and the current page
// record stay as they were; a page already there is not read again.
TEST_P(FurtherPageTest, AnyPageBesideTheBuffer) {
  TestPc pc;
  const int lpp = 12;
  const Pages pages = OpenSampleDocument(GetParam());
  LoadPagePair(1);
  std::vector<std::string> pair;
  for (int k = 0; k <= 2 * PageStride(); ++k) pair.push_back(FetchLine(k));
  const PageRecord current = Buffer().current;
  for (int page = 1; page <= 6; ++page) {
    for (int line = 1; line <= PageStride(); ++line) {
      std::string expected;
      if (page > int(pages.size())) {
        expected = "";
      } else if (line > lpp) {
        expected = std::string(136, '=');
      } else if (size_t(line) <= pages[size_t(page - 1)].size()) {
        expected = pages[size_t(page - 1)][size_t(line - 1)];
      }
      EXPECT_EQ(FetchFurtherLine(page, line), expected) << "page " << page << " line " << line;
    }
  }
  const uint64_t before = DosReadCount();
  EXPECT_EQ(FetchFurtherLine(5, 1), pages[4][0]);
  EXPECT_EQ(DosReadCount() - before, 0u);
  EXPECT_EQ(Buffer().current.position, current.position);
  EXPECT_EQ(Buffer().current.count, current.count);
  EXPECT_EQ(Buffer().slot1Page, 1);
  EXPECT_EQ(Buffer().bufferFirstLine, 1);
  for (int k = 0; k <= 2 * PageStride(); ++k) EXPECT_EQ(FetchLine(k), pair[size_t(k)]) << "index " << k;
}

INSTANTIATE_TEST_SUITE_P(AllForms, FurtherPageTest, kEveryForm, FormCaseName);

TEST(FurtherPage, OutsideTheDocumentIsEmpty) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.pages = {{"a"}, {"b"}}, .linesPerPage = 3})));
  for (auto [page, line] : {std::pair{0, 1}, {3, 1}, {-1, 1}, {1, 0}, {1, 4}, {32767, 1}})
    EXPECT_EQ(FetchFurtherLine(page, line), "") << page << "/" << line;
}

// Opening a document again forgets the further page of the one before.
TEST(FurtherPage, ForgottenWhenADocumentOpens) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.pages = {{"old"}}, .linesPerPage = 3})));
  EXPECT_EQ(FetchFurtherLine(1, 1), "old");
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.pages = {{"new"}}, .linesPerPage = 3})));
  EXPECT_EQ(FetchFurtherLine(1, 1), "new");
}

TEST(LineBufferTest, OnePageDocumentHasEmptySecondSlot) {
  TestPc pc;
  ASSERT_TRUE(
      OpenTestDocument(WriteDocument({.pages = {{"only", "two"}}, .linesPerPage = 4, .separators = true})));
  LoadPagePair(1);
  EXPECT_EQ(FetchLine(1), "only");
  EXPECT_EQ(FetchLine(3), "");  // after the page's last line
  EXPECT_EQ(FetchLine(5), std::string(136, '='));
  EXPECT_EQ(FetchLine(0), std::string(136, '='));
  for (int k = 6; k <= 9; ++k) EXPECT_EQ(FetchLine(k), "") << k;
  EXPECT_EQ(FetchLine(10), std::string(136, '='));
}

TEST(LineBufferTest, LastPageSlotDoesNotShowAnEarlierPage) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.pages = {{"p1"}, {"p2"}, {"p3"}}, .linesPerPage = 2})));
  LoadPagePair(2);  // 2/3
  LoadPagePair(3);  // 3 and nothing after it
  EXPECT_EQ(FetchLine(1), "p3");
  EXPECT_EQ(FetchLine(3), "");
}

TEST(LineBufferTest, BufferFirstLineAndMarks) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(
      WriteDocument({.pages = {{"a"}, {"b"}, {"c"}}, .linesPerPage = 10, .separators = true})));
  LoadPagePair(2);
  EXPECT_EQ(Buffer().bufferFirstLine, 12);
  EXPECT_EQ(Buffer().bufferPage, 2);
  EXPECT_EQ(Buffer().slot1Page, 2);
  EXPECT_EQ(Buffer().slot2Page, 3);
  EXPECT_EQ(FetchLine(1), "b");
  EXPECT_EQ(FetchLine(12), "c");
}

TEST(LineBufferTest, UncompressedLastPageGivesTheSameEnd) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument(
      {.pages = {{"a", "b"}, {"c", "d", "e"}}, .linesPerPage = 5, .storage = StorageForm::Blocks})));
  EXPECT_EQ(Buffer().lastPageLines, 3);
  LoadPage(2, 0, 1);
  EXPECT_EQ(Buffer().current.count, 3);  // made positive
}

TEST(LineBufferTest, LineCountsBeyondTheSlotAreCut) {
  // Pages with more lines than linesPerPage (the builder would not write
  // them): only linesPerPage lines are taken, the next slot is untouched.
  for (StorageForm s : {StorageForm::Plain, StorageForm::Blocks, StorageForm::Compressed}) {
    TestPc pc;
    std::vector<std::string> big;
    for (int i = 1; i <= 9; ++i) big.push_back("L" + std::to_string(i));
    ASSERT_TRUE(OpenTestDocument(WriteDocument({.pages = {big, {"next"}}, .linesPerPage = 4, .storage = s})));
    LoadPagePair(1);
    EXPECT_EQ(FetchLine(4), "L4");
    EXPECT_EQ(FetchLine(5), "next");
    EXPECT_EQ(Buffer().lastPageLines, 1);
    LoadPage(1, 0, 1);
    EXPECT_EQ(Buffer().current.count, 4);
  }
}

TEST(LineBufferTest, LinesPerPageIsKeptInsideTheBuffer) {
  struct Case {
    int16_t linesPerPage;
    bool separators;
    int16_t taken;
  };
  for (const Case c : {Case{500, false, 82}, Case{82, true, 81}, Case{0, false, 1}, Case{-3, false, 1},
                       Case{82, false, 82}}) {
    TestPc pc;
    ASSERT_TRUE(OpenTestDocument(
        WriteDocument({.pages = {{"a"}, {"b"}}, .separators = c.separators, .tweak = [&](DocTrailer& t) {
                         t.linesPerPage = c.linesPerPage;
                       }})));
    EXPECT_EQ(Trailer().linesPerPage, c.taken);
    LoadPagePair(1);
    EXPECT_LE(2 * PageStride(), kLineIndices - 1);
    EXPECT_EQ(FetchLine(1), "a");
    EXPECT_EQ(FetchLine(PageStride() + 1), "b");
  }
}

TEST(LineBufferTest, NegativeLineTableCountMeansNoLines) {
  TestPc pc;
  const std::string path = WriteDocument({.pages = {{"x", "y"}}, .linesPerPage = 4});
  ASSERT_TRUE(OpenTestDocument(path));
  // Rewrite page 1's count as -2 in the page table.
  const int32_t entry = Trailer().pageTablePos + 6;
  CloseDocument();
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  std::fseek(f, entry - 1 + 4, SEEK_SET);
  std::fputc(0xFE, f);
  std::fputc(0xFF, f);
  std::fclose(f);
  ASSERT_TRUE(OpenTestDocument(path));
  LoadPagePair(1);
  EXPECT_EQ(FetchLine(1), "");
  EXPECT_EQ(Buffer().current.count, 0);
  EXPECT_EQ(Buffer().lastPageLines, 0);
}

TEST(LineBufferTest, IndicesOutsideTheBufferAreEmpty) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({})));
  LoadPagePair(1);
  EXPECT_EQ(FetchLine(-1), "");
  EXPECT_EQ(FetchLine(165), "");
  EXPECT_EQ(FetchLine(100000), "");
}

TEST(FetchPlainLineTest, StripsColourCodes) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.pages = {{"\0\x0E\x01Hi\0\x07\x00 there"s}}})));
  LoadPagePair(1);
  EXPECT_EQ(FetchPlainLine(1), "Hi there");
}

TEST(StripColourCodesTest, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no codes here", "no codes here"},
      {"\0\x01\x02\0\x03\x04"s, ""},
      {"a\0\x0E\x01"
       "b"s,
       "ab"},
      {"a\0"s, "a"},  // code at the end takes what is there
      {"a\0\x05"s, "a"},
      {"\0\0\0x"s, "x"},  // the colour bytes may be 0 themselves
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripColourCodes(in), out);
}

}  // namespace
}  // namespace docview
