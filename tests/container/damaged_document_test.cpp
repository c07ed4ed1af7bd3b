// Damaged documents: truncated at every byte and with bytes changed at
// random, opened and read line by line, must never take the viewer outside
// its tables or the file (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "support/doc_fixture.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using namespace std::string_literals;

// Opens the file and fetches every line of every page pair, every message
// and every index entry; returns the number of lines fetched.
int ReadEverything(const std::string& path) {
  FindProgramPath(path);
  if (!OpenDocument()) return 0;
  int fetched = 0;
  for (int n = 0; n <= kMessageCount; ++n) FetchMessage(n);
  const int pages = std::min<int>(Trailer().pageCount, 40);
  for (int p = 1; p <= std::max(pages, 1); ++p) {
    LoadPagePair(p);
    for (int k = 0; k <= 2 * PageStride(); ++k) {
      FetchPlainLine(k);
      ++fetched;
    }
  }
  for (int i = 1; i <= std::min<int>(Trailer().indexCount, 20); ++i) {
    std::string text;
    ReadIndexEntry(i, &text);
  }
  CloseDocument();
  return fetched;
}

std::vector<DocSpec> SmallDocuments() {
  std::vector<DocSpec> specs;
  for (StorageForm s :
       {StorageForm::Plain, StorageForm::Packed, StorageForm::Blocks, StorageForm::Compressed}) {
    DocSpec d;
    d.pages = {{"one", "two  \xFC\xFF  three......", "\0\x0E\x01col"s}, {"", "x"}, {std::string(40, 'z')}};
    d.linesPerPage = 3;
    d.separators = s == StorageForm::Packed || s == StorageForm::Compressed;
    d.storage = s;
    d.index = {{1, "one"}, {4, "two"}};
    specs.push_back(d);
  }
  return specs;
}

TEST(DamagedDocument, TruncatedAtEveryByte) {
  for (const DocSpec& doc : SmallDocuments()) {
    const std::vector<uint8_t> whole = BuildDocument(doc);
    TestPc pc;  // one machine: every open starts afresh
    ASSERT_GT(ReadEverything(WriteTestFile(whole)), 0);
    for (size_t len = 0; len < whole.size(); ++len) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(len));
      ReadEverything(WriteTestFile(cut, "cut.exe"));
    }
  }
}

TEST(DamagedDocument, BytesChangedAtRandom) {
  std::mt19937 random(20240611);  // a fixed start keeps failures repeatable
  for (const DocSpec& doc : SmallDocuments()) {
    const std::vector<uint8_t> whole = BuildDocument(doc);
    TestPc pc;
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bytes = whole;
      const int flips = 1 + int(random() % 8);
      for (int f = 0; f < flips; ++f) {
        // Mostly in the attached data, where the damage matters most.
        size_t at = random() % 4 == 0 ? bytes.size() - 1 - random() % kTrailerSize : random() % bytes.size();
        bytes[at] = uint8_t(random());
      }
      ReadEverything(WriteTestFile(bytes, "flip.exe"));
    }
  }
}

TEST(DamagedDocument, WildTrailerValues) {
  const std::vector<std::function<void(DocTrailer&)>> tweaks = {
      [](DocTrailer& t) { t.pageTablePos = INT32_MAX - 2; },
      [](DocTrailer& t) { t.pageTablePos = INT32_MIN; },
      [](DocTrailer& t) { t.pageTablePos = -5; },
      [](DocTrailer& t) { t.pageCount = INT16_MAX; },
      [](DocTrailer& t) {
        t.indexTablePos = INT32_MAX;
        t.indexCount = 3;
      },
      [](DocTrailer& t) { t.pageBlocks = 1; },  // line tables read as blocks
  };
  for (const auto& tweak : tweaks) {
    TestPc pc;
    DocSpec doc;
    doc.pages = {{"a", "b"}, {"c"}};
    doc.index = {{1, "x"}};
    doc.tweak = tweak;
    ReadEverything(WriteDocument(doc));
  }
}

}  // namespace
}  // namespace docview
