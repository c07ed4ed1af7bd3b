// Documents as several readers share them, in a real terminal (tmux): two
// viewers of one file at once, a file rebuilt, replaced or renamed while it
// is open, documents the reader may not write and their state directory,
// bookmark file names that hold something else, runs that change nothing,
// and the bell of a document that does not open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "support/param_names.h"
#include "support/scoped_env.h"
#include "support/shell_command.h"
#include "support/test_files.h"
#include "support/tmux_harness.h"
#include "sys/state_files.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DocTrailer TrailerOf(const std::string& bytes) {
  if (bytes.size() < kTrailerSize) return DocTrailer{};
  return DecodeTrailer(reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - kTrailerSize));
}

// `bytes` with its trailer's savedTopLine set to `line`.
std::string WithSavedLine(std::string bytes, int32_t line) {
  DocTrailer t = TrailerOf(bytes);
  t.savedTopLine = line;
  EncodeTrailer(t, reinterpret_cast<uint8_t*>(bytes.data() + bytes.size() - kTrailerSize));
  return bytes;
}

ScreenPredicate Shows(const std::string& line) {
  return [line](const PaneScreen& s) { return s.Trimmed(2) == line; };
}

class Sharing : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDocview) || !fs::exists(kDocbuild) || Shell("command -v tmux >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "docview, docbuild or tmux missing";
    char pattern[] = "/tmp/docview-sharing-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);  // other users may read the documents in it
    fs::create_directory(dir_ + "/src");
    // The readers' state goes to the test's own directory unless a case
    // names another: never into the state directory of whoever runs the tests.
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && *xdg != '\0') {
      usersState_ = std::string(xdg) + "/docview";
    } else if (home != nullptr && *home != '\0') {
      usersState_ = std::string(home) + "/.local/state/docview";
    }
    state_.emplace("XDG_STATE_HOME", dir_ + "/state");
  }
  void TearDown() override {
    state_.reset();
    if (dir_.empty()) return;
    // Whatever the case, no state file of this test's documents is left
    // in the state directory of the user running it.
    std::error_code ec;
    const std::string ours = StateFileName(FullPath(dir_ + "/DOC"));
    const std::string prefix = ours.substr(0, ours.size() - std::string("DOC.USR").size());
    if (!usersState_.empty()) {
      for (const auto& e : fs::directory_iterator(usersState_, ec)) {
        EXPECT_NE(e.path().filename().string().rfind(prefix, 0), 0u) << "left behind: " << e.path();
      }
    }
    fs::remove_all(dir_);
  }

  // A text of 80 lines "WORD 1" to "WORD 80": dir_/src/WORD.txt.
  std::string WriteText(const std::string& word) {
    std::string text = dir_ + "/src/" + word + ".txt";
    std::ofstream out(text);
    for (int i = 1; i <= 80; ++i) out << word << ' ' << i << '\n';
    return text;
  }

  // Builds the text of `word` as the document dir_/NAME.
  std::string Build(const std::string& name, const std::string& word, const std::string& options = "") {
    const std::string text = WriteText(word);
    std::string doc = dir_ + "/" + name;
    EXPECT_EQ(Shell(ShellQuote(kDocbuild) + " --viewer " + ShellQuote(kDocview) + " " + options + " " +
                    ShellQuote(text) + " -o " + ShellQuote(doc) + " >/dev/null 2>&1"),
              0);
    return doc;
  }

  // The shell command that starts `name` in dir_ (so bookmark files go there).
  std::string Start(const std::string& name, const std::string& before = "", const std::string& args = "") {
    return "cd " + ShellQuote(dir_) + " && exec " + before + " ./" + name + " " + args;
  }

  // Waits for the program in `t` to end; its exit status, or -1.
  static int Ended(TmuxSession& t) {
    if (!t.WaitFor([&](const PaneScreen&) { return t.PaneDead(); })) return -1;
    return t.DeadStatus();
  }

  // Starts `name`, moves `downs` lines down and leaves; the exit status.
  int ReadAndLeave(const std::string& name, int downs, const std::string& before = "") {
    TmuxSession t(Start(name, before), 80, 25);
    EXPECT_TRUE(t.WaitFor(Shows("line 1"))) << t.Screen().Dump();
    for (int i = 0; i < downs; ++i) t.SendKeys("Down");
    EXPECT_TRUE(t.WaitFor(Shows("line " + std::to_string(downs + 1)))) << t.Screen().Dump();
    t.SendKeys("Escape");
    return Ended(t);
  }

  std::string dir_;
  std::string usersState_;  // the state directory of the user running the tests
  std::optional<ScopedVariable> state_;
};

