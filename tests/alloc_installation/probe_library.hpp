#pragma once
// Loads a library of the core's kind the way the front end does (dlopen, local symbols) and finds
// its functions. The library stays loaded for the life of the process. A library the program
// already links is found, not loaded again.

#include <stdexcept>
#include <string>

#include <dlfcn.h>

namespace alloc_installation {

class ProbeLibrary {
 public:
  explicit ProbeLibrary(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      throw std::runtime_error("cannot load " + path + ": " + dlerror());
    }
  }

  template <class Function>
  Function* find(const char* name) const {
    return reinterpret_cast<Function*>(address(name));
  }

  // Where the library's symbol `name` is. Throws when it has none.
  void* address(const char* name) const {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
      throw std::runtime_error(std::string("missing symbol ") + name);
    }
    return symbol;
  }

 private:
  void* handle_;
};

}  // namespace alloc_installation
