// The builder's warnings about translated messages longer than the place
// the viewer shows them in, or without the "&&" the viewer fills in.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "navigation/navigation.h"
#include "support/doc_fixture.h"

namespace docview {
namespace {

// Feeds the builder a messages file with chosen messages replaced and compares the notes it
// returns with the exact warnings expected. Replacements go by message number into the built-in
// set, and the file made from them goes through a build of a one-line document, which has to
// succeed before its notes mean anything.
const std::string kProgram = std::string("MZ") + std::string(100, '\x90');

// The built-in messages as a messages file, with some replaced.
std::string MessagesFile(const std::vector<std::pair<int, std::string>>& replaced) {
  std::vector<std::string> lines = DefaultMessages();
  // Messages count from 1 and the vector from 0, so message 12 is lines[11]; n has to lie between
  // 1 and the number of built-in messages.
  for (const auto& [n, text] : replaced) lines[size_t(n - 1)] = text;
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  return file;
}

std::vector<std::string> Notes(std::string messages) {
  BuildOptions o;
  o.messagesName = "de.txt";
  o.messagesText = std::move(messages);
  BuildResult r = BuildDocument(o, kProgram, "text\n");
  EXPECT_TRUE(r.ok()) << r.error;
  return r.notes;
}

TEST(MessageWarnings, NoneForMessagesThatFit) {
  EXPECT_EQ(Notes(MessagesFile({})), std::vector<std::string>{});
  // The longest text that still fits: one character more, and a note is due.
  const int room = MessageRoom(12);
  EXPECT_EQ(Notes(MessagesFile({{12, std::string(size_t(room), 'n')}})), std::vector<std::string>{});
}

TEST(MessageWarnings, NameEveryMessageTooLongForItsPlace) {
  const std::vector<std::string> notes = Notes(MessagesFile({{12, std::string(39, 'n')},
                                                             {31, std::string(80, 's')},
                                                             {9, "Seite: && " + std::string(70, '.')},
                                                             {35, std::string(150, 'c')}}));
  // Notes come in order of message number, not in the order 12, 31, 9, 35 given above. Message 9
  // is 10 + 70 = 80 characters long, and message 35 gets no note at 150.
  const std::vector<std::string> expected = {
      "de.txt:9: message 9 has 80 characters; the viewer shows 76 of them and cuts the rest",
      "de.txt:12: message 12 has 39 characters; the viewer shows 38 of them and cuts the rest",
      "de.txt:31: message 31 has 80 characters; the viewer shows 79 of them and cuts the rest",
  };
  EXPECT_EQ(notes, expected);
}

// A translation that leaves out the "&&" of a message the viewer fills in
// (a page number, the hot key) loses what goes there: each is named.
TEST(MessageWarnings, NameEveryMessageThatLostItsPlaceholder) {
  const std::vector<std::string> notes = Notes(MessagesFile({{9, "Suche..."},
                                                             {24, "Drucke Seite &&."},
                                                             {42, "Taste <> zeigt das Dokument."},
                                                             {63, "Seite von"},
                                                             {10, "Nichts && gefunden."}}));
  const std::vector<std::string> expected = {
      "de.txt:9: message 9 has no \"&&\" for what the viewer fills in (\"Searching...   Page: &&\")",
      "de.txt:42: message 42 has no \"&&\" for what the viewer fills in (\"Press <&&> to view document.\")",
      "de.txt:63: message 63 has no \"&&\" for what the viewer fills in (\"Page && of\")",
  };
  EXPECT_EQ(notes, expected);
}

}  // namespace
}  // namespace docview
