#pragma once
// A fresh home directory for this process: HOME names a new temporary directory for the life of
// the object. Outside a bundle, the core's endpoint and its fallback directory are made under
// HOME (<home>/Library/Caches/com.quorvalin.desktop/), so each test gets its own.

#include <filesystem>

#include "testing/environment.hpp"
#include "testing/temporary_directory.hpp"

namespace test_support {

class TemporaryHome {
 public:
  TemporaryHome() = default;
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::filesystem::path& path() const { return directory_.path(); }

 private:
  TemporaryDirectory directory_;
  ScopedEnvironment home_{"HOME", directory_.path().native()};
};

}  // namespace test_support
