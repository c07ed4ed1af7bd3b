// The files docbuild writes: what it refuses to write over, links it
// writes through, the mode and owner a rebuild keeps, the temporary file
// an interrupted build removes, and --extract writing as it goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "support/doc_fixture.h"
#include "tools/docbuild_run.h"

namespace docview {
namespace {

// Runs docbuild against real files, links, pipes and devices, and checks the exit code, the exact
// error text and what is left on disk. Most tests work in a fresh directory that already holds a
// viewer, and compare its complete listing, so that a forgotten temporary file fails them. Most
// builds go through Docbuild; the signal test calls the output functions itself in a forked child,
// and two tests start the built program because they need a separate process. A finished document
// is recognised by reading back the first line of its page 1.
bool IsDocument(const std::string& path, const std::string& firstLine) {
  PageLines page = ReadDocumentPage(ReadWhole(path), 1);
  return page.ok() && !page.lines.empty() && page.lines[0] == firstLine;
}

TEST(Output, RefusesWhatIsNotANewNameOrARegularFile) {
  const std::string dir = FreshDirectory("out_refused");
  const std::string in = Write("out_refused/in.txt", "the text\n");
  Write("out_refused/index.txt", "1\tStart\n");
  Write("out_refused/NOTES.USR", "settings");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (dir + "/to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), (dir + "/hard.txt").c_str()), 0);
  ASSERT_EQ(symlink("in.txt", (dir + "/soft.txt").c_str()), 0);
  ASSERT_EQ(symlink("NOTES.USR", (dir + "/notes").c_str()), 0);
  fs::create_directories(dir + "/sub");
  const std::string special = ", not a regular file; OUTPUT must be a new name or a regular file\n";
  struct Case {
    std::string output;
    std::vector<std::string> more;
    std::string err;
  };
  const Case cases[] = {
      {"fifo", {}, "fifo: is a FIFO" + special},
      {"sub", {}, "sub: is a directory" + special},
      {"to-fifo", {}, "to-fifo: leads to a FIFO; OUTPUT must be a new name or a regular file\n"},
      {"dangling",
       {},
       "dangling: a symbolic link to nothing (No such file or directory); name the file to write itself\n"},
      {"in.txt", {}, "in.txt: is the input; writing it would destroy it\n"},
      {"hard.txt", {}, "hard.txt: is the input (" + in + "); writing it would destroy it\n"},
      {"soft.txt", {}, "soft.txt: is the input (" + in + "); writing it would destroy it\n"},
      {"viewer", {}, "viewer: is the viewer program; writing it would destroy it\n"},
      {"index.txt",
       {"--index", dir + "/index.txt"},
       "index.txt: is the index file; writing it would destroy it\n"},
      {"GUIDE.USR",
       {"--bookmark-file"},
       "GUIDE.USR: with --bookmark-file a document named GUIDE.USR would be its own bookmark file; choose "
       "another "
       "name\n"},
      {"notes",
       {"--bookmark-file"},
       "notes: with --bookmark-file a document named NOTES.USR would be its own bookmark file; choose "
       "another "
       "name\n"},
  };
  const std::vector<std::string> before = Entries(dir);
  for (const Case& c : cases) {
    std::vector<std::string> args = {in, "-o", dir + "/" + c.output, "--viewer", dir + "/viewer"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    RunOutcome r = Docbuild(args);
    EXPECT_EQ(r.rc, 1) << c.output;
    EXPECT_EQ(r.err, "docbuild: " + dir + "/" + c.err) << c.output;
    EXPECT_EQ(Entries(dir), before) << c.output;  // no temporary file left, nothing made
  }
  struct stat st {};
  ASSERT_EQ(stat((dir + "/fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(ReadWhole(in), "the text\n");
  EXPECT_EQ(ReadWhole(dir + "/NOTES.USR"), "settings");
  EXPECT_EQ(ReadWhole(dir + "/viewer"), kViewer);
}

// As root a device node would be replaced by the document; it is refused
// and stays a device. Tried on a node of the test's own first, so that a
// fault there never reaches the system's /dev/null.
TEST(Output, RefusesADeviceNode) {
  const std::string dir = FreshDirectory("out_device");
  const std::vector<std::string> build = {"-", "--viewer", dir + "/viewer", "-o"};
  auto run = [&](const std::string& output) {
    std::vector<std::string> args = build;
    args.push_back(output);
    return Docbuild(args, "text\n");
  };
  const std::string refused =
      ": is a character device, not a regular file; OUTPUT must be a new name or a regular file\n";
  if (geteuid() == 0) {
    const std::string node = dir + "/null";
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    RunOutcome r = run(node);
    EXPECT_EQ(r.rc, 1);
    ASSERT_EQ(r.err, "docbuild: " + node + refused);
    struct stat st {};
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    ASSERT_TRUE(S_ISCHR(st.st_mode));
  }
  RunOutcome r = run("/dev/null");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "docbuild: /dev/null" + refused);
  struct stat st {};
  ASSERT_EQ(lstat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  const std::vector<std::string> left =
      geteuid() == 0 ? std::vector<std::string>{"null", "viewer"} : std::vector<std::string>{"viewer"};
  EXPECT_EQ(Entries(dir), left);
}

TEST(Output, ASymbolicLinkToARegularFileIsWrittenThrough) {
  const std::string dir = FreshDirectory("out_link");
  Write("out_link/real.doc", "old document");
  ASSERT_EQ(symlink("real.doc", (dir + "/link.doc").c_str()), 0);
  RunOutcome r = Docbuild({"-", "-o", dir + "/link.doc", "--viewer", dir + "/viewer"}, "new text\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  struct stat st {};
  // lstat looks at the link itself. A rename onto the link's path would leave a regular file here
  // and the old document in real.doc; stat would follow the link and not show the difference.
  ASSERT_EQ(lstat((dir + "/link.doc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fs::read_symlink(dir + "/link.doc"), "real.doc");
  EXPECT_TRUE(IsDocument(dir + "/real.doc", "new text"));
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"link.doc", "real.doc", "viewer"}));
}

TEST(Output, ARebuildKeepsTheModeAndOwner) {
  const std::string dir = FreshDirectory("out_mode");
  const std::string out = Write("out_mode/out.doc", "old document");
  ASSERT_EQ(chmod(out.c_str(), 04604), 0);  // never a set-id bit on new content
  const bool root = geteuid() == 0;
  // Giving a file to another user takes root, so for other users the test covers the mode alone.
  if (root) {
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  }
  RunOutcome r = Docbuild({"-", "-o", out, "--viewer", dir + "/viewer"}, "rebuilt\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The mask 07777 includes the set-id bits: 04604 has to come back as 0604, and with 0777 a kept
  // set-user-ID bit would go unseen.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_TRUE(IsDocument(out, "rebuilt"));
}

// Another user's document in a directory one may write: the rename makes
// it one's own, and docbuild says so.
TEST(Output, AnOwnerThatCannotBeKeptIsReported) {
  const std::string docbuild = DOCVIEW_BINARY_DIR "/docbuild";
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0 || !fs::exists(docbuild)) {
    GTEST_SKIP() << "needs root, setpriv and the docbuild program";
  }
  char pattern[] = "/tmp/docbuild_owner_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  chmod(dir.c_str(), 0777);
  std::ofstream(dir + "/viewer", std::ios::binary) << kViewer;
  std::ofstream(dir + "/out.doc") << "root's document";
  chmod((dir + "/viewer").c_str(), 0644);
  chmod((dir + "/out.doc").c_str(), 0644);
  const std::string command = "echo text | setpriv --reuid=65534 --regid=65534 --clear-groups " + docbuild +
                              " - --viewer " + dir + "/viewer -o " + dir + "/out.doc 2>" + dir + "/err.txt";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadWhole(dir + "/err.txt"),
            "docbuild: " + dir +
                "/out.doc: now owned by you, not by user 0 and group 0 (only root can "
                "keep another user's file theirs)\n");
  struct stat st {};
  ASSERT_EQ(stat((dir + "/out.doc").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  fs::remove_all(dir);
}

TEST(Output, InputsAreFilesAndTheViewerAnExecutable) {
  const std::string dir = FreshDirectory("out_inputs");
  fs::create_directories(dir + "/texts");
  Write("out_inputs/in.txt", "text\n");
  Write("out_inputs/dos.exe", kProgram);
  Write("out_inputs/script", "#!/bin/sh\necho not a viewer\n");
  struct Case {
    std::string input, viewer, err;
  };
  // One thing is wrong in each case: the directory comes with a good viewer, the bad viewers with
  // a good input. The DOS program is executable on its own system, yet only ELF is accepted.
  const Case cases[] = {
      {"texts", "viewer", "texts: is a directory, not a file"},
      {"in.txt", "dos.exe", "dos.exe: not an ELF executable (give the docview program with --viewer PATH)"},
      {"in.txt", "script", "script: not an ELF executable (give the docview program with --viewer PATH)"},
  };
  for (const Case& c : cases) {
    RunOutcome r = Docbuild({dir + "/" + c.input, "-o", dir + "/out.doc", "--viewer", dir + "/" + c.viewer});
    EXPECT_EQ(r.rc, 1) << c.err;
    EXPECT_EQ(r.err, "docbuild: " + dir + "/" + c.err + "\n");
    EXPECT_FALSE(fs::exists(dir + "/out.doc"));
  }
}

// A signal that ends the program while the document is being written
// takes the file with it; one the user ignores stays ignored. The file has
// no name while it is written (a temporary name where the file system
// cannot make such a file, which the signal removes).
TEST(Output, AnInterruptedBuildRemovesItsTemporaryFile) {
  const std::string dir = FreshDirectory("out_signal");
  for (bool named : {false, true}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      for (bool ignored : {false, true}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          if (ignored) signal(sig, SIG_IGN);
          OutputFile f;
          if (!CheckOutput(dir + "/doc", {}, f).empty()) _exit(2);
          f.allowUnnamed = !named;
          if (!CreateTemporary(f, 0755).empty() || !WriteOutput(f, "half a document").empty()) _exit(2);
          if (f.unnamed == named || Entries(dir).size() != (named ? 2u : 1u)) _exit(4);
          raise(sig);
          const bool kept = named ? access(f.temp.c_str(), F_OK) == 0 : fcntl(f.fd, F_GETFD) != -1;
          AbandonOutput(f);
          _exit(kept ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string what = std::string(strsignal(sig)) + (named ? ", named" : ", unnamed");
        if (ignored) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " ignored: " << status;
        } else {
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": " << status;
        }
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"viewer"}) << what;
      }
    }
  }
}

// Both ways of writing give the same file, named only once it is whole.
TEST(Output, AWholeFileIsNamedAndRenamedIntoPlace) {
  const std::string dir = FreshDirectory("out_named");
  for (bool named : {false, true}) {
    OutputFile f;
    ASSERT_EQ(CheckOutput(dir + "/doc", {}, f), "");
    f.allowUnnamed = !named;
    ASSERT_EQ(CreateTemporary(f, 0750), "");
    EXPECT_NE(f.unnamed, named);
    ASSERT_EQ(WriteOutput(f, named ? "named" : "unnamed"), "");
    std::vector<std::string> notes;
    ASSERT_EQ(CommitOutput(f, notes), "");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"doc", "viewer"}));
    EXPECT_EQ(ReadWhole(dir + "/doc"), named ? "named" : "unnamed");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/doc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
  }
}

// The size of the file `pid` writes in `dir`, named or not, as its open
// descriptors show it; 0 when it has none there.
uintmax_t SizeWritten(pid_t pid, const std::string& dir) {
  uintmax_t size = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(dir + "/", 0) != 0 || target.find("/viewer") != std::string::npos) continue;
    struct stat st {};
    if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) size = std::max(size, uintmax_t(st.st_size));
  }
  return size;
}

