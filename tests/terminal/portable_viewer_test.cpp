// The viewer a document carries: a document made with docbuild's default
// viewer has no program interpreter and no shared libraries (nor loads any
// at run time), no symbols or debug sections, a program part of at most
// 1.5 MB that is the only thing copied into memory at start-up, and it runs
// where nothing but the document itself is installed.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/shell_command.h"
#include "support/tmux_harness.h"
#include "sys/self_exec.h"

namespace docview {
namespace {

namespace fs = std::filesystem;

const std::string kDocview = DOCVIEW_BINARY_DIR "/docview";
const std::string kDocbuild = DOCVIEW_BINARY_DIR "/docbuild";
constexpr uint64_t kMaxViewerBytes = 1'500'000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the ELF headers of a file say about how it is loaded.
struct ElfFacts {
  bool elf = false;
  bool interpreter = false;  // PT_INTERP: needs a dynamic loader
  bool dynamic = false;      // PT_DYNAMIC or a .dynamic section: shared libraries
  bool symbols = false;      // .symtab
  bool debug = false;        // .debug_* sections
};

template <typename T>
bool At(const std::string& file, uint64_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

ElfFacts ReadElf(const std::string& file) {
  ElfFacts f;
  Elf64_Ehdr eh;
  if (!At(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return f;
  f.elf = true;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (!At(file, eh.e_phoff + uint64_t(i) * sizeof ph, ph)) break;
    f.interpreter = f.interpreter || ph.p_type == PT_INTERP;
    f.dynamic = f.dynamic || ph.p_type == PT_DYNAMIC;
  }
  Elf64_Shdr names;
  const bool haveNames =
      eh.e_shstrndx != SHN_UNDEF && At(file, eh.e_shoff + uint64_t(eh.e_shstrndx) * sizeof names, names);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    if (!At(file, eh.e_shoff + uint64_t(i) * sizeof sh, sh)) break;
    f.symbols = f.symbols || sh.sh_type == SHT_SYMTAB;
    f.dynamic = f.dynamic || sh.sh_type == SHT_DYNAMIC || sh.sh_type == SHT_DYNSYM;
    if (haveNames && sh.sh_name < names.sh_size) {
      const char* name = file.c_str() + names.sh_offset + sh.sh_name;
      f.debug = f.debug || std::strncmp(name, ".debug", 6) == 0;
    }
  }
  return f;
}

class PortableViewer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kDocview) || !fs::exists(kDocbuild)) return;
    char pattern[] = "/tmp/docview-portable-XXXXXX";
    dir_ = mkdtemp(pattern);
    chmod(dir_.c_str(), 0755);
    text_ = dir_ + "/notes.txt";
    {
      std::ofstream out(text_, std::ios::binary);
      for (int i = 1; i <= 2000; ++i) out << "Line " << i << " of the notes that travel\n";
    }
    doc_ = dir_ + "/NOTES";
    int status = -1;
    buildOutput_ = ShellOutput(
        ShellQuote(kDocbuild) + " --title Notes " + ShellQuote(text_) + " -o " + ShellQuote(doc_) + " 2>&1",
        &status);
    if (status != 0) doc_.clear();
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (!fs::exists(kDocview) || !fs::exists(kDocbuild)) GTEST_SKIP() << "docview or docbuild missing";
    ASSERT_FALSE(doc_.empty()) << "the document did not build: " << buildOutput_;
  }

  static std::string dir_, text_, doc_, buildOutput_;
};

std::string PortableViewer::dir_, PortableViewer::text_, PortableViewer::doc_, PortableViewer::buildOutput_;

TEST_F(PortableViewer, TheAttachedViewerIsStaticStrippedAndSmall) {
  const std::string document = ReadAll(doc_);
  const std::string viewer = ReadAll(kDocview);
  ASSERT_FALSE(viewer.empty());
  EXPECT_EQ(document.compare(0, viewer.size(), viewer), 0) << "the document starts with docview as it is";
  const ElfFacts f = ReadElf(document);
  ASSERT_TRUE(f.elf);
  EXPECT_FALSE(f.interpreter) << "the viewer asks for a program interpreter";
  EXPECT_FALSE(f.dynamic) << "the viewer links shared libraries";
  EXPECT_FALSE(f.symbols) << "the viewer is not stripped";
  EXPECT_FALSE(f.debug) << "the viewer carries debug sections";
  EXPECT_EQ(ProgramImageLength(doc_), viewer.size());
  EXPECT_LE(viewer.size(), kMaxViewerBytes);
}

// glibc's name-service lookups (users, hosts) load the machine's own
// libraries at run time, whatever glibc they were built for: the viewer
// makes none.
TEST_F(PortableViewer, LoadsNoLibrariesAtRunTime) {
  const std::string viewer = ReadAll(kDocview);
  for (const char* sign : {"/etc/nsswitch.conf", "libnss_"})
    EXPECT_EQ(viewer.find(sign), std::string::npos) << sign;
}

