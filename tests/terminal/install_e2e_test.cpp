// make install into a staging directory, as a package build does it: the
// files named, a document built by the installed docbuild (which finds its
// viewer in lib/docview), the manual pages read by man without a warning
// and with their sections as contents, the pager on the PATH; then make
// uninstall takes every file away again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/man_tools.h"
#include "support/shell_command.h"

namespace docview {
namespace {

namespace fs = std::filesystem;

const std::string kSource = DOCVIEW_SOURCE_DIR;
const std::string kBuild = DOCVIEW_BINARY_DIR;

std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) files.push_back(e.path().string().substr(dir.size()));
  std::sort(files.begin(), files.end());
  return files;
}

TEST(MakeInstall, StagedInstallRunsAndUninstallRemovesItAll) {
  if (!fs::exists("/usr/bin/make") || !fs::exists(kBuild + "/docbuild") || !fs::exists("/usr/bin/man"))
    GTEST_SKIP() << "needs make, man and the built programs";
  char pattern[] = "/tmp/docview-install-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, stage = dir + "/stage";
  // The directories a system has before: uninstall leaves them.
  fs::create_directories(stage + "/usr/bin");
  // make and the build's tools are the system's own; man runs on links to its formatters.
  const std::string tools = ManToolsDirectory(dir + "/bin");
  const std::string make = "PATH=/usr/bin:/bin make --no-print-directory -C " + ShellQuote(kSource) +
                           " BUILD=" + ShellQuote(kBuild) + " DESTDIR=" + ShellQuote(stage) + " PREFIX=/usr ";
  int status = -1;
  std::string out = ShellOutput(make + "install 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(FilesUnder(stage), (std::vector<std::string>{
                                   "/usr/bin/docbuild",
                                   "/usr/bin/docpage",
                                   "/usr/lib/docview/docview",
                                   "/usr/share/doc/docview/guide",
                                   "/usr/share/man/man1/docbuild.1",
                                   "/usr/share/man/man1/docpage.1",
                                   "/usr/share/man/man1/docview.1",
                               }));
  EXPECT_EQ(fs::read_symlink(stage + "/usr/bin/docpage"), "docbuild");
  struct stat st {};
  ASSERT_EQ(stat((stage + "/usr/share/doc/docview/guide").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The installed docbuild attaches the installed viewer, and the
  // document runs (piped, it writes its text).
  const std::string bin = stage + "/usr/bin";
  std::ofstream(dir + "/notes.txt") << "first line\nsecond line\n";
  out = ShellOutput("cd " + ShellQuote(dir) + " && PATH=" + ShellQuote(bin) +
                        " docbuild notes.txt -o NOTES 2>&1 && ./NOTES | cat",
                    &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "first line\nsecond line\n");
  // The guide, piped, too.
  out = ShellOutput(
      ShellQuote(stage + "/usr/share/doc/docview/guide") + " </dev/null | head -c 100000 | wc -l", &status);
  EXPECT_GT(std::stoi(out), 100) << out;
  // As the pager, the same text written out when the output is no terminal.
  out = ShellOutput("printf 'a\\nb\\n' | " + ShellQuote(bin + "/docpage") + " | cat", &status);
  EXPECT_EQ(out, "a\nb\n");
  out = ShellOutput(
      ShellQuote(bin + "/docpage") + " " + ShellQuote(dir + "/notes.txt") + " --no-contents | cat", &status);
  EXPECT_EQ(out, "first line\nsecond line\n");

  // The manual pages render without a warning, and make contents lists.
  for (const char* page : {"docbuild", "docview", "docpage"}) {
    const std::string man = "PATH=" + ShellQuote(tools) + " MANPATH=" + ShellQuote(stage + "/usr/share/man") +
                            " MANWIDTH=80 MAN_KEEP_FORMATTING=1 man ";
    out = ShellOutput(man + "--warnings " + page + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(out, "") << page;
    out = ShellOutput(man + page + " 2>/dev/null | " + ShellQuote(bin + "/docbuild") + " - -o " +
                          ShellQuote(dir + "/page.doc") + " 2>/dev/null && " + ShellQuote(bin + "/docbuild") +
                          " --dump " + ShellQuote(dir + "/page.doc"),
                      &status);
    EXPECT_NE(out.find("\"OPTIONS\""), std::string::npos) << page << "\n" << out;
    EXPECT_NE(out.find("\"EXIT STATUS\""), std::string::npos) << page;
    EXPECT_NE(out.find("\"EXAMPLES\""), std::string::npos) << page;
  }

  out = ShellOutput(make + "uninstall 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(FilesUnder(stage), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(stage + "/usr/bin"));
  EXPECT_FALSE(fs::exists(stage + "/usr/lib/docview"));
  EXPECT_FALSE(fs::exists(stage + "/usr/share/doc/docview"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace docview
