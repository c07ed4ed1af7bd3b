// The text unpacker's codes and the inputs the packing leaves undefined (the
// builder's packer as its inverse is in builder_compat_test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/doc_trailer.h"

namespace docview {
namespace {

using namespace std::string_literals;

struct UnpackCase {
  const char* what;
  std::string packed;
  std::string expanded;
};

TEST(TextUnpacker, Codes) {
  const std::vector<UnpackCase> cases = {
      {"blank and letter", "View\xC4ocument", "View Document"},
      {"runs and blanks", "Searching\xFD\x03.\xFF\x03Page:\xA6&", "Searching...   Page: &&"},
      {"one blank", "\xFF\x01", " "},
      {"escaped FF", "\xFC\xFF", "\xFF"},
      {"escaped code byte FC", "\xFC\xFC", "\xFC"},
      {"FD run", "\xFD\x05\x2E", "....."},
      {"FE run is the same", "\xFE\x05\x2E", "....."},
      {"run of a high byte", "\xFD\x02\xB0", "\xB0\xB0"},
      {"blank + NUL from 80", "\x80", " \0"s},
      {"FB is blank + 7B", "\xFB", " {"},
      {"plain ASCII unchanged", "Plain text 123 ~", "Plain text 123 ~"},
      {"colour codes pass", "\0\x0E\x01x"s, "\0\x0E\x01x"s},
      {"empty", "", ""},
      // Undefined input: each decision of the unpacker.
      {"blank run count 0 gives nothing", "a\xFF\x00z"s, "az"},
      {"byte run count 0 gives nothing", "a\xFD\x00qz"s, "az"},
      {"escape cut at end stops", "ab\xFC", "ab"},
      {"blank run cut at end stops", "ab\xFF", "ab"},
      {"byte run cut after count stops", "ab\xFD\x03", "ab"},
      {"byte run cut after code stops", "ab\xFE", "ab"},
  };
  for (const UnpackCase& c : cases) EXPECT_EQ(TextUnpacker(c.packed), c.expanded) << c.what;
}

TEST(TextUnpacker, OutputIsCutAt154Bytes) {
  EXPECT_EQ(TextUnpacker("\xFF\xFF\xFF\xFF"), std::string(154, ' '));
  EXPECT_EQ(TextUnpacker(std::string(200, 'a')), std::string(154, 'a'));
  // A blank-and-letter code at the boundary gives only its blank.
  EXPECT_EQ(TextUnpacker(std::string(153, 'a') + "\xC1"), std::string(153, 'a') + " ");
}

}  // namespace
}  // namespace docview
