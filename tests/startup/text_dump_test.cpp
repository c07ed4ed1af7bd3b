// The document as plain text, for output that is not a terminal.
#include "startup/text_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

std::string DumpText() {
  std::string out;
  EXPECT_TRUE(WriteDocumentText([&](std::string_view text) {
    out += text;
    return true;
  }));
  return out;
}

class Dump : public testing::TestWithParam<std::tuple<StorageForm, bool>> {};

// The text as a pager gives its input: a short page is not filled up with
// blank lines and no separator rows come between pages; colour codes are
// left out and code page 437 characters come out as the glyphs the screen
// shows. An empty line a page holds stays.
TEST_P(Dump, WritesTheLinesEachPageHolds) {
  const auto [storage, separators] = GetParam();
  TestPc pc;
  DocSpec doc;
  doc.linesPerPage = 3;
  doc.separators = separators;
  doc.storage = storage;
  doc.pages = {{"one", std::string("t\0\x1e\x07wo", 6), "three"}, {"four"}, {"\xb3 caf\x82 \x04", ""}};
  ASSERT_TRUE(OpenTestDocument(WriteDocument(doc)));
  EXPECT_EQ(DumpText(), "one\ntwo\nthree\nfour\n\u2502 caf\u00e9 \u2666\n\n");
}

// Each page costs the same few reads however many lines it has: its record,
// its line table or block length, and its whole text (or block) at once.
TEST_P(Dump, ReadsEachPageAtOnce) {
  const auto [storage, separators] = GetParam();
  TestPc pc;
  DocSpec doc = {.pages = {}, .linesPerPage = 40, .separators = separators, .storage = storage};
  std::string expected;
  for (int p = 1; p <= 4; ++p) {
    doc.pages.emplace_back();
    for (int i = 1; i <= 40; ++i) {
      doc.pages.back().push_back("page " + std::to_string(p) + " line " + std::to_string(i) + " .......");
      expected += doc.pages.back().back() + "\n";
    }
  }
  ASSERT_TRUE(OpenTestDocument(WriteDocument(doc)));
  const uint64_t before = DosReadCount();
  EXPECT_EQ(DumpText(), expected);
  EXPECT_LE(DosReadCount() - before, 4u * 3u);
}

INSTANTIATE_TEST_SUITE_P(AllForms, Dump,
                         testing::Combine(testing::Values(StorageForm::Plain, StorageForm::Packed,
                                                          StorageForm::Blocks, StorageForm::Compressed),
                                          testing::Bool()),
                         [](const auto& info) {
                           return StorageName(std::get<0>(info.param), std::get<1>(info.param));
                         });

// After the dump the line buffer is read afresh, whatever page came last.
TEST(DumpOutput, UnopenableDocumentGivesTheLineTheBellAndExitCode) {
  TestPc pc;
  FindProgramPath(TestDirectory() + "/missing.exe");
  EXPECT_EQ(DumpDocumentText(), 1);
  EXPECT_EQ(pc.consoleError, "Unable to open document.\r\n");
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(pc.console, "");
}

TEST(DumpOutput, LeavesTheBufferToBeReloaded) {
  TestPc pc;
  DocSpec doc;
  doc.linesPerPage = 2;
  doc.pages = {{"a", "b"}, {"c", "d"}, {"e"}};
  ASSERT_TRUE(OpenTestDocument(WriteDocument(doc)));
  LoadPagePair(1);
  DumpText();
  LoadPagePair(1);
  EXPECT_EQ(FetchLine(1), "a");
  EXPECT_EQ(FetchLine(4), "d");
}

TEST(DumpOutput, StopsWhenItRefuses) {
  TestPc pc;
  DocSpec doc;
  doc.linesPerPage = 1;
  doc.pages = {{"a"}, {"b"}, {"c"}};
  ASSERT_TRUE(OpenTestDocument(WriteDocument(doc)));
  int calls = 0;
  EXPECT_FALSE(WriteDocumentText([&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace docview
