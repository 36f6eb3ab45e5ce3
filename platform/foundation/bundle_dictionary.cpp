/*
 * Turns property-list bytes into PlistValue handles over a libplist tree. A file goes through
 * read_small_file and then read_plist_dictionary, which checks size and shape before libplist
 * parses, and hands the root to a shared Tree. A value taken out of another copies the shared
 * pointer and adds a raw node pointer, so a child keeps the whole tree alive. Faults travel up as
 * phrases until dictionary_with_contents_of_file logs them.
 */
#include "platform/foundation/bundle_dictionary.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <plist/plist.h>

#include "platform/foundation/internal/plist_guard.hpp"
#include "platform/os_log/os_log.hpp"

namespace platform {

// Owns the root of a libplist tree; nodes are raw pointers into it.
struct PlistValue::Tree {
  explicit Tree(plist_t node) : root(node) {}
  // A copied Tree would free the same root twice, so it is shared through a shared_ptr instead.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() { plist_free(root); }
  plist_t root;
};

namespace {

// Bundle information is small; a cap keeps a hostile file from exhausting memory and keeps the
// length within libplist's 32-bit sizes.
constexpr std::size_t kMaxFileSize = 16u << 20;

constexpr std::string_view kNotADictionary = "not a property list whose top level is a dictionary";

os_log_t foundation_log() {
  static const os_log_t log = os_log_create("com.quorvalin.platform", "foundation");
  return log;
}

// The file's bytes, or nothing with `problem` set; a missing file leaves `problem` empty.
std::optional<std::string> read_small_file(const std::string& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code error;
    // A file that is plainly absent leaves problem empty, which the caller takes as the silent
    // case. When exists itself fails, for example in a folder that may not be searched, error is
    // set and the file counts as unreadable, not as missing.
    if (std::filesystem::exists(path, error) || error) {
      problem = "cannot be opened";
    }
    return std::nullopt;
  }
  std::string bytes;
  char chunk[4096];
  // The last read usually comes up short and fails, yet gcount still tells how many bytes arrived:
  // 5000 bytes come as 4096 and then 904. Without the gcount test that tail would be lost.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Tested after each chunk, so the text exceeds the limit by at most one chunk before reading
    // stops, even if the source never ends.
    if (bytes.size() > kMaxFileSize) {
      problem = "larger than 16 MiB";
      return std::nullopt;
    }
  }
  if (in.bad()) {
    problem = "cannot be read";  // e.g. the path names a directory
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// The new tree's root can't be named while the delegated constructor is being called, so node_
// starts out null and is set in the body.
PlistValue::PlistValue() : PlistValue(std::make_shared<const Tree>(plist_new_dict()), nullptr) {
  node_ = tree_->root;
}

PlistValue::PlistValue(std::shared_ptr<const Tree> tree, void* node)
    : tree_(std::move(tree)), node_(node) {}

PlistValue::Kind PlistValue::kind() const {
  switch (plist_get_node_type(node_)) {
    case PLIST_BOOLEAN:
      return Kind::Boolean;
    case PLIST_UINT:
      return Kind::Integer;
    case PLIST_REAL:
      return Kind::Real;
    case PLIST_STRING:
      return Kind::String;
    case PLIST_DATA:
      return Kind::Data;
    case PLIST_DATE:
      return Kind::Date;
    case PLIST_ARRAY:
      return Kind::Array;
    case PLIST_DICT:
      return Kind::Dictionary;
    default:
      return Kind::Other;
  }
}

std::optional<std::string> PlistValue::string() const {
  if (kind() != Kind::String) {
    return std::nullopt;
  }
  std::uint64_t length = 0;
  // The pointer belongs to the tree, so the text is copied out and not freed here.
  const char* text = plist_get_string_ptr(node_, &length);
  return text == nullptr ? std::string() : std::string(text, length);
}

std::optional<bool> PlistValue::boolean() const {
  if (kind() != Kind::Boolean) {
    return std::nullopt;
  }
  std::uint8_t value = 0;
  plist_get_bool_val(node_, &value);
  return value != 0;
}

std::size_t PlistValue::size() const {
  switch (kind()) {
    case Kind::Dictionary:
      return plist_dict_get_size(node_);
    case Kind::Array:
      return plist_array_get_size(node_);
    default:
      return 0;
  }
}

std::optional<PlistValue> PlistValue::get(std::string_view key) const {
  if (kind() != Kind::Dictionary) {
    return std::nullopt;
  }
  // A string_view need not end in a NUL byte, but the C call relies on one to find the end of the
  // key.
  const std::string terminated(key);
  plist_t item = plist_dict_get_item(node_, terminated.c_str());
  if (item == nullptr) {
    return std::nullopt;
  }
  return PlistValue(tree_, item);
}

std::vector<PlistValue> PlistValue::items() const {
  std::vector<PlistValue> result;
  if (kind() != Kind::Array) {
    return result;
  }
  const std::uint32_t count = plist_array_get_size(node_);
  result.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    result.push_back(PlistValue(tree_, plist_array_get_item(node_, i)));
  }
  return result;
}

std::vector<PlistValue> PlistValue::values() const {
  std::vector<PlistValue> result;
  if (kind() != Kind::Dictionary) {
    return result;
  }
  result.reserve(plist_dict_get_size(node_));
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(node_, &iterator);
  for (;;) {
    plist_t value = nullptr;
    // No key is asked for: libplist aborts on handing out one with a NUL byte.
    plist_dict_next_item(node_, iterator, nullptr, &value);
    // A null value marks the end of the dictionary. Since value is reset on each turn, an earlier
    // node can't be taken for a new one.
    if (value == nullptr) {
      break;
    }
    result.push_back(PlistValue(tree_, value));
  }
  // libplist allocates the iterator on the heap and leaves freeing it to the caller.
  std::free(iterator);
  return result;
}

PlistReading read_plist_dictionary(std::string_view bytes) {
  if (bytes.empty()) {
    return {std::nullopt, "empty"};
  }
  // Repeats the limit of read_small_file because bytes can also come straight from a caller,
  // without passing through a file.
  if (bytes.size() > kMaxFileSize) {
    return {std::nullopt, "larger than 16 MiB"};
  }
  // Measured before libplist builds anything: its tree could not be bounded afterwards.
  if (auto refusal = internal::plist_refusal(bytes)) {
    return {std::nullopt, std::move(*refusal)};
  }
  plist_t root = nullptr;
  // plist_from_memory tells binary from XML by the header.
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (root == nullptr) {
    return {std::nullopt, std::string(kNotADictionary)};
  }
  // The tree takes over the root before its type is checked, so a root that is an array or a
  // string is freed on the early return as well.
  auto tree = std::make_shared<const PlistValue::Tree>(root);
  if (plist_get_node_type(root) != PLIST_DICT) {
    return {std::nullopt, std::string(kNotADictionary)};
  }
  return {PlistValue(std::move(tree), root), {}};
}

std::optional<PlistValue> dictionary_with_contents_of_data(std::string_view bytes) {
  return read_plist_dictionary(bytes).dictionary;
}

std::optional<PlistValue> dictionary_with_contents_of_file(const std::string& path) {
  std::string problem;
  if (const auto bytes = read_small_file(path, problem)) {
    auto reading = read_plist_dictionary(*bytes);
    if (reading.dictionary) {
      return std::move(reading.dictionary);
    }
    problem = std::move(reading.problem);
  }
  // An empty problem at this point means that the file does not exist.
  if (!problem.empty()) {
    os_log_with_type(foundation_log(), OsLogType::Error,
                     fmt::format("Ignoring property list \"{}\": {}", path, problem));
  }
  return std::nullopt;
}

}  // namespace platform