// docbuild running on a text that arrives through a pipe into `dir`.
struct BuildOnAPipe {
  pid_t child = -1;
  int input = -1;
};
BuildOnAPipe StartBuildOnAPipe(const std::string& docbuild, const std::string& dir) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[0], STDIN_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execl(docbuild.c_str(), docbuild.c_str(), "-", "--storage", "plain", "--viewer",
          (dir + "/viewer").c_str(), "-o", (dir + "/doc").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[0]);
  return {child, pipeEnds[1]};
}

// Writes 4 MB of text and waits until 2 MB of the document are written.
uintmax_t FeedUntilHalfWritten(const BuildOnAPipe& b, const std::string& dir) {
  std::string text;
  for (int i = 0; text.size() < 4u << 20; ++i)
    text += "line " + std::to_string(i) + " of a text on its way\n";
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(b.input, text.data() + done, text.size() - done);
    if (n <= 0) return 0;
    done += size_t(n);
  }
  // The pipe stays open: the text has not ended, yet most of it is written.
  uintmax_t written = 0;
  for (int tries = 0; tries < 1000 && written < (2u << 20); ++tries) {
    written = SizeWritten(b.child, dir);
    usleep(10000);
  }
  return written;
}

// A build on a pipe ended by `sig` once half its document is written:
// nothing but the viewer stays in the directory.
void EndTheBuildHalfWritten(int sig, const std::string& name) {
  const std::string docbuild = DOCVIEW_BINARY_DIR "/docbuild";
  if (!fs::exists(docbuild)) GTEST_SKIP() << "needs the docbuild program";
  const std::string dir = FreshDirectory(name);
  const BuildOnAPipe b = StartBuildOnAPipe(docbuild, dir);
  ASSERT_GT(b.child, 0);
  EXPECT_GE(FeedUntilHalfWritten(b, dir), 2u << 20);
  kill(b.child, sig);
  int status = 0;
  ASSERT_EQ(waitpid(b.child, &status, 0), b.child);
  close(b.input);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"viewer"});
}

