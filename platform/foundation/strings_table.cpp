#include "platform/foundation/internal/strings_table.hpp"

namespace platform::internal {
namespace {

std::optional<StringsTable> fromDictionary(const std::optional<PlistValue>& dictionary) {
  if (!dictionary) {
    return std::nullopt;
  }
  return stringsTableFromDictionary(*dictionary);
}

}  // namespace

StringsTable stringsTableFromDictionary(const PlistValue& dictionary) {
  StringsTable table;
  for (auto& key : dictionary.keys()) {
    const auto value = dictionary.get(key);
    if (auto text = value ? value->string() : std::nullopt) {
      table.insert_or_assign(std::move(key), std::move(*text));
    }
  }
  return table;
}

std::optional<StringsTable> stringsTableFromData(std::string_view bytes) {
  return fromDictionary(dictionary_with_contents_of_data(bytes));
}

std::optional<StringsTable> stringsTableFromFile(const std::string& path) {
  return fromDictionary(dictionary_with_contents_of_file(path));
}

}  // namespace platform::internal