TEST_F(PortableViewer, LddFindsNoLibraries) {
  if (std::system("command -v ldd >/dev/null 2>&1") != 0) GTEST_SKIP() << "ldd missing";
  int status = -1;
  const std::string out = ShellOutput("ldd " + ShellQuote(doc_) + " 2>&1", &status);
  EXPECT_NE(out.find("not a dynamic executable"), std::string::npos) << out;
}

// Only the program image is copied at start-up: the running viewer's
// executable is the user's own copy kept in the runtime directory, else in
// the user's directory in TMPDIR, else the in-memory copy, of the program
// part's size. Two readers at once run the same copy, and the one that
// leaves saves into the document while the other still reads it.
TEST_F(PortableViewer, CopiesOnlyTheProgramImage) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux missing";
  const std::string runtime = dir_ + "/run", tmp = dir_ + "/tmp";
  fs::create_directories(runtime);
  fs::create_directories(tmp);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const struct {
    const char* name;
    std::string env, expected;
    bool shared;
  } kCases[] = {
      {"with a runtime directory", "XDG_RUNTIME_DIR=" + ShellQuote(runtime), runtime + "/docview/viewer-",
       true},
      {"without one", "-u XDG_RUNTIME_DIR TMPDIR=" + ShellQuote(tmp),
       tmp + "/docview-" + std::to_string(geteuid()) + "/docview/viewer-", true},
      {"without a place for the copy", "-u XDG_RUNTIME_DIR TMPDIR=" + ShellQuote(dir_ + "/none"),
       kMemoryCopyName, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string command = "exec env " + c.env + " " + ShellQuote(doc_) + " /NOMENU";
    TmuxSession first(command, 80, 25), second(command, 80, 25);
    std::vector<std::string> running;
    for (TmuxSession* t : {&first, &second}) {
      ASSERT_TRUE(t->WaitFor([](const PaneScreen& s) {
        return s.Contains("ESC-Exit") && s.Contains("Line 23 of the");
      })) << t->Screen().Dump();
      const std::string exe = "/proc/" + std::to_string(t->PanePid()) + "/exe";
      char target[4096] = {};
      ASSERT_GT(readlink(exe.c_str(), target, sizeof target - 1), 0);
      running.push_back(target);
      struct stat st;
      ASSERT_EQ(stat(exe.c_str(), &st), 0);
      EXPECT_EQ(uint64_t(st.st_size), ProgramImageLength(doc_));
      EXPECT_LT(uint64_t(st.st_size), fs::file_size(doc_));
    }
    for (const std::string& r : running) EXPECT_EQ(r.rfind(c.expected, 0), 0u) << r;
    if (c.shared) {
      EXPECT_EQ(running[0], running[1]);
    }
    const auto before = fs::last_write_time(doc_);
    // A place not saved before.
    first.SendKeys(&c == &kCases[0]   ? "PageDown PageDown"
                   : &c == &kCases[1] ? "PageDown PageDown PageDown"
                                      : "PageDown");
    first.SendKeys("Escape");
    EXPECT_TRUE(first.WaitFor([&](const PaneScreen&) { return first.PaneDead(); }));
    EXPECT_NE(fs::last_write_time(doc_), before) << "the place was not saved while another reader ran";
    second.SendKeys("Escape");
    EXPECT_TRUE(second.WaitFor([&](const PaneScreen&) { return second.PaneDead(); }));
  }
}

// In a root directory that holds the document and nothing else (no loader,
// no libraries, no terminfo; /proc only, which the kernel provides), the
// document writes its text to a pipe. Needs root for chroot and mount.
TEST_F(PortableViewer, RunsWhereNothingElseIsInstalled) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (chroot)";
  const std::string root = dir_ + "/root";
  fs::create_directories(root + "/proc");
  fs::copy_file(doc_, root + "/NOTES", fs::copy_options::overwrite_existing);
  chmod((root + "/NOTES").c_str(), 0755);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A mount namespace of its own, so the /proc mounted here goes with it.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) != 0 || chroot(root.c_str()) != 0 ||
        chdir("/") != 0)
      _exit(126);
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    char* const argv[] = {const_cast<char*>("/NOTES"), nullptr};
    char* const envp[] = {nullptr};
    execve("/NOTES", argv, envp);
    _exit(127);
  }
  close(pipeFds[1]);
  const std::string out = ReadToEnd(pipeFds[0]);
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "126: no chroot here; 127: the kernel could not run the document";
  EXPECT_EQ(out.substr(0, 70), "Line 1 of the notes that travel\nLine 2 of the notes that travel\nLine 3");
  EXPECT_NE(out.find("Line 2000 of the notes that travel\n"), std::string::npos);
}

}  // namespace
}  // namespace docview
