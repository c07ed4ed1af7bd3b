// The message table: loading, fetching in each storage form, the "&&"
// placeholder, the current message and the console line.
#include <gtest/gtest.h>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// The parameter is the storage form, so a single body holds all four forms to the same texts.
class Messages : public ::testing::TestWithParam<StorageForm> {};

TEST_P(Messages, EveryMessageFetchesAsBuilt) {
  TestPc pc;
  std::vector<std::string> texts = DefaultMessages();
  texts[9] = "";                                   // an empty message
  // The blank after \xFF ends the escape; without it the "b" of "bytes" would be read as a further
  // hex digit.
  texts[20] = "\xB0\xB1\xB2 high \xFC\xFF bytes";  // code bytes kept in plain messages
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.storage = GetParam(), .messages = texts})));
  // Messages are numbered from 1 and the vector from 0, so the empty texts[9] is message 10.
  for (int n = 1; n <= kMessageCount; ++n) EXPECT_EQ(FetchMessage(n), texts[size_t(n - 1)]) << n;
  // Numbers outside the table, on either side, give an empty string.
  EXPECT_EQ(FetchMessage(0), "");
  EXPECT_EQ(FetchMessage(64), "");
  EXPECT_EQ(FetchMessage(-1), "");
}

INSTANTIATE_TEST_SUITE_P(AllForms, Messages,
                         ::testing::Values(StorageForm::Plain, StorageForm::Packed, StorageForm::Blocks,
                                           StorageForm::Compressed),
                         [](const auto& info) { return StorageName(info.param); });

TEST(MessageTable, EmptyMessageDoesNotTouchTheFile) {
  TestPc pc;
  std::vector<std::string> texts = DefaultMessages();
  texts[4] = "";
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.messages = texts})));
  // Taken after opening, so that the reads of loading do not count.
  const uint64_t before = DosReadCount();
  EXPECT_EQ(FetchMessage(5), "");
  EXPECT_EQ(DosReadCount(), before);
  FetchMessage(6);
  EXPECT_EQ(DosReadCount(), before + 1);  // one read per fetch, nothing cached
}

TEST(MessageTable, BlockMessagesAreNotUnpacked) {
  TestPc pc;
  std::vector<std::string> texts = DefaultMessages();
  texts[0] = "\xFF\x05 stays";
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.storage = StorageForm::Blocks, .messages = texts})));
  EXPECT_EQ(FetchMessage(1), "\xFF\x05 stays");
}

TEST(MessageTable, LoadingLeavesTheLineBufferEmpty) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({})));
  for (int k = 1; k <= kMessageCount; ++k) {
    // Positions left behind by loading the message table would show here as nonzero entries.
    EXPECT_EQ(Buffer().linePos[k], 0);
    EXPECT_EQ(Buffer().lineLen[k], 0);
  }
  // Pages are numbered from 1, so 0 marks a slot that holds none.
  EXPECT_EQ(Buffer().slot1Page, 0);
  EXPECT_EQ(Buffer().slot2Page, 0);
}

TEST(FillPlaceholderTest, Cases) {
  TestPc pc;
  std::vector<std::string> texts = DefaultMessages();
  texts[0] = "a && b && c";
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.storage = StorageForm::Packed, .messages = texts})));
  EXPECT_EQ(FillPlaceholder(63, "12"), "Page 12 of");
  EXPECT_EQ(FillPlaceholder(1, "X"), "a X b && c");  // only the first
  // A message without the marker comes back unchanged and the value goes unused.
  EXPECT_EQ(FillPlaceholder(5, "X"), "Exit Document");
  // The message's own blanks stay even with an empty value, the last one included.
  EXPECT_EQ(FillPlaceholder(9, ""), "Searching...   Page: ");
}

TEST(CurrentMessageTest, LoadAndConsole) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({.storage = StorageForm::Compressed})));
  LoadMessage(58);
  EXPECT_EQ(CurrentMessage(), "Press a key to continue....");
  // The length is that of the unpacked text: 23 characters up to "continue" and four dots.
  EXPECT_EQ(Container().currentMessage.length, 27);
  // No LoadMessage is needed first: ConsoleMessage itself replaces message 58 as the current one.
  // The line end goes to the console only, not into the current message.
  ConsoleMessage(36);
  EXPECT_EQ(pc.console, "TSR viewer uninstalled\r\n");
  EXPECT_EQ(CurrentMessage(), "TSR viewer uninstalled");
}

}  // namespace
}  // namespace docview
