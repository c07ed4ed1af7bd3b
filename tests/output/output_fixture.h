// What the printing and paste tests share: a fresh current directory per
// test (output names are short relative ones, as a user types them), file
// contents, a stand-in spooler alone on PATH, and the print dialog's answers as
// keys.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/output.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "viewer/viewer_fixture.h"

namespace docview {

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Each test runs in a directory of its own, removed with the test program's
// directory.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = TestDirectory() + "/run" + std::to_string(++runs_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  // A stand-in spooler `command` in bin/, alone on PATH: it notes its
  // arguments (one a line) in NAME.args, its input in NAME.input and its
  // runs in NAME.runs; the first `failures` runs fail (exit status 1),
  // writing `complaint` to their standard error.
  void InstallSpooler(const std::string& command, int failures = 0, const std::string& complaint = "") {
    std::filesystem::create_directories(dir_ + "/bin");
    const std::string script = dir_ + "/bin/" + command;
    const std::string base = dir_ + "/" + command;
    PutText(base + ".complaint", complaint);
    PutText(script,
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                base +
                ".args'\n"
                "/bin/cat > '" +
                base +
                ".input'\n"
                "n=$(/bin/cat '" +
                base +
                ".runs' 2>/dev/null || echo 0)\n"
                "echo $((n + 1)) > '" +
                base +
                ".runs'\n"
                "[ \"$n\" -ge " +
                std::to_string(failures) +
                " ] && exit 0\n"
                "/bin/cat '" +
                base +
                ".complaint' >&2\n"
                "exit 1\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // PATH with only the stand-ins: whatever spooler the machine has (lp,
  // lpr) is never found. They call what they need by its path.
  std::string StandInPath() const { return dir_ + "/bin"; }

  std::string dir_;

 private:
  std::filesystem::path previous_;
  static inline int runs_ = 0;
};

// The screen as it was at the program's last wait for a key: a dialog puts
// back what it covered before it returns.
struct ScreenAtWait {
  std::vector<uint16_t> cells;
  void Take(const TestPc& pc) {
    cells.assign(size_t(pc.Rows()) * 80, 0);
    for (int r = 1; r <= pc.Rows(); ++r)
      for (int c = 1; c <= 80; ++c)
        cells[size_t((r - 1) * 80 + c - 1)] = uint16_t(pc.Char(r, c) | pc.Attr(r, c) << 8);
  }
  uint16_t Cell(int r, int c) const {
    const size_t i = size_t((r - 1) * 80 + c - 1);
    return r >= 1 && c >= 1 && c <= 80 && i < cells.size() ? cells[i] : 0;
  }
  uint8_t Char(int r, int c) const { return uint8_t(Cell(r, c)); }
  uint8_t Attr(int r, int c) const { return uint8_t(Cell(r, c) >> 8); }
  std::string Text(int r, int c, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char(Char(r, c + i)));
    return s;
  }
};

// The test machine pressing keys while a job prints: each at the first look
// for input the program makes while the status line says it prints that
// page. Notes every progress message seen there.
class PrintPc : public ViewerPc {
 public:
  struct Press {
    int page;
    int16_t key;
  };
  std::vector<Press> presses;
  std::vector<std::string> progress;
  std::function<void()> onPresent;  // each time the program shows the screen

  void Present() override {
    if (onPresent) onPresent();
    ViewerPc::Present();
  }

  void PollInput() override {
    const std::string status = RowTrimmed(View().windowBottomRow);
    const std::string prefix = " Printing page ";
    if (status.rfind(prefix, 0) == 0) {
      if (progress.empty() || progress.back() != status) progress.push_back(status);
      if (!presses.empty() && std::stoi(status.substr(prefix.size())) == presses.front().page) {
        PressKey(KeyEventFor(presses.front().key));
        presses.erase(presses.begin());
      }
    }
    ViewerPc::PollInput();
  }
};

// The print dialog's six answers; an empty optional keeps the starting text.
struct PrintAnswers {
  std::optional<std::string> device = {}, charSet = {}, margin = {}, firstPage = {}, lastPage = {},
                             parity = {};
  KeyCode start = key::Enter;  // the key at the start question
};

// Field widths of the dialog, in the order the fields are edited.
constexpr int kPrintFieldWidths[] = {18, 1, 2, 6, 6, 1};

// An answer typed over a field: Del empties it, then the text and Enter.
inline void ScriptField(TestPc& pc, const std::optional<std::string>& answer, int width,
                        KeyCode closing = key::Enter) {
  if (answer) {
    for (int i = 0; i < width; ++i) pc.Keys({key::Del});
    pc.Type(*answer);
  }
  pc.Keys({closing});
}

inline void ScriptPrintDialog(TestPc& pc, const PrintAnswers& a) {
  const std::optional<std::string>* fields[] = {&a.device,    &a.charSet,  &a.margin,
                                                &a.firstPage, &a.lastPage, &a.parity};
  for (int f = 0; f < 6; ++f) ScriptField(pc, *fields[f], kPrintFieldWidths[f]);
  pc.Keys({a.start});
}

}  // namespace docview
