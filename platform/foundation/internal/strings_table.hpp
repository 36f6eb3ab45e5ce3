#pragma once
// The reader of compiled strings tables (<language>.lproj/<table>.strings), shared by the
// localized-string lookup and its fuzz target.

#include <optional>
#include <string>
#include <string_view>

#include "platform/export.hpp"
#include "platform/foundation/bundle_dictionary.hpp"

namespace platform::internal {

// A strings table: a property-list dictionary (XML or binary) of key to text. Immutable; used by
// one thread at a time (see PlistValue).
class PLATFORM_EXPORT StringsTable {
 public:
  // The table encoded in `bytes`, or nothing when they are not a property-list dictionary.
  static std::optional<StringsTable> fromData(std::string_view bytes);
  // The table in the file at `path`; a missing, unreadable or malformed file reads as nothing.
  static std::optional<StringsTable> fromFile(const std::string& path);

  // The text stored under `key`; nothing when absent or not a string, as the platform ignores
  // such entries.
  std::optional<std::string> text(std::string_view key) const;

 private:
  explicit StringsTable(PlistValue dictionary) : dictionary_(std::move(dictionary)) {}

  PlistValue dictionary_;
};

}  // namespace platform::internal
