// Alt+U in the resident pop-up: the lines go to the paste file in the TEMP
// directory, the companion is signalled with BX = 67 after the file is
// written, and the pop-up is left; also after Esc in the count prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "output/output_fixture.h"
#include "popup/environment_block.h"
#include "popup/popup.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr const char* kPasteFile = "DOCPASTE.TXT";

// What the companion behind interrupt 8Ah saw, and the way out.
struct Companion {
  int calls = 0;
  uint16_t bx = 0;
  std::string fileAtSignal;  // the paste file's text when it was signalled
  std::string path;          // which file to look at
};
Companion companion;

void CompanionHandler(Registers& r) {
  ++companion.calls;
  companion.bx = r.bx;
  companion.fileAtSignal = FileText(companion.path);
}

struct LeftThePopup {};
void LeavePopup() { throw LeftThePopup{}; }

class PasteToTempTest : public OutputTest {
 protected:
  void TearDown() override {
    WireViewer();  // the program's own exit sequence again
    OutputTest::TearDown();
  }
  // The resident viewer with the companion's vector set and TEMP as given.
  void OpenResident(std::optional<std::string> temp, int32_t topLine = 5) {
    std::vector<std::string> entries = {"PATH=C:\\DOS"};
    if (temp) entries.push_back("TEMP=" + *temp);
    env_.emplace(entries);
    ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40)), topLine));
    std::strcpy(docview::Output().pasteFileName, kPasteFile);
    docview::Flags().popupResident = 1;
    SetVector(kCompanionInterrupt, RegisterHandler(CompanionHandler));
    SetExitSequence(LeavePopup);
    companion = {};
  }
  // Alt+U, the count and its closing key; true when the viewer was left.
  bool AltU(const std::string& count, KeyCode closing = key::Enter) {
    pc.Key(key::AltU);
    pc.Type(count);
    pc.Keys({closing});
    try {
      EnterViewer();
    } catch (const LeftThePopup&) {
      return true;
    }
    return false;
  }
  std::string Lines(int first, int count) {
    std::string text;
    for (int n = first; n < first + count; ++n) text += LineText(n) + "\n";
    return text;
  }
  ViewerPc pc;
  std::optional<EnvironmentBlock> env_;
};

struct TempCase {
  const char* label;
  std::optional<std::string> temp;
  std::string written;  // the file's name, from the test's directory
};

class PasteToTempDirectory : public PasteToTempTest, public testing::WithParamInterface<TempCase> {};

TEST_P(PasteToTempDirectory, WritesThereSignalsAndLeaves) {
  const TempCase& c = GetParam();
  std::filesystem::create_directories("tmp");
  OpenResident(c.temp);
  companion.path = c.written;
  PutText(c.written, "kept\n");
  EXPECT_TRUE(AltU("2"));
  EXPECT_EQ(FileText(c.written), "kept\n" + Lines(5, 2));
  EXPECT_EQ(companion.calls, 1);
  EXPECT_EQ(companion.bx, 67);
  EXPECT_EQ(companion.fileAtSignal, "kept\n" + Lines(5, 2));  // written and closed first
  EXPECT_EQ(pc.bells, 0);
  EXPECT_EQ(View().topLine, 5);
  EXPECT_EQ(View().lastDrawnTop, ForceRedraw);
}

// On this host a DOS name is a file name: C:\TEMP\DOCPASTE.TXT is one name
// in the current directory, and a host directory gets "/".
INSTANTIATE_TEST_SUITE_P(Temp, PasteToTempDirectory,
                         testing::Values(TempCase{"DosDirectory", "C:\\TEMP", "C:\\TEMP\\DOCPASTE.TXT"},
                                         TempCase{"DosRoot", "C:\\", "C:\\DOCPASTE.TXT"},
                                         TempCase{"HostDirectory", "tmp", "tmp\\DOCPASTE.TXT"},
                                         TempCase{"HostPath", "./tmp", "./tmp/DOCPASTE.TXT"},
                                         TempCase{"HostPathWithSlash", "./tmp/", "./tmp/DOCPASTE.TXT"},
                                         TempCase{"NoTemp", std::nullopt, "DOCPASTE.TXT"},
                                         TempCase{"EmptyTemp", "", "DOCPASTE.TXT"}),
                         [](const testing::TestParamInfo<TempCase>& i) {
                           return std::string(i.param.label);
                         });

TEST_F(PasteToTempTest, AnAbsoluteTempDirectory) {
  const std::string dir = dir_ + "/temp dir";
  std::filesystem::create_directories(dir);
  OpenResident(dir, 7);
  companion.path = dir + "/" + kPasteFile;
  EXPECT_TRUE(AltU("1"));
  EXPECT_EQ(FileText(dir + "/" + kPasteFile), Lines(7, 1));
  EXPECT_EQ(companion.fileAtSignal, Lines(7, 1));
}

struct NothingCase {
  const char* label;
  std::string count;
  KeyCode closing;
};

class PasteToTempNothing : public PasteToTempTest, public testing::WithParamInterface<NothingCase> {};

TEST_P(PasteToTempNothing, StillSignalsAndLeaves) {
  OpenResident("C:\\TEMP");
  EXPECT_TRUE(AltU(GetParam().count, GetParam().closing));
  EXPECT_FALSE(Exists("C:\\TEMP\\DOCPASTE.TXT"));
  EXPECT_EQ(companion.calls, 1);
  EXPECT_EQ(companion.bx, 67);
}

INSTANTIATE_TEST_SUITE_P(Prompt, PasteToTempNothing,
                         testing::Values(NothingCase{"Esc", "3", key::Esc},
                                         NothingCase{"Zero", "0", key::Enter},
                                         NothingCase{"EmptyEnter", "", key::Enter}),
                         [](const testing::TestParamInfo<NothingCase>& i) {
                           return std::string(i.param.label);
                         });

// A paste file that cannot be opened: a beep, and the pop-up is left all the same.
TEST_F(PasteToTempTest, AFileThatCannotBeOpenedBeepsAndLeaves) {
  OpenResident("./missing");
  EXPECT_TRUE(AltU("2"));
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(companion.calls, 1);
}

struct RefusedCase {
  const char* label;
  bool resident;
  FarPtr vector;
};

class PasteToTempRefused : public PasteToTempTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(PasteToTempRefused, OnlyBeepsAndStays) {
  OpenResident("C:\\TEMP");
  docview::Flags().popupResident = GetParam().resident;
  if (GetParam().vector.seg != 0xFFFF) SetVector(kCompanionInterrupt, GetParam().vector);
  // The keys after Alt+U are the viewer's: 2 does nothing, Esc leaves for the menu.
  EXPECT_FALSE(AltU("2", key::Esc));
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(companion.calls, 0);
  EXPECT_FALSE(Exists("C:\\TEMP\\DOCPASTE.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Runs, PasteToTempRefused,
                         testing::Values(RefusedCase{"NotResident", false, {0xFFFF, 0}},
                                         RefusedCase{"NoCompanion", true, {0, 0}},
                                         RefusedCase{"SegmentZero", true, {0, 0x0010}},
                                         RefusedCase{"OffsetZero", true, {0x1234, 0}}),
                         [](const testing::TestParamInfo<RefusedCase>& i) {
                           return std::string(i.param.label);
                         });

}  // namespace
}  // namespace docview
