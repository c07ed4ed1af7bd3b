// An environment variable set (or removed) for one scope, put back after;
// the character set of the process's locale (LC_CTYPE) likewise.
//
//   ScopedVariable state("XDG_STATE_HOME", TestDirectory() + "/state");
//   ScopedVariable none("HOME", std::nullopt);
//   ScopedCharset utf8("C.UTF-8");
#pragma once

#include <stdlib.h>

#include <clocale>
#include <optional>
#include <string>

namespace docview {

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// What the terminal's start-up does with the reader's locale: LC_CTYPE set.
class ScopedCharset {
 public:
  explicit ScopedCharset(const char* locale) : old_(std::setlocale(LC_CTYPE, nullptr)) {
    taken_ = std::setlocale(LC_CTYPE, locale) != nullptr;
  }
  ~ScopedCharset() { std::setlocale(LC_CTYPE, old_.c_str()); }
  ScopedCharset(const ScopedCharset&) = delete;
  ScopedCharset& operator=(const ScopedCharset&) = delete;
  bool Taken() const { return taken_; }

 private:
  std::string old_;
  bool taken_ = false;
};

}  // namespace docview
