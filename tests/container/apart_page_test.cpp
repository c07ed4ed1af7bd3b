// A page decoded apart from the run's state, from bytes read beforehand:
// the same lines as the line buffer gives for the page, in every storage
// form, and nothing known when the bytes held do not reach.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

using namespace std::string_literals;

// Packing cases, colour codes, empty and long lines, a short last page.
std::vector<std::vector<std::string>> Pages() {
  std::vector<std::vector<std::string>> pages;
  for (int p = 1; p <= 4; ++p) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i) {
      std::string s = "page " + std::to_string(p) + "   line " + std::to_string(i) + "......";
      if (i == 3) s = "";
      if (i == 4) s = "\0\x0E\x01yellow\0\x07\x00  runs      x\xFC\xFF"s;
      if (i == 6) s = std::string(150, char('a' + p));
      lines.push_back(s);
    }
    pages.push_back(lines);
  }
  pages.back().resize(4);
  return pages;
}

std::string LineText(const LineBytes& line) {
  char area[kExpansionArea];
  return line.packed ? std::string(area, TextUnpacker(line.bytes, area)) : std::string(line.bytes);
}

class ApartPageDecode : public ::testing::TestWithParam<StorageForm> {};

TEST_P(ApartPageDecode, GivesTheLinesOfTheLineBuffer) {
  TestPc pc;
  const std::vector<uint8_t> file =
      BuildDocument({.pages = Pages(), .linesPerPage = 10, .storage = GetParam()});
  ASSERT_TRUE(OpenTestDocument(WriteTestFile(file)));
  const StoredBytes whole{1, file.data(), int32_t(file.size())};
  const bool blockForm = Trailer().pageBlocks != 0;
  const auto decoded = std::make_unique<ApartPage>();
  for (int page = 1; page <= 4; ++page) {
    ReadPageRecord(page);
    const PageRecord record = Buffer().current;
    ASSERT_TRUE(DecodeApartPage(record, blockForm, 10, whole, *decoded)) << "page " << page;
    LoadPagePair(page);
    for (int line = 1; line <= 10; ++line) {
      EXPECT_EQ(LineText(ApartLine(*decoded, line, blockForm)), FetchLine(line)) << page << ":" << line;
      if (blockForm && !FetchLine(line).empty()) {
        EXPECT_NE(ApartPageText(*decoded).find(FetchLine(line)), std::string_view::npos)
            << page << ":" << line;
      }
    }
    EXPECT_TRUE(LineText(ApartLine(*decoded, 11, blockForm)).empty());
  }
}

// One byte short of the page's end: the decode says it does not know.
TEST_P(ApartPageDecode, BytesThatDoNotReachAreNoPage) {
  TestPc pc;
  const std::vector<uint8_t> file =
      BuildDocument({.pages = Pages(), .linesPerPage = 10, .storage = GetParam()});
  ASSERT_TRUE(OpenTestDocument(WriteTestFile(file)));
  ReadPageRecord(2);
  const PageRecord page2 = Buffer().current;
  ReadPageRecord(3);
  const int32_t end = Buffer().current.position;  // page 3 follows page 2
  const StoredBytes shortOfIt{page2.position, file.data() + page2.position - 1, end - page2.position - 1};
  const auto decoded = std::make_unique<ApartPage>();
  EXPECT_FALSE(DecodeApartPage(page2, Trailer().pageBlocks != 0, 10, shortOfIt, *decoded));
  const StoredBytes exactly{page2.position, file.data() + page2.position - 1, end - page2.position};
  EXPECT_TRUE(DecodeApartPage(page2, Trailer().pageBlocks != 0, 10, exactly, *decoded));
}

INSTANTIATE_TEST_SUITE_P(AllForms, ApartPageDecode,
                         ::testing::Values(StorageForm::Plain, StorageForm::Packed, StorageForm::Blocks,
                                           StorageForm::Compressed),
                         [](const auto& info) { return StorageName(info.param); });

}  // namespace
}  // namespace docview
