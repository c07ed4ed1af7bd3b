// The terminal tests see the same screen whatever the environment of the
// person running them holds: a reader's NO_COLOR or LC_CTYPE=C in a
// profile (both common) left tests that state colours and glyphs failing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/param_names.h"
#include "support/scoped_env.h"
#include "support/shell_command.h"
#include "support/test_files.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

struct TestersSetting {
  const char* name;
  const char* variable;
  const char* value;
};

class TestersEnvironment : public testing::TestWithParam<TestersSetting> {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "docview, docbuild or tmux missing";
    char pattern[] = "/tmp/docview-testers-env-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    PutText(dir_ + "/box.txt", "\u250c\u2500\u2510 caf\u00e9\n");
    ASSERT_EQ(
        std::system((ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) + " " +
                     ShellQuote(dir_ + "/box.txt") + " -o " + ShellQuote(dir_ + "/DOC") + " >/dev/null 2>&1")
                        .c_str()),
        0);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string dir_;
};

// The first text row as docbuild's default colours and a UTF-8 terminal show
// it: grey on blue, the corner and the accent as themselves.
TEST_P(TestersEnvironment, ChangesNothingOnTheScreen) {
  const TestersSetting& c = GetParam();
  ScopedVariable setting(c.variable, std::string(c.value));
  TmuxSession t("cd " + ShellQuote(dir_) + " && exec ./DOC /NOMENU", 80, 25);
  ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Contains("ESC-Exit"); })) << t.Screen().Dump();
  const PaneScreen s = t.Screen();
  const ScreenCell& corner = s.Cell(2, 1);
  EXPECT_EQ(corner.ch, 0xDA) << s.Dump();
  EXPECT_FALSE(corner.lineDrawing);
  EXPECT_EQ(corner.attr, 0x17);
  const ScreenCell& accent = s.Cell(2, 8);
  EXPECT_EQ(accent.ch, 0x82) << s.Dump();  // é
  EXPECT_EQ(accent.attr, 0x17);
  t.SendKeys("Escape");
}

INSTANTIATE_TEST_SUITE_P(Settings, TestersEnvironment,
                         testing::Values(TestersSetting{"NoColour", "NO_COLOR", "1"},
                                         TestersSetting{"CLocaleCharacters", "LC_CTYPE", "C"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