// Killed outright while it writes, docbuild can remove nothing: the file
// without a name goes with it, and no hidden partial document stays.
TEST(Output, AKilledBuildLeavesNoPartialFile) { EndTheBuildHalfWritten(SIGKILL, "out_killed"); }

// docbuild writes the document while its text still arrives, and a signal
// then takes the partly written file with it.
TEST(Output, TheDocumentIsWrittenAsTheTextArrives) { EndTheBuildHalfWritten(SIGTERM, "out_arriving"); }

// Records the largest piece written at once.
class PieceRecorder : public std::streambuf {
 public:
  std::string text;
  size_t largest = 0;
  int pieces = 0;

 protected:
  // Returning n tells the stream that everything was taken; a smaller count would set its error
  // state.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, size_t(n));
    largest = std::max(largest, size_t(n));
    ++pieces;
    return n;
  }
  // No buffer is set, so each single character put arrives here and counts as a piece of 1, which
  // keeps character-wise output from hiding in the count. An eof carries no character and reports
  // success.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
};

// Pages that share one block: the text is many times the document, and is
// written a page at a time.
TEST(Output, ExtractWritesAPageAtATime) {
  BuildOptions o;
  o.text.linesPerPage = 3;
  o.storage = StorageForm::Compressed;
  std::string text;
  for (int p = 1; p <= 40; ++p) text += "page " + std::to_string(p) + "\nsecond\nthird\n";
  BuildResult r = BuildDocument(o, kProgram, text);
  ASSERT_TRUE(r.ok()) << r.error;
  std::string doc = r.document;
  const DocTrailer t =
      DecodeTrailer(reinterpret_cast<const uint8_t*>(doc.data() + doc.size() - kTrailerSize));
  ASSERT_EQ(t.pageCount, 40);
  const size_t first = size_t(t.pageTablePos - 1) + kPageRecordSize;
  for (int p = 2; p <= t.pageCount; ++p) {
    doc.replace(first + size_t(p - 1) * kPageRecordSize, kPageRecordSize, doc, first, kPageRecordSize);
  }
  PieceRecorder recorder;
  std::ostream out(&recorder);
  EXPECT_EQ(ExtractDocument(doc, false, out), "");
  const std::string page = "page 1\nsecond\nthird\n\f\n";
  std::string all;
  for (int p = 1; p <= 40; ++p) all += page;
  EXPECT_EQ(recorder.text, all);
  EXPECT_EQ(recorder.largest, page.size());
  EXPECT_EQ(recorder.pieces, 40);

  // With -o the text goes through the same checks and temporary file.
  const std::string dir = FreshDirectory("out_extract");
  const std::string path = Write("out_extract/shared.doc", doc);
  RunOutcome same = Docbuild({"--extract", path, "-o", path});
  EXPECT_EQ(same.rc, 1);
  EXPECT_EQ(same.err, "docbuild: " + path + ": is the document read; writing it would destroy it\n");
  RunOutcome written = Docbuild({"--extract", path, "-o", dir + "/shared.txt"});
  ASSERT_EQ(written.rc, 0) << written.err;
  EXPECT_EQ(ReadWhole(dir + "/shared.txt"), all);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"shared.doc", "shared.txt", "viewer"}));
}

}  // namespace
}  // namespace docview
