// The document as plain text, for output that is not a terminal.
#include <gtest/gtest.h>

#include <string>

#include "container/doc_trailer.h"
#include "startup/text_dump.h"
#include "support/doc_fixture.h"
#include "support/test_pc.h"

namespace docview {
namespace {

const std::string kSeparator = std::string(136, '=') + "\n";

struct DumpCase {
  const char* name;
  bool separators;
  StorageForm storage;
  std::string expected;
};

class Dump : public testing::TestWithParam<DumpCase> {};

TEST_P(Dump, WritesEveryLineAsShown) {
  const DumpCase& c = GetParam();
  TestPc pc;
  DocSpec doc;
  doc.linesPerPage = 3;
  doc.separators = c.separators;
  doc.storage = c.storage;
  // A short middle page keeps its empty lines; the last page ends with its
  // last line. Colour codes are left out.
  doc.pages = {{"one", std::string("t\0\x1e\x07wo", 6), "three"}, {"four"}, {"\xb3 caf\x82 \x04", ""}};
  ASSERT_TRUE(OpenTestDocument(WriteDocument(doc)));
  std::string out;
  EXPECT_TRUE(WriteDocumentText([&](std::string_view text) {
    out += text;
    return true;
  }));
  EXPECT_EQ(out, c.expected);
}

const std::string kPlainPages = "one\ntwo\nthree\n";
// Code page 437 characters come out as the glyphs the screen shows.
const std::string kLastLines = "\u2502 caf\u00e9 \u2666\n\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, Dump,
    testing::Values(DumpCase{"NoSeparators", false, StorageForm::Plain,
                             kPlainPages + "four\n\n\n" + kLastLines},
                    DumpCase{"Separators", true, StorageForm::Plain,
                             kPlainPages + kSeparator + "four\n\n\n" + kSeparator + kLastLines + kSeparator},
                    DumpCase{"Compressed", true, StorageForm::Compressed,
                             kPlainPages + kSeparator + "four\n\n\n" + kSeparator + kLastLines + kSeparator}),
    [](const testing::TestParamInfo<DumpCase>& i) { return std::string(i.param.name); });

TEST(DumpOutput, StopsWhenItRefuses) {
  TestPc pc;
  DocSpec doc;
  doc.pages = {{"a", "b", "c"}};
  ASSERT_TRUE(OpenTestDocument(WriteDocument(doc)));
  int calls = 0;
  EXPECT_FALSE(WriteDocumentText([&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace docview
