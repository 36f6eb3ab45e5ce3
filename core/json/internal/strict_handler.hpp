#pragma once
// The parser's event handler behind desktop_core::json::read: it hands each event on to the
// document and refuses, as the event arrives, nesting past the bound, a name given twice in one
// object (under Duplicates::Refuse) and a string or name that decodes to no UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <rapidjson/rapidjson.h>

#include "core/json/rules.hpp"
#include "platform/utf8.hpp"

namespace desktop_core::json::internal {

inline constexpr std::string_view kLoneSurrogate = "a \\u escape names a lone surrogate";

struct Refusal {
  Problem problem;
  std::string detail;
};

template <class Document>
class StrictHandler {
 public:
  using Ch = char;
  using SizeType = rapidjson::SizeType;

  StrictHandler(Document& document, const Rules& rules)
      : document_(document),
        duplicates_(rules.duplicates),
        max_depth_(rules.max_depth),
        texts_(rules.texts) {}

  const std::optional<Refusal>& refusal() const { return refusal_; }

  bool Null() { return value() && document_.Null(); }
  bool Bool(bool b) { return value() && document_.Bool(b); }
  bool Int(int i) { return value() && document_.Int(i); }
  bool Uint(unsigned i) { return value() && document_.Uint(i); }
  bool Int64(std::int64_t i) { return value() && document_.Int64(i); }
  bool Uint64(std::uint64_t i) { return value() && document_.Uint64(i); }
  bool Double(double d) { return value() && document_.Double(d); }
  bool RawNumber(const Ch* s, SizeType n, bool copy) {
    return value() && document_.RawNumber(s, n, copy);
  }
  bool String(const Ch* s, SizeType n, bool copy) {
    return value() && is_text({s, n}) && document_.String(s, n, copy);
  }
  bool Key(const Ch* s, SizeType n, bool copy) {
    const std::string_view name(s, n);
    if (!is_text(name)) {
      return false;
    }
    Level& level = levels_[depth_ - 1];
    if (duplicates_ == Duplicates::Refuse) {
      level.key.assign(name);
      if (!level.names.insert(level.key).second) {
        return refuse(Problem::DuplicateMember, "duplicate member `" + path() + "`");
      }
    }
    return document_.Key(s, n, copy);
  }
  bool StartObject() { return value() && open(true) && document_.StartObject(); }
  bool EndObject(SizeType members) {
    close();
    return document_.EndObject(members);
  }
  bool StartArray() { return value() && open(false) && document_.StartArray(); }
  bool EndArray(SizeType elements) {
    close();
    return document_.EndArray(elements);
  }

 private:
  // One open array or object. Levels are kept when closed, so that their sets' memory serves
  // the next object at that depth.
  struct Level {
    bool object = false;
    std::size_t elements = 0;  // values started so far, in an array
    std::string key;           // the current member's name, in an object (Refuse only)
    std::unordered_set<std::string> names;
  };

  // Every value starts here: an array counts its elements, for paths.
  bool value() {
    if (depth_ > 0 && !levels_[depth_ - 1].object) {
      ++levels_[depth_ - 1].elements;
    }
    return true;
  }

  bool open(bool object) {
    if (depth_ == max_depth_) {
      return refuse(Problem::TooDeep, "nesting deeper than " + std::to_string(max_depth_) +
                                          (max_depth_ == 1 ? " level" : " levels"));
    }
    if (levels_.size() == depth_) {
      levels_.emplace_back();
    }
    Level& level = levels_[depth_++];
    level.object = object;
    level.elements = 0;
    level.names.clear();
    return true;
  }

  void close() { --depth_; }

  bool is_text(std::string_view text) {
    // The parser checks the raw bytes; an escaped lone low surrogate decodes to the three bytes
    // of a surrogate, which it lets through.
    return texts_ == Texts::Unchecked || platform::is_valid_utf8(text) ||
           refuse(Problem::LoneSurrogate, std::string(kLoneSurrogate));
  }

  bool refuse(Problem problem, std::string detail) {
    refusal_ = Refusal{problem, std::move(detail)};
    return false;
  }

  // The open members and elements, from the root: "excludeCredentials[0].transports".
  std::string path() const {
    std::string out;
    for (std::size_t i = 0; i < depth_; ++i) {
      const Level& level = levels_[i];
      if (level.object) {
        out += out.empty() ? "" : ".";
        out += level.key;
      } else {
        out += "[" + std::to_string(level.elements - 1) + "]";
      }
    }
    return out;
  }

  Document& document_;
  const Duplicates duplicates_;
  const unsigned max_depth_;
  const Texts texts_;
  std::vector<Level> levels_;  // levels_[0 .. depth_) are open
  std::size_t depth_ = 0;
  std::optional<Refusal> refusal_;
};

}  // namespace desktop_core::json::internal
