// The program's main line: read the files, build or inspect, write the
// output under a temporary name and rename it into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

bool ReadFile(const std::string& path, std::string& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) {
    error = path + ": cannot read";
    return false;
  }
  out = s.str();
  return true;
}

int Fail(std::ostream& err, const std::string& message, int code = 1) {
  err << "docbuild: " << message << "\n";
  return code;
}

int Inspect(const Arguments& a, std::ostream& out, std::ostream& err) {
  std::string file, error;
  if (!ReadFile(a.input, file, error)) return Fail(err, error);
  TextReport r = a.command == Command::Dump ? DumpDocument(file) : ExtractDocument(file, a.extractCp437);
  if (!r.ok()) return Fail(err, a.input + ": " + r.error);
  if (a.command == Command::Extract && !a.output.empty()) {
    std::ofstream f(a.output, std::ios::binary | std::ios::trunc);
    f << r.text;
    f.close();
    if (!f) return Fail(err, a.output + ": cannot write");
    return 0;
  }
  out << r.text;
  return 0;
}

int Build(Arguments& a, const std::string& selfDir, std::istream& in, std::ostream& err) {
  std::string input, program, error;
  if (a.input == "-") {
    input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else if (!ReadFile(a.input, input, error)) {
    return Fail(err, error);
  }
  if (!a.indexPath.empty()) {
    std::string text;
    if (!ReadFile(a.indexPath, text, error)) return Fail(err, error);
    a.build.indexText = std::move(text);
    a.build.indexName = a.indexPath;
  }
  if (!a.messagesPath.empty()) {
    std::string text;
    if (!ReadFile(a.messagesPath, text, error)) return Fail(err, error);
    a.build.messagesText = std::move(text);
    a.build.messagesName = a.messagesPath;
  }
  std::string viewer = a.viewer.empty() ? selfDir + "/docview" : a.viewer;
  struct stat st {};
  if (stat(viewer.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail(err, viewer + ": no viewer program there (give one with --viewer PATH)");
  }
  if (!ReadFile(viewer, program, error)) return Fail(err, error);
  BuildResult r = BuildDocument(a.build, program, input);
  for (const std::string& note : r.notes) err << "docbuild: " << note << "\n";
  if (!r.ok()) return Fail(err, r.error);
  if (!WriteFileAtomically(a.output, r.document, unsigned(st.st_mode), &error)) return Fail(err, error);
  return 0;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, std::string* error) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = path + ": cannot create a file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const std::string& what) {
    *error = path + ": " + what + ": " + std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return false;
  };
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write");
    done += size_t(n);
  }
  // The permission bits of the program plus execute; never set-id bits.
  if (fchmod(fd, mode_t((mode | 0111) & 0777)) != 0) return fail("cannot set the mode");
  if (fsync(fd) != 0) return fail("cannot write");
  if (close(fd) != 0) {
    fd = -1;
    *error = path + ": cannot write: " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot rename into place: " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

int RunDocbuild(const std::vector<std::string>& args, const std::string& selfDir, std::istream& in,
                std::ostream& out, std::ostream& err) {
  Arguments a = ParseArguments(args);
  if (!a.ok()) return Fail(err, a.error, 2);
  switch (a.command) {
    case Command::Help:
      out << HelpText();
      return 0;
    case Command::Version:
      out << VersionText();
      return 0;
    case Command::Dump:
    case Command::Extract:
      return Inspect(a, out, err);
    case Command::Build:
      break;
  }
  return Build(a, selfDir, in, err);
}

}  // namespace docview
