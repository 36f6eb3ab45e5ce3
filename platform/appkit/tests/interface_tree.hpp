#pragma once
// Helpers that write interface files for the tests: a view is the XML of its dictionary entries.

#include <string>
#include <vector>

#include "testing/bundle_tree.hpp"

namespace platform::testing {

using test_support::string_entry;
using test_support::xml_plist;

// The entries of a view of `class_name` followed by `more` entries.
inline std::string viewEntries(const std::string& class_name, const std::string& more = "") {
  return string_entry("class", class_name) + more;
}

inline std::string viewDict(const std::string& class_name, const std::string& more = "") {
  return "<dict>" + viewEntries(class_name, more) + "</dict>";
}

inline std::string subviewsEntry(const std::vector<std::string>& views) {
  std::string array = "<key>subviews</key><array>";
  for (const auto& view : views) {
    array += view;
  }
  return array + "</array>";
}

// The interface file of a root view whose entries are `root_entries`.
inline std::string interfaceFile(const std::string& root_entries) {
  return xml_plist(root_entries);
}

// The interface the extension's controller uses: a hidden root holding the two outlets.
inline std::string controllerInterface() {
  return interfaceFile(viewEntries(
      "NSView",
      "<key>hidden</key><true/>" +
          subviewsEntry({viewDict("NSImageView", string_entry("outlet", "logoImageView") +
                                                     string_entry("image", "logo")),
                         viewDict("NSTextField", string_entry("outlet", "statusLabel") +
                                                     string_entry("stringValue", "…"))})));
}

}  // namespace platform::testing
