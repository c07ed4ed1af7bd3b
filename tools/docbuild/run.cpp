// The program's main line: read the files, build or inspect, and write the
// output file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "sys/self_exec.h"
#include "sys/state_files.h"
#include "sys/whole_io.h"

extern char** environ;

namespace docview {
namespace {

int Fail(std::ostream& err, const std::string& message, int code = 1) {
  err << "docbuild: " << message << "\n";
  return code;
}

void Tell(std::ostream& err, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) err << "docbuild: " << note << "\n";
}

// An output stream into the temporary file, for text written as it is made.
class OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(OutputFile& file) : file_(file) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~OutputBuffer() override { sync(); }
  const std::string& error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    if (!error_.empty()) return -1;
    error_ = WriteOutput(file_, std::string_view(pbase(), size_t(pptr() - pbase())));
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_.empty() ? 0 : -1;
  }

 private:
  OutputFile& file_;
  char buffer_[1 << 16];
  std::string error_;
};

// Writes a whole output file: `produce` writes its bytes and returns an
// error, empty on success.
template <typename Produce>
int WriteOutputFile(OutputFile& file, unsigned newMode, Produce produce, std::ostream& err) {
  std::string error = CreateTemporary(file, newMode);
  if (!error.empty()) return Fail(err, error);
  error = produce(file);
  std::vector<std::string> notes;
  if (error.empty()) {
    error = CommitOutput(file, notes);
  } else {
    AbandonOutput(file);
  }
  Tell(err, notes);
  return error.empty() ? 0 : Fail(err, error);
}

// What went to standard output got there: a full disk is an error, as it
// is for cat.
int Written(std::ostream& out, std::ostream& err) {
  out.flush();
  return out ? 0 : Fail(err, "cannot write the output");
}

int Inspect(const Arguments& a, std::ostream& out, std::ostream& err) {
  std::string file;
  std::vector<InputFile> inputs;
  if (std::string error = ReadInputFile(a.input, "the document read", file, inputs); !error.empty()) {
    return Fail(err, error);
  }
  if (a.command == Command::Dump) {
    TextReport r = DumpDocument(file);
    if (!r.ok()) return Fail(err, a.input + ": " + r.error);
    out << r.text;
    return Written(out, err);
  }
  if (a.output.empty()) {
    std::string error = ExtractDocument(file, a.extractCp437, out);
    return error.empty() ? Written(out, err) : Fail(err, a.input + ": " + error);
  }
  OutputFile output;
  if (std::string error = CheckOutput(a.output, inputs, output); !error.empty()) return Fail(err, error);
  const mode_t mask = umask(0);
  umask(mask);
  return WriteOutputFile(
      output, 0666 & ~unsigned(mask),
      [&](OutputFile& f) {
        OutputBuffer buffer(f);
        std::ostream stream(&buffer);
        std::string error = ExtractDocument(file, a.extractCp437, stream);
        stream.flush();
        if (!buffer.error().empty()) return buffer.error();
        return error.empty() ? error : a.input + ": " + error;
      },
      err);
}

