// An environment variable set (or removed) for one scope, put back after.
//
//   ScopedVariable state("XDG_STATE_HOME", TestDirectory() + "/state");
//   ScopedVariable none("HOME", std::nullopt);
#pragma once

#include <stdlib.h>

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

}  // namespace docview
