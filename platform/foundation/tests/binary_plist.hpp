#pragma once
// Binary property lists for the platform's tests, made with libplist, so that each reader is
// tried on the binary form as Xcode ships it beside the XML form.

#include <cstdint>
#include <string>

#include <plist/plist.h>

namespace platform::plist_testing {

// `root` in binary form; takes ownership of `root` and frees it.
inline std::string binary_plist(plist_t root) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  std::string binary(bytes, length);
  plist_to_bin_free(bytes);
  plist_free(root);
  return binary;
}

// The XML property list `xml` in binary form.
inline std::string xml_to_binary_plist(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
  return binary_plist(root);
}

}  // namespace platform::plist_testing