// An ELF program of either word size and byte order: an executable or a
// position-independent one.
bool IsElfExecutable(std::string_view program) {
  if (program.size() < 18 || program.substr(0, 4) !=
                                 "\x7F"
                                 "ELF")
    return false;
  const bool bigEndian = program[5] == 2;
  const unsigned type = bigEndian ? uint8_t(program[16]) << 8 | uint8_t(program[17])
                                  : uint8_t(program[17]) << 8 | uint8_t(program[16]);
  return type == 2 || type == 3;  // ET_EXEC, ET_DYN
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// With a bookmark file the viewer saves its state into STEM.USR beside
// where it runs: a document of that very name would overwrite itself.
std::string CheckBookmarkFileName(const OutputFile& output) {
  for (const std::string& name : {output.path, output.target}) {
    const std::string base = BaseName(name);
    if (BookmarkFileName(base) == base) {
      return output.path + ": with --bookmark-file a document named " + base +
             " would be its own bookmark file; choose another name";
    }
  }
  return "";
}

// An open input file, closed when it goes.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// Up to `size` bytes of the text: from the open file, or from `in`.
ReadText TextReader(const Arguments& a, const OpenFile& input, std::istream& in) {
  return [&a, &input, &in](char* buffer, size_t size, std::string& readError) -> size_t {
    if (input.fd >= 0) return ReadPiece(input.fd, a.input, buffer, size, readError);
    // What the pipe holds, at once: the stream would wait for a whole piece,
    // and the text would be read only as man ends.
    if (&in == &std::cin) return ReadPiece(STDIN_FILENO, "standard input", buffer, size, readError);
    in.read(buffer, std::streamsize(size));
    return size_t(in.gcount());
  };
}

// The viewer docbuild attaches by default: beside it, or where make
// install puts it (PREFIX/lib/docview beside PREFIX/bin).
std::string DefaultViewer(const std::string& selfDir) {
  std::string beside = selfDir + "/docview";
  struct stat st {};
  if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return beside;
  const std::string installed = selfDir + "/../lib/docview/docview";
  return stat(installed.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? installed : beside;
}

int Build(Arguments& a, const std::string& selfDir, std::istream& in, std::ostream& err) {
  std::string program, error;
  std::vector<InputFile> inputs;
  OpenFile input;
  if (a.input == "-") {
    if (&in == &std::cin) {
      if (auto id = IdentityOfDescriptor(STDIN_FILENO)) inputs.push_back({"the input", "<stdin>", *id});
    }
  } else if (error = OpenInputFile(a.input, "the input", input.fd, inputs); !error.empty()) {
    return Fail(err, error);
  }
  // What a look at the input file tells is told before anything is made.
  const int inputFd = input.fd >= 0 ? input.fd : &in == &std::cin ? STDIN_FILENO : -1;
  if (inputFd >= 0 && !(error = CheckInputFile(inputFd, a.build)).empty()) return Fail(err, error);
  // The text is read while the document is written, a piece at a time.
  const ReadText read = TextReader(a, input, in);
  if (!a.indexPath.empty()) {
    std::string text;
    if (error = ReadInputFile(a.indexPath, "the index file", text, inputs); !error.empty())
      return Fail(err, error);
    a.build.indexText = std::move(text);
    a.build.indexName = a.indexPath;
  }
  if (!a.messagesPath.empty()) {
    std::string text;
    if (error = ReadInputFile(a.messagesPath, "the messages file", text, inputs); !error.empty()) {
      return Fail(err, error);
    }
    a.build.messagesText = std::move(text);
    a.build.messagesName = a.messagesPath;
  }
  std::string viewer = a.viewer.empty() ? DefaultViewer(selfDir) : a.viewer;
  struct stat st {};
  if (stat(viewer.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail(err, viewer + ": no viewer program there (give one with --viewer PATH)");
  }
  if (error = ReadInputFile(viewer, "the viewer program", program, inputs); !error.empty()) {
    return Fail(err, error);
  }
  if (!IsElfExecutable(program)) {
    return Fail(err, viewer + ": not an ELF executable (give the docview program with --viewer PATH)");
  }
  OutputFile output;
  if (error = CheckOutput(a.output, inputs, output); !error.empty()) return Fail(err, error);
  if (a.build.useBookmarkFile) {
    if (error = CheckBookmarkFileName(output); !error.empty()) return Fail(err, error);
  }
  // A new document gets the permission bits of the program plus execute.
  // The temporary file is made before the text is read, so a directory
  // that refuses it is told before any fault of the text.
  return WriteOutputFile(
      output, unsigned(st.st_mode) | 0111,
      [&](OutputFile& f) {
        BuildResult r = BuildDocumentPieces(a.build, program, read,
                                            [&f](std::string_view bytes) { return WriteOutput(f, bytes); });
        Tell(err, r.notes);
        return r.error;
      },
      err);
}

// Runs `program` (a descriptor of a viewer program) in place of this one,
// the viewer reading its document from the memory file `document` by its
// descriptor and keeping its state under `identity`; with `ready` (a pipe)
// it waits there for the word that the document is made, and the identity
// comes with it. Returns only on failure, with the error.
std::string RunShownDocument(int program, int document, const std::string& identity, int ready = -1) {
  // The document's descriptor stays open into the viewer, whose file it is.
  if (fcntl(document, F_SETFD, 0) != 0 || (ready >= 0 && fcntl(ready, F_SETFD, 0) != 0))
    return std::string("cannot run the viewer: ") + std::strerror(errno);
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view v = *e;
    if (v.starts_with(std::string(kProgramPathVariable) + "=") ||
        v.starts_with(std::string(kStateIdentityVariable) + "=") ||
        v.starts_with(std::string(kDocumentReadyVariable) + "="))
      continue;
    env.emplace_back(v);
  }
  env.push_back(std::string(kProgramPathVariable) + "=/proc/self/fd/" + std::to_string(document));
  if (!identity.empty()) env.push_back(std::string(kStateIdentityVariable) + "=" + identity);
  if (ready >= 0) env.push_back(std::string(kDocumentReadyVariable) + "=" + std::to_string(ready));
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char name[] = "docview";
  char* argv[] = {name, nullptr};
  syscall(SYS_execveat, program, "", argv, envp.data(), AT_EMPTY_PATH);
  if (errno == ENOSYS) execve(("/proc/self/fd/" + std::to_string(program)).c_str(), argv, envp.data());
  return std::string("cannot run the viewer: ") + std::strerror(errno);
}

// The viewer started before the document is finished, so that its exec,
// the C library's start and its own overlap the reading of the text (man
// writes a long page for some milliseconds). This process becomes the
// viewer, as it would after making the document: man waits for it, and it
// keeps the terminal's process group. The document is made by a process
// apart (a grandchild, so that the viewer has no child it did not start),
// which says on a pipe when it is done: a status byte (0, or the builder's
// exit status after its message) and the identity the state is kept under.
// Returns the error when the viewer did not start; false in `tried` when
// nothing was started (the document is then made here).
template <typename Make>
std::string RunViewerWhileMaking(int program, int document, Make make, std::ostream& err, bool& tried) {
  tried = false;
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return "";
  const pid_t middle = fork();
  if (middle == 0) {
    close(ready[0]);
    const pid_t builder = fork();
    if (builder != 0) _exit(builder < 0 ? 1 : 0);
    std::string identity;
    const int status = make(identity);
    err.flush();
    const std::string word = std::string(1, char(status)) + identity;
    WriteAll(ready[1], word.data(), word.size());
    // The viewer reads to the end of the word: the pipe closes now, not
    // after the exit has let go of this process's memory.
    close(ready[1]);
    _exit(0);
  }
  close(ready[1]);
  int status = 0;
  while (middle > 0 && waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (middle < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    close(ready[0]);
    return "";
  }
  tried = true;
  std::string error = RunShownDocument(program, document, "", ready[0]);
  close(ready[0]);
  return error;
}

// A memory file named so that the viewer knows it for a copy of its own
// (kMemoryCopyName), which the kernel will run; -1 with errno on failure.
int MemoryDocument() {
  constexpr unsigned kMfdExec = 0x0010;  // Linux 6.3: the file is meant to be run
  int fd = memfd_create(kMemoryCopyName + 7, MFD_CLOEXEC | kMfdExec);
  if (fd < 0 && errno == EINVAL) fd = memfd_create(kMemoryCopyName + 7, MFD_CLOEXEC);
  return fd;
}

// The viewer program's file, mapped: read where it is, never copied.
struct MappedFile {
  const char* data = nullptr;
  size_t size = 0;
  ~MappedFile() {
    if (data != nullptr) munmap(const_cast<char*>(data), size);
  }
  std::string_view bytes() const { return {data, size}; }
};

std::string MapFile(int fd, const std::string& path, MappedFile& map) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    return path + ": no viewer program there (give one with --viewer PATH)";
  void* at = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) return path + ": " + std::strerror(errno);
  map.data = static_cast<const char*>(at);
  map.size = size_t(st.st_size);
  return "";
}

// The pager mode: the document is made in a memory file and runs in place
// of docbuild. The viewer program runs from the user's copy of it (the one
// every document runs from), so the memory file needs only the attached
// data after a hole the program's length; without such a copy the program
// is written into the memory file too and runs from there. The state is
// kept under the text's identity: a manual page's name and section, or the
// file's full path; a piped text that is no manual page has none.
int Show(Arguments& a, const std::string& selfDir, std::istream& in, std::ostream& err) {
  std::string error;
  std::vector<InputFile> inputs;
  OpenFile input;
  if (a.input == "-") {
    if (&in == &std::cin && isatty(STDIN_FILENO))
      return Fail(err, "--show -: standard input is a terminal; pipe a text in, or name a FILE", 2);
    // A pipe that holds a whole manual page lets man finish writing at its
    // own pace instead of a few pages at a time behind the reading.
    if (&in == &std::cin) fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  } else if (error = OpenInputFile(a.input, "the input", input.fd, inputs); !error.empty()) {
    return Fail(err, error);
  }
  const std::string viewer = a.viewer.empty() ? DefaultViewer(selfDir) : a.viewer;
  OpenFile program;
  MappedFile map;
  if (error = OpenInputFile(viewer, "the viewer program", program.fd, inputs); !error.empty())
    return Fail(err, error);
  if (error = MapFile(program.fd, viewer, map); !error.empty()) return Fail(err, error);
  if (!IsElfExecutable(map.bytes())) {
    return Fail(err, viewer + ": not an ELF executable (give the docview program with --viewer PATH)");
  }
  OpenFile copy, document;
  copy.fd = OpenUserCopy(program.fd);
  document.fd = MemoryDocument();
  if (document.fd < 0)
    return Fail(err, std::string("cannot make the document in memory: ") + std::strerror(errno));
  const int fd = document.fd;
  const size_t hole = copy.fd >= 0 ? map.size : 0;
  size_t offset = 0;
  const WriteBytes write = [fd, hole, &offset](std::string_view bytes) {
    const size_t skip = offset < hole ? std::min(hole - offset, bytes.size()) : 0;
    bytes.remove_prefix(skip);
    offset += skip;
    while (!bytes.empty()) {
      const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::string("cannot make the document in memory: ") + std::strerror(errno);
      bytes.remove_prefix(size_t(n));
      offset += size_t(n);
    }
    return std::string();
  };
  // The document, and the identity its state is kept under; the exit status.
  const auto make = [&](std::string& identity) {
    BuildResult r = BuildDocumentPieces(a.build, map.bytes(), TextReader(a, input, in), write);
    // Notes (characters replaced, wide lines) are for an author: a reader
    // paging a text is not told of them.
    if (!r.ok()) return Fail(err, r.error);
    identity = !r.manPage.empty() ? "man:" + r.manPage : a.input != "-" ? "file:" + FullPath(a.input) : "";
    return 0;
  };
  // The viewer runs from the user's copy while the document is made; from
  // the memory file (no copy) only once it is whole. Only the program
  // proper, whose text is the process's standard input, becomes the viewer
  // before it knows the document can be made.
  if (copy.fd >= 0 && &in == &std::cin) {
    bool tried = false;
    const std::string error = RunViewerWhileMaking(copy.fd, fd, make, err, tried);
    if (tried) return Fail(err, error);
  }
  std::string identity;
  if (const int status = make(identity); status != 0) return status;
  return Fail(err, RunShownDocument(copy.fd >= 0 ? copy.fd : fd, fd, identity));
}

}  // namespace

int RunDocbuild(const std::vector<std::string>& args, const std::string& selfDir, std::istream& in,
                std::ostream& out, std::ostream& err) {
  Arguments a = ParseArguments(args);
  if (!a.ok()) return Fail(err, a.error, 2);
  switch (a.command) {
    case Command::Help:
      out << HelpText();
      return Written(out, err);
    case Command::Version:
      out << VersionText();
      return Written(out, err);
    case Command::MessagesTemplate:
      out << MessagesTemplate();
      return Written(out, err);
    case Command::Dump:
    case Command::Extract:
      return Inspect(a, out, err);
    case Command::Show:
      return Show(a, selfDir, in, err);
    case Command::Build:
      break;
  }
  return Build(a, selfDir, in, err);
}

}  // namespace docview