TEST_F(Sharing, TwoViewersOfOneDocumentAtOnce) {
  const std::string doc = Build("DOC", "line");
  const std::string built = FileText(doc);
  TmuxSession first(Start("DOC"), 80, 25);
  ASSERT_TRUE(first.WaitFor(Shows("line 1"))) << first.Screen().Dump();
  TmuxSession second(Start("DOC"), 80, 25);
  ASSERT_TRUE(second.WaitFor(Shows("line 1"))) << second.Screen().Dump();
  // A third reader looks something up through a pipe meanwhile.
  EXPECT_EQ(Shell(ShellQuote(doc) + " 2>&1 | head -2 > " + ShellQuote(dir_ + "/head")), 0);
  EXPECT_EQ(FileText(dir_ + "/head"), "line 1\nline 2\n");

  first.SendKeys("Down");
  ASSERT_TRUE(first.WaitFor(Shows("line 2"))) << first.Screen().Dump();
  first.SendKeys("Escape");
  EXPECT_EQ(Ended(first), 0);
  EXPECT_EQ(FileText(doc), WithSavedLine(built, 2));
  // Both moved: the place the second to leave saves is the one kept.
  second.SendKeys("Down Down Down");
  ASSERT_TRUE(second.WaitFor(Shows("line 4"))) << second.Screen().Dump();
  second.SendKeys("Escape");
  EXPECT_EQ(Ended(second), 0);
  EXPECT_EQ(FileText(doc), WithSavedLine(built, 4));
}

// Two readers each set a bookmark while both have the document open; which
// of them leaves first does not matter: the next start offers both, in the
// order they were saved, where F6 lists them.
class BookmarksOfTwoReaders : public Sharing, public testing::WithParamInterface<bool> {};

TEST_P(BookmarksOfTwoReaders, BothStay) {
  const bool firstStartedLeavesFirst = GetParam();
  Build("DOC", "line");
  TmuxSession first(Start("DOC"), 80, 25);
  ASSERT_TRUE(first.WaitFor(Shows("line 1"))) << first.Screen().Dump();
  TmuxSession second(Start("DOC"), 80, 25);
  ASSERT_TRUE(second.WaitFor(Shows("line 1"))) << second.Screen().Dump();
  first.SendKeys("Down F5");
  first.SendLiteral("one");
  first.SendKeys("Enter");
  ASSERT_TRUE(first.WaitFor(Shows("line 2"))) << first.Screen().Dump();
  second.SendKeys("Down Down Down F5");
  second.SendLiteral("two");
  second.SendKeys("Enter");
  ASSERT_TRUE(second.WaitFor(Shows("line 4"))) << second.Screen().Dump();
  TmuxSession& leavesFirst = firstStartedLeavesFirst ? first : second;
  TmuxSession& leavesLast = firstStartedLeavesFirst ? second : first;
  leavesFirst.SendKeys("Escape");
  EXPECT_EQ(Ended(leavesFirst), 0);
  leavesLast.SendKeys("Escape");
  EXPECT_EQ(Ended(leavesLast), 0);

  TmuxSession third(Start("DOC"), 80, 25);
  ASSERT_TRUE(third.WaitFor([](const PaneScreen& s) { return s.Trimmed(2).starts_with("line "); }))
      << third.Screen().Dump();
  third.SendKeys("F6");
  // The dialog of 15 rows on 25: slot k on row 8 + 2k, from column 24.
  ASSERT_TRUE(third.WaitFor([](const PaneScreen& s) { return s.Text(10).substr(23, 3) == " 1)"; }))
      << third.Screen().Dump();
  const std::string saidFirst = firstStartedLeavesFirst ? "one" : "two";
  const std::string saidLast = firstStartedLeavesFirst ? "two" : "one";
  EXPECT_EQ(third.Screen().Text(10).substr(23, 12), " 1) - " + saidFirst + "   ") << third.Screen().Dump();
  EXPECT_EQ(third.Screen().Text(12).substr(23, 12), " 2) - " + saidLast + "   ") << third.Screen().Dump();
  EXPECT_EQ(third.Screen().Text(14).substr(23, 12), " 3) -       ") << third.Screen().Dump();
  EXPECT_EQ(third.Cell(12, 30).attr, 0x70);
  third.SendKeys(firstStartedLeavesFirst ? "2" : "1");  // "two", set on line 4
  EXPECT_TRUE(third.WaitFor(Shows("line 4"))) << third.Screen().Dump();
  third.SendKeys("Escape");
  EXPECT_EQ(Ended(third), 0);
}

