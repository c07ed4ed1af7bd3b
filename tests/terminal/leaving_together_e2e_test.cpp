// Readers of one document who leave at the same moment, in real terminals
// (tmux): a window with two or three tabs on the document closed (a hang-up
// to each), SIGTERM to each, or Esc typed in each at once. Every reader set
// a bookmark of its own, and every bookmark is there afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "support/param_names.h"
#include "support/shell_command.h"
#include "support/test_files.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

// Rounds of each way of leaving, two and three readers by turns: 50 of
// each.
constexpr int kRounds = 100;

enum class Leave { HangUp, Terminate, Escape };

struct Ending {
  const char* name;
  Leave how;
};

ScreenPredicate Shows(int row, const std::string& line) {
  return [row, line](const PaneScreen& s) { return s.Trimmed(row) == line; };
}

std::vector<std::string> BookmarkNames(const std::string& doc) {
  const std::string bytes = FileText(doc);
  std::vector<std::string> names;
  if (bytes.size() < kTrailerSize) return names;
  const DocTrailer t =
      DecodeTrailer(reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - kTrailerSize));
  for (int i = 0; i < t.bookmarkCount && i < 5; ++i) names.push_back(FieldText(t.bookmarks[i].name));
  return names;
}

class LeavingTogether : public testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "docview, docbuild or tmux missing";
    char pattern[] = "/tmp/docview-leaving-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream text(dir_ + "/text");
    for (int i = 1; i <= 80; ++i) text << "line " << i << '\n';
    text.close();
    ASSERT_EQ(
        std::system((ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) + " " +
                     ShellQuote(dir_ + "/text") + " -o " + ShellQuote(dir_ + "/BUILT") + " >/dev/null 2>&1")
                        .c_str()),
        0);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string dir_;
};

TEST_P(LeavingTogether, KeepsEveryReadersBookmark) {
  const Leave how = GetParam().how;
  const std::string doc = dir_ + "/DOC";
  for (int round = 0; round < kRounds; ++round) {
    const int readers = 2 + round % 2;
    fs::copy_file(dir_ + "/BUILT", doc, fs::copy_options::overwrite_existing);
    std::vector<std::unique_ptr<TmuxSession>> owned;
    std::vector<TmuxSession*> sessions;
    std::vector<std::string> wanted;
    // The readers start together; each round's tmux commands are few, so
    // that the rounds are many.
    for (int k = 0; k < readers; ++k) {
      owned.push_back(std::make_unique<TmuxSession>("cd " + ShellQuote(dir_) + " && exec ./DOC", 80, 25));
      sessions.push_back(owned.back().get());
    }
    for (TmuxSession* t : sessions) ASSERT_TRUE(t->WaitFor(Shows(2, "line 1"))) << t->Screen().Dump();
    // Reader k sets the bookmark "rROUNDkK" on line k + 2.
    for (int k = 0; k < readers; ++k) {
      wanted.push_back("r" + std::to_string(round) + "k" + std::to_string(k));
      sessions[k]->SendInOne(
          {std::vector<std::string>(size_t(k + 1), "Down"), {"F5"}, {"-l", wanted.back()}, {"Enter"}});
    }
    for (int k = 0; k < readers; ++k) {
      // The name box gone from row 14: the bookmark is set.
      const int top = k + 2;
      ASSERT_TRUE(sessions[k]->WaitFor([top](const PaneScreen& s) {
        return s.Trimmed(2) == "line " + std::to_string(top) &&
               s.Trimmed(14) == "line " + std::to_string(top + 12);
      })) << sessions[k]->Screen().Dump();
    }
    if (how == Leave::Escape) {
      TmuxSession::SendKeysTogether(sessions, "Escape");
    } else {
      std::vector<int> pids;
      pids.reserve(sessions.size());
      for (TmuxSession* t : sessions) pids.push_back(t->PanePid());
      for (int pid : pids) ::kill(pid, how == Leave::HangUp ? SIGHUP : SIGTERM);
    }
    for (TmuxSession* t : sessions) {
      ASSERT_TRUE(t->WaitFor([t](const PaneScreen&) { return t->PaneDead(); })) << t->Screen().Dump();
      EXPECT_EQ(t->DeadStatus(), 0);
    }
    std::vector<std::string> kept = BookmarkNames(doc);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, wanted) << "round " << round << " of " << readers << " readers";
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, LeavingTogether,
                         testing::Values(Ending{"HangUp", Leave::HangUp},
                                         Ending{"Terminate", Leave::Terminate},
                                         Ending{"Escape", Leave::Escape}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
