#pragma once
// Values read from property-list files (XML or binary), the format of a bundle's information
// dictionary and of its entitlements.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.hpp"

namespace platform {

struct PlistReading;

// An immutable node of a parsed property list. Copies are cheap and share the parsed tree, which
// lives as long as any node of it. The parser's lookups may update internal indexes, so the nodes
// of one tree are read by one thread at a time; each file read yields a tree of its own.
class PLATFORM_EXPORT PlistValue {
 public:
  enum class Kind { Boolean, Integer, Real, String, Data, Date, Array, Dictionary, Other };

  // An empty dictionary.
  PlistValue();

  Kind kind() const;
  // The text of a String node; nothing for every other kind.
  std::optional<std::string> string() const;
  // The value of a Boolean node; nothing for every other kind.
  std::optional<bool> boolean() const;
  // The value stored under `key` in a Dictionary node; nothing when absent or not a dictionary.
  std::optional<PlistValue> get(std::string_view key) const;
  // The number of entries of a Dictionary or elements of an Array node; 0 for every other kind.
  // (There is no list of keys: libplist aborts on reading a key with an embedded NUL byte, which a
  // binary property list can hold.)
  std::size_t size() const;
  // The elements of an Array node in order; empty for every other kind.
  std::vector<PlistValue> items() const;
  // The values of a Dictionary node in the file's order, without their keys; empty for every
  // other kind.
  std::vector<PlistValue> values() const;

 private:
  struct Tree;
  PlistValue(std::shared_ptr<const Tree> tree, void* node);
  friend PlistReading read_plist_dictionary(std::string_view bytes);

  std::shared_ptr<const Tree> tree_;
  void* node_;  // a node inside *tree_
};

// A dictionary read from property-list bytes, or why there is none.
struct PlistReading {
  std::optional<PlistValue> dictionary;
  // Empty when `dictionary` is set; otherwise the fault as a phrase that can follow a file's name
  // ("not a property list whose top level is a dictionary", "a property list nested deeper than
  // 512 levels").
  std::string problem;
};

// The dictionary encoded in `bytes` (XML or binary property list). Refused: no bytes, more than
// 16 MiB, bytes that are malformed or whose top-level value is not a dictionary, and property
// lists that would expand to more than a million values or nest deeper than 512 levels (see
// internal/plist_guard.hpp). Thread-safe.
PLATFORM_EXPORT PlistReading read_plist_dictionary(std::string_view bytes);

// read_plist_dictionary's dictionary, or nothing.
PLATFORM_EXPORT std::optional<PlistValue> dictionary_with_contents_of_data(std::string_view bytes);

// The dictionary stored in the property-list file at `path`, or nothing. A missing file reads as
// nothing silently; an unreadable one, or one read_plist_dictionary refuses, also logs an error
// naming the path and the fault (subsystem "com.quorvalin.platform", category "foundation").
PLATFORM_EXPORT std::optional<PlistValue> dictionary_with_contents_of_file(const std::string& path);

}  // namespace platform