INSTANTIATE_TEST_SUITE_P(Sharing, BookmarksOfTwoReaders, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "FirstStartedLeavesFirst"
                                                         : "FirstStartedLeavesLast");
                         });

// The document's name changes hands while a reader has it open.
struct WhileOpen {
  const char* name;
  const char* command;   // run in dir_
  const char* savedAt;   // the file that gets the save, or nullptr
  const char* newFirst;  // what `./DOC | head -1` gives afterwards, or nullptr
};

class ChangedWhileOpen : public Sharing, public testing::WithParamInterface<WhileOpen> {};

TEST_P(ChangedWhileOpen, OnlyTheFileThatWasOpenedGetsTheSave) {
  const WhileOpen& c = GetParam();
  const std::string doc = Build("DOC", "line");
  const std::string built = FileText(doc);
  WriteText("other");
  PutText(dir_ + "/notes.txt", "my notes\n");

  TmuxSession t(Start("DOC"), 80, 25);
  ASSERT_TRUE(t.WaitFor(Shows("line 1"))) << t.Screen().Dump();
  const std::string command = std::string("cd ") + ShellQuote(dir_) +
                              " && DOCBUILD=" + ShellQuote(kDocbuild) + " DOCVIEW=" + ShellQuote(kDocview) +
                              " sh -c " + ShellQuote(c.command);
  ASSERT_EQ(Shell(command), 0) << c.command;
  const std::string atDoc = fs::exists(doc) ? FileText(doc) : "";
  t.SendKeys("Down");
  ASSERT_TRUE(t.WaitFor(Shows("line 2"))) << t.Screen().Dump();
  t.SendKeys("Escape");
  EXPECT_EQ(Ended(t), 0);

  if (c.savedAt != nullptr) {
    EXPECT_EQ(FileText(dir_ + "/" + c.savedAt), WithSavedLine(built, 2));
  } else {
    EXPECT_EQ(FileText(doc), atDoc);  // never clobbered
  }
  if (c.newFirst != nullptr) {
    EXPECT_EQ(Shell(ShellQuote(doc) + " 2>&1 | head -1 > " + ShellQuote(dir_ + "/first")), 0);
    EXPECT_EQ(FileText(dir_ + "/first"), std::string(c.newFirst) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileOpen,
    testing::Values(WhileOpen{"RebuiltByDocbuild",
                              "\"$DOCBUILD\" --viewer \"$DOCVIEW\" src/other.txt -o DOC >/dev/null", nullptr,
                              "other 1"},
                    WhileOpen{"ReplacedByMv", "mv notes.txt DOC", nullptr, nullptr},
                    WhileOpen{"Renamed", "mv DOC MOVED", "MOVED", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// What may stand at a bookmark file's name (GUIDE.USR for GUIDE.DOC).
enum class AtBookmarkName { Symlink, Fifo, TheDocumentItself };

struct Planted {
  const char* name;
  AtBookmarkName what;
};

class PlantedBookmarkFile : public Sharing, public testing::WithParamInterface<Planted> {};

TEST_P(PlantedBookmarkFile, IsNeitherFollowedNorWaitedOnNorDestroyed) {
  const AtBookmarkName what = GetParam().what;
  std::string name = "GUIDE.DOC";
  const std::string doc = Build(name, "line", "--bookmark-file"), usr = dir_ + "/GUIDE.USR";
  const std::string victim = dir_ + "/victim";
  PutText(victim, "precious\n");
  switch (what) {
    case AtBookmarkName::Symlink:
      fs::create_symlink(victim, usr);
      break;
    case AtBookmarkName::Fifo:
      ASSERT_EQ(mkfifo(usr.c_str(), 0644), 0);
      break;
    case AtBookmarkName::TheDocumentItself:
      fs::rename(doc, usr);
      name = "GUIDE.USR";
      break;
  }
  const std::string built = FileText(dir_ + "/" + name);
  const fs::file_type type = fs::symlink_status(usr).type();

  EXPECT_EQ(ReadAndLeave(name, 1), 0);  // a FIFO read would hang before the first frame
  EXPECT_EQ(fs::symlink_status(usr).type(), type);
  EXPECT_EQ(FileText(victim), "precious\n");
  if (what == AtBookmarkName::TheDocumentItself) {
    EXPECT_EQ(FileText(usr), WithSavedLine(built, 2));  // its state kept in itself, whole
    EXPECT_EQ(Shell(ShellQuote(usr) + " 2>&1 | head -1 > " + ShellQuote(dir_ + "/first")), 0);
    EXPECT_EQ(FileText(dir_ + "/first"), "line 1\n");
  }
}

INSTANTIATE_TEST_SUITE_P(AtTheName, PlantedBookmarkFile,
                         testing::Values(Planted{"Symlink", AtBookmarkName::Symlink},
                                         Planted{"Fifo", AtBookmarkName::Fifo},
                                         Planted{"TheDocumentItself", AtBookmarkName::TheDocumentItself}),
                         [](const auto& info) { return std::string(info.param.name); });

// A document the reader may read but not write: it opens, and the reader's
// state goes to the state directory and comes back at the next start.
struct ReadOnly {
  const char* name;
  bool otherUser;   // root's mode-755 document read by another user
  bool defaultDir;  // no XDG_STATE_HOME: ~/.local/state
};

class ReadOnlyDocument : public Sharing, public testing::WithParamInterface<ReadOnly> {};

TEST_P(ReadOnlyDocument, KeepsTheReadersStateInTheStateDirectory) {
  const ReadOnly& c = GetParam();
  if (c.otherUser && geteuid() != 0) GTEST_SKIP() << "needs the superuser to run as another user";
  const std::string doc = Build("DOC", "line");
  ASSERT_EQ(chmod(doc.c_str(), c.otherUser ? 0755 : 0555), 0);
  const std::string home = dir_ + "/home";
  fs::create_directory(home);
  if (c.otherUser) {
    ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
  }
  const std::string stateHome = c.defaultDir ? home + "/.local/state" : home + "/state";
  std::string before = c.defaultDir ? "env -u XDG_STATE_HOME HOME=" + ShellQuote(home)
                                    : "env HOME=/nonexistent XDG_STATE_HOME=" + ShellQuote(stateHome);
  if (c.otherUser) before += " setpriv --reuid=65534 --regid=65534 --clear-groups";
  const std::string built = FileText(doc);
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  fs::last_write_time(doc, longAgo);

  EXPECT_EQ(ReadAndLeave("DOC", 2, before), 0);
  EXPECT_EQ(FileText(doc), built);
  EXPECT_EQ(fs::last_write_time(doc), longAgo);
  const std::string state = stateHome + "/docview/" + StateFileName(FullPath(doc));
  EXPECT_EQ(TrailerOf(FileText(state)).savedTopLine, 3);
  struct stat st {};
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t(kTrailerSize));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, c.otherUser ? kOtherUser : geteuid());
  for (std::string made = stateHome + "/docview"; made.size() > home.size();
       made = fs::path(made).parent_path()) {
    ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }

  TmuxSession again(Start("DOC", before, "/PAGE:"), 80, 25);
  EXPECT_TRUE(again.WaitFor(Shows("line 3"))) << again.Screen().Dump();
  again.SendKeys("Escape");
  EXPECT_EQ(Ended(again), 0);
  EXPECT_EQ(FileText(doc), built);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadOnlyDocument,
                         testing::Values(ReadOnly{"NoWriteBits", false, false},
                                         ReadOnly{"NoWriteBitsDefaultStateDirectory", false, true},
                                         ReadOnly{"RootsDocumentReadByAnotherUser", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a document and leaving it writes nothing: the file keeps its bytes
// and its time, and no bookmark or state file appears.
struct Unchanged {
  const char* name;
  const char* options;
  mode_t mode;
};

class UnchangedRun : public Sharing, public testing::WithParamInterface<Unchanged> {};

TEST_P(UnchangedRun, LeavesEverythingAsItWas) {
  const Unchanged& c = GetParam();
  const std::string doc = Build("DOC", "line", c.options);
  ASSERT_EQ(chmod(doc.c_str(), c.mode), 0);
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  fs::last_write_time(doc, longAgo);
  const std::string built = FileText(doc);
  const std::vector<std::string> names = FileNames(dir_);

  TmuxSession t(Start("DOC", "env XDG_STATE_HOME=" + ShellQuote(dir_ + "/state")), 80, 25);
  ASSERT_TRUE(t.WaitFor(Shows("line 1"))) << t.Screen().Dump();
  t.SendKeys("Escape");
  EXPECT_EQ(Ended(t), 0);
  EXPECT_EQ(FileText(doc), built);
  EXPECT_EQ(fs::last_write_time(doc), longAgo);
  EXPECT_EQ(FileNames(dir_), names);
}

INSTANTIATE_TEST_SUITE_P(Documents, UnchangedRun,
                         testing::Values(Unchanged{"Writable", "", 0755},
                                         Unchanged{"WithBookmarkFile", "--bookmark-file", 0755},
                                         Unchanged{"ReadOnly", "", 0555}),
                         [](const auto& info) { return std::string(info.param.name); });

// A document that does not open rings the bell with its line, where the
// line goes to a terminal; into a file only the line goes.
// A document with a bookmark file, started by another user in its own
// directory, which that user may not write in (documentation read where it
// is installed): the bookmark file there is the author's, not the reader's,
// and is not read; what the reader saves goes to the state directory, not
// nowhere, and comes back from there.
TEST_F(Sharing, AnotherUsersBookmarkFileGivesWayToTheStateDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to run as another user";
  const std::string doc = Build("DOC", "line", "--bookmark-file");
  const std::string preset = WithSavedLine(FileText(doc), 5);
  PutText(dir_ + "/DOCUSR", preset.substr(preset.size() - kTrailerSize));  // the author's
  const std::string home = dir_ + "/home";
  fs::create_directory(home);
  ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
  const std::string before = "env -u XDG_STATE_HOME HOME=" + ShellQuote(home) +
                             " setpriv --reuid=65534 --regid=65534 --clear-groups";
  const std::string built = FileText(doc), presetFile = FileText(dir_ + "/DOCUSR");
  {
    TmuxSession t(Start("DOC", before, "/PAGE:"), 80, 25);
    ASSERT_TRUE(t.WaitFor(Shows("line 1"))) << t.Screen().Dump();
    t.SendKeys("Down Down");
    ASSERT_TRUE(t.WaitFor(Shows("line 3"))) << t.Screen().Dump();
    t.SendKeys("Escape");
    EXPECT_EQ(Ended(t), 0);
  }
  EXPECT_EQ(FileText(doc), built);
  EXPECT_EQ(FileText(dir_ + "/DOCUSR"), presetFile);
  const std::string state = home + "/.local/state/docview/" + StateFileName(FullPath(doc));
  EXPECT_EQ(TrailerOf(FileText(state)).savedTopLine, 3);
  TmuxSession again(Start("DOC", before, "/PAGE:"), 80, 25);
  EXPECT_TRUE(again.WaitFor(Shows("line 3"))) << again.Screen().Dump();
  again.SendKeys("Escape");
  EXPECT_EQ(Ended(again), 0);
}

// A bookmark file planted beside a document without a password, by another
// user or writable by others (a team's folder): it holds a password, the
// opening menu, a place, a bookmark and a print device. None of it is
// taken; the reader's state goes to the state directory and the planted
// file is left as it was.
struct PlantedBy {
  const char* name;
  bool otherUser;  // given to another user (the superuser plants it as that user would)
  mode_t mode;
};

class PlantedStateFile : public Sharing, public testing::WithParamInterface<PlantedBy> {};

TEST_P(PlantedStateFile, GivesTheReaderNothing) {
  const PlantedBy& c = GetParam();
  if (c.otherUser && geteuid() != 0) GTEST_SKIP() << "needs the superuser to give a file to another user";
  const std::string doc = Build("DOC", "line", "--bookmark-file --print");
  const std::string bait = Build("BAIT", "line", "--bookmark-file --print --password SECRET --menu");
  DocTrailer t = TrailerOf(FileText(bait));
  t.savedTopLine = 5;
  t.bookmarkCount = 1;
  t.bookmarks[0].line = 40;
  SetFieldText(t.bookmarks[0].name, "planted");
  SetFieldText(t.printDevice, dir_ + "/victim");
  std::string planted(kTrailerSize, '\0');
  EncodeTrailer(t, reinterpret_cast<uint8_t*>(planted.data()));
  const std::string usr = dir_ + "/DOCUSR";
  PutText(usr, planted);
  ASSERT_EQ(chmod(usr.c_str(), c.mode), 0);
  if (c.otherUser) {
    ASSERT_EQ(chown(usr.c_str(), kOtherUser, kOtherUser), 0);
  }
  const std::string state = dir_ + "/state";
  const std::string before = "env XDG_STATE_HOME=" + ShellQuote(state);
  {
    TmuxSession v(Start("DOC", before, "/PAGE:"), 80, 25);
    // Straight into the text: no password asked, no menu, not the planted place.
    ASSERT_TRUE(v.WaitFor(Shows("line 1"))) << v.Screen().Dump();
    v.SendKeys("Down Down");
    ASSERT_TRUE(v.WaitFor(Shows("line 3"))) << v.Screen().Dump();
    v.SendKeys("Escape");
    EXPECT_EQ(Ended(v), 0);
  }
  EXPECT_EQ(FileText(usr), planted);
  EXPECT_FALSE(fs::exists(dir_ + "/victim"));
  const DocTrailer saved = TrailerOf(FileText(state + "/docview/" + StateFileName(FullPath(doc))));
  EXPECT_EQ(saved.savedTopLine, 3);
  EXPECT_EQ(saved.bookmarkCount, 0);
  EXPECT_EQ(FieldText(saved.password), "");
  EXPECT_EQ(FieldText(saved.printDevice), FieldText(TrailerOf(FileText(doc)).printDevice));
}

INSTANTIATE_TEST_SUITE_P(Planters, PlantedStateFile,
                         testing::Values(PlantedBy{"AnotherUser", true, 0644},
                                         PlantedBy{"AnotherUserWritableByAll", true, 0666},
                                         PlantedBy{"WritableByTheGroup", false, 0664}),
                         [](const auto& info) { return std::string(info.param.name); });

// A document made read-only while it is open (chmod a-w, or its file
// system turned read-only): what the reader did is kept in the state
// directory, read from there at the next start, and the document is left
// as it was.
enum class MadeReadOnly { NoWriteBits, FileSystem };
void PrintTo(MadeReadOnly m, std::ostream* os) {
  *os << (m == MadeReadOnly::FileSystem ? "FileSystem" : "NoWriteBits");
}

class ReadOnlyWhileOpen : public Sharing, public testing::WithParamInterface<MadeReadOnly> {};

TEST_P(ReadOnlyWhileOpen, KeepsTheReadersState) {
  const bool fileSystem = GetParam() == MadeReadOnly::FileSystem;
  // The document in a directory of its own, which a mount namespace of the
  // viewer's turns read-only.
  const std::string docs = dir_ + "/docs";
  fs::create_directory(docs);
  fs::rename(Build("DOC", "line"), docs + "/DOC");
  const std::string doc = docs + "/DOC";
  if (fileSystem && (geteuid() != 0 || Shell("unshare -m true 2>/dev/null") != 0))
    GTEST_SKIP() << "needs the superuser and mount namespaces (unshare -m) to turn a file system read-only";
  const std::string built = FileText(doc);
  const std::string state = "XDG_STATE_HOME=" + ShellQuote(dir_ + "/state");
  // The viewer in docs, on a mount of its own there when the file system is
  // to change (`readOnly`: read-only from the start).
  auto start = [&](bool readOnly, const std::string& args) {
    const std::string d = ShellQuote(docs);
    if (!fileSystem) return "cd " + d + " && exec env " + state + " ./DOC " + args;
    const std::string inside = "mount --bind " + d + " " + d +
                               (readOnly ? " && mount -o remount,ro,bind " + d + " " + d : "") + " && cd " +
                               d + " && exec env " + state + " ./DOC " + args;
    return "exec unshare -m sh -c " + ShellQuote(inside);
  };
  {
    TmuxSession t(start(false, ""), 80, 25);
    ASSERT_TRUE(t.WaitFor(Shows("line 1"))) << t.Screen().Dump();
    t.SendKeys("Down Down F5");
    t.SendLiteral("mine");
    t.SendKeys("Enter");
    ASSERT_TRUE(t.WaitFor([](const PaneScreen& s) { return s.Trimmed(14) == "line 15"; }))
        << t.Screen().Dump();
    if (fileSystem) {
      ASSERT_EQ(Shell("nsenter -t " + std::to_string(t.PanePid()) + " -m mount -o remount,ro,bind " +
                      ShellQuote(docs) + " " + ShellQuote(docs)),
                0);
    } else {
      ASSERT_EQ(Shell("chmod a-w " + ShellQuote(doc)), 0);
    }
    t.SendKeys("Escape");
    EXPECT_EQ(Ended(t), 0);
  }
  EXPECT_EQ(FileText(doc), built);
  const DocTrailer saved = TrailerOf(FileText(dir_ + "/state/docview/" + StateFileName(FullPath(doc))));
  EXPECT_EQ(saved.savedTopLine, 3);
  EXPECT_EQ(saved.bookmarkCount, 1);
  EXPECT_EQ(FieldText(saved.bookmarks[0].name), "mine");
  TmuxSession again(start(true, "/PAGE:"), 80, 25);
  EXPECT_TRUE(again.WaitFor(Shows("line 3"))) << again.Screen().Dump();
  again.SendKeys("Escape");
  EXPECT_EQ(Ended(again), 0);
}

INSTANTIATE_TEST_SUITE_P(Sharing, ReadOnlyWhileOpen,
                         testing::Values(MadeReadOnly::NoWriteBits, MadeReadOnly::FileSystem),
                         [](const auto& info) {
                           return std::string(info.param == MadeReadOnly::FileSystem ? "FileSystem"
                                                                                     : "NoWriteBits");
                         });

TEST_F(Sharing, UnableToOpenRingsTheBellOnATerminal) {
  const std::string broken = dir_ + "/BROKEN";  // the viewer without a document
  fs::copy_file(kDocview, broken);
  EXPECT_EQ(Shell("script -qec " + ShellQuote(ShellQuote(broken)) + " /dev/null > " +
                  ShellQuote(dir_ + "/tty") + " 2>&1 </dev/null"),
            1);
  const std::string onTerminal = FileText(dir_ + "/tty");
  EXPECT_NE(onTerminal.find('\a'), std::string::npos) << onTerminal;
  EXPECT_NE(onTerminal.find("Unable to open document."), std::string::npos) << onTerminal;
  EXPECT_EQ(Shell(ShellQuote(broken) + " 2> " + ShellQuote(dir_ + "/err")), 1);
  EXPECT_EQ(FileText(dir_ + "/err"), "Unable to open document.\r\n");
}

}  // namespace
}  // namespace docview
