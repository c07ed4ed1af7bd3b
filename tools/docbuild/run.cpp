// The program's main line: read the files, build or inspect, and write the
// output file.
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <streambuf>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"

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
  if (program.size() < 18 || program.substr(0, 4) != "\x7F" "ELF") return false;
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
  const ReadText read = [&](char* buffer, size_t size, std::string& readError) -> size_t {
    if (input.fd >= 0) return ReadPiece(input.fd, a.input, buffer, size, readError);
    in.read(buffer, std::streamsize(size));
    return size_t(in.gcount());
  };
  if (!a.indexPath.empty()) {
    std::string text;
    if (error = ReadInputFile(a.indexPath, "the index file", text, inputs); !error.empty()) return Fail(err, error);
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
  std::string viewer = a.viewer.empty() ? selfDir + "/docview" : a.viewer;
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
    case Command::Build:
      break;
  }
  return Build(a, selfDir, in, err);
}

}  // namespace docview
