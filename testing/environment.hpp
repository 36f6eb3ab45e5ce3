#pragma once
// An environment variable set (or removed) for the life of one object. Each test runs as a
// process of its own, so a change touches only the current test; the old value comes back at the
// end. Not thread-safe: set it before the threads that read the environment start.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <stdlib.h>

namespace test_support {

class ScopedEnvironment {
 public:
  // Sets `name` to `value`, or removes it given nothing.
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
      saved_ = old;
    }
    set(value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { set(saved_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace test_support
