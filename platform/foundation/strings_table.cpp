/*
 * Reads a string table from a property-list dictionary, given as bytes or as a file, and looks up
 * texts by key; input that yields no dictionary gives nullopt.
 */
#include "platform/foundation/internal/strings_table.hpp"

namespace platform::internal {

std::optional<StringsTable> StringsTable::fromData(std::string_view bytes) {
  auto dictionary = dictionary_with_contents_of_data(bytes);
  return dictionary ? std::optional(StringsTable(std::move(*dictionary))) : std::nullopt;
}

std::optional<StringsTable> StringsTable::fromFile(const std::string& path) {
  auto dictionary = dictionary_with_contents_of_file(path);
  return dictionary ? std::optional(StringsTable(std::move(*dictionary))) : std::nullopt;
}

std::optional<std::string> StringsTable::text(std::string_view key) const {
  const auto value = dictionary_.get(key);
  // A missing key and a value that is not a string both give nullopt.
  return value ? value->string() : std::nullopt;
}

}  // namespace platform::internal
