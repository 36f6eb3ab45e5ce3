#pragma once
// Address ranges of loaded machine code, so that the free watch can tell which library a call to
// the system allocator came from (by the call's return address).

#include <cstdint>
#include <stdexcept>

#include <dlfcn.h>
#include <link.h>

namespace alloc_installation {

struct CodeRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;

  bool contains(std::uintptr_t address) const { return begin <= address && address < end; }
};

// The executable segment of the loaded object that holds `address`. Throws when no loaded
// object's code holds it.
inline CodeRange executable_segment_holding(const void* address) {
  struct Search {
    std::uintptr_t address;
    CodeRange found;
  } search{reinterpret_cast<std::uintptr_t>(address), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) {
            continue;
          }
          const CodeRange segment{info->dlpi_addr + header.p_vaddr,
                                  info->dlpi_addr + header.p_vaddr + header.p_memsz};
          if (segment.contains(s.address)) {
            s.found = segment;
            return 1;
          }
        }
        return 0;
      },
      &search);
  if (search.found.end == 0) {
    throw std::runtime_error("no loaded code holds the address");
  }
  return search.found;
}

// The body of the function that starts at `function`, a dynamic symbol of a loaded library.
inline CodeRange function_body(const void* function) {
  Dl_info info{};
  void* entry = nullptr;
  const bool found = dladdr1(function, &info, &entry, RTLD_DL_SYMENT) != 0;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  if (!found || symbol == nullptr || info.dli_saddr != function) {
    throw std::runtime_error("the address is not the start of a dynamic symbol");
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(function);
  return {begin, begin + symbol->st_size};
}

}  // namespace alloc_installation
