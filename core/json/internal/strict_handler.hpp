#pragma once
// The parser's event handler behind desktop_core::json::read: it hands each event on to the
// document and refuses, as the event arrives, nesting past the bound, a name given twice in one
// object (under Duplicates::Refuse) and a string or name that decodes to no UTF-8 text (under
// Texts::Refuse; under Texts::Report it notes the first such one outside the member left to the
// caller, where the stream then stands, and lets the parse go on).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

// Why `text` is not UTF-8: LoneSurrogate when its first ill-formed sequence is the three bytes of
// a surrogate (what an escape without its partner decodes to), else InvalidEncoding; nothing when
// it is UTF-8.
inline std::optional<Problem> text_problem(std::string_view text) {
  if (platform::is_valid_utf8(text)) {
    return std::nullopt;
  }
  std::size_t at = 0;
  while (true) {
    const std::size_t length = platform::utf8_sequence_length(text, at);
    if (length == 0) {
      break;
    }
    at += length;
  }
  return platform::is_encoded_surrogate(text, at) ? Problem::LoneSurrogate
                                                  : Problem::InvalidEncoding;
}

// `Stream` is the parser's input, asked where it stands when a string is noted.
template <class Document, class Stream>
class StrictHandler {
 public:
  using Ch = char;
  using SizeType = rapidjson::SizeType;

  StrictHandler(Document& document, const Rules& rules, const Stream& stream)
      : document_(document),
        duplicates_(rules.duplicates),
        max_depth_(rules.max_depth),
        texts_(rules.texts),
        unchecked_(rules.unchecked_member),
        stream_(stream) {}

  const std::optional<Refusal>& refusal() const { return refusal_; }
  const std::optional<IllFormedText>& ill_formed() const { return ill_formed_; }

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
    return value() && is_text({s, n}, unchecked_value()) && document_.String(s, n, copy);
  }
  bool Key(const Ch* s, SizeType n, bool copy) {
    const std::string_view name(s, n);
    if (!is_text(name, unchecked_value() && depth_ > unchecked_.size())) {
      return false;
    }
    follow_unchecked_member(name);
    if (duplicates_ == Duplicates::Refuse && !is_new_name(name)) {
      return false;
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

  // Every value starts here: an array counts its elements, for the paths of duplicates.
  bool value() {
    if (duplicates_ == Duplicates::Refuse && depth_ > 0 && !levels_[depth_ - 1].object) {
      ++levels_[depth_ - 1].elements;
    }
    return true;
  }

  // The slow and the failing paths are kept out of line (noinline): the parse is inlined into
  // one body (reader.hpp), where they would only take room.
  [[gnu::noinline]] bool is_new_name(std::string_view name) {
    Level& level = levels_[depth_ - 1];
    level.key.assign(name);
    return level.names.insert(level.key).second ||
           refuse(Problem::DuplicateMember, "duplicate member `" + path() + "`");
  }

  [[gnu::noinline]] bool too_deep() {
    return refuse(Problem::TooDeep, "nesting deeper than " + std::to_string(max_depth_) +
                                        (max_depth_ == 1 ? " level" : " levels"));
  }

  [[gnu::noinline]] void add_level() { levels_.emplace_back(); }

  // Levels are kept only where duplicates are refused: nothing else needs to know more of an
  // open value than how deep it lies.
  bool open(bool object) {
    if (depth_ == max_depth_) {
      return too_deep();
    }
    if (duplicates_ != Duplicates::Refuse) {
      ++depth_;
      return true;
    }
    if (levels_.size() == depth_) {
      add_level();
    }
    Level& level = levels_[depth_++];
    level.object = object;
    level.elements = 0;
    level.names.clear();
    return true;
  }

  void close() { --depth_; }

  // Under Texts::Refuse the parser has checked the raw bytes; an escaped lone low surrogate
  // decodes to the three bytes of a surrogate, which it lets through. Under Texts::Report the raw
  // bytes are this check's too. `unchecked`: the text lies in the member left to the caller.
  bool is_text(std::string_view text, bool unchecked) {
    switch (texts_) {
      case Texts::Unchecked:
        return true;
      case Texts::Refuse:
        return platform::is_valid_utf8(text) ||
               refuse(Problem::LoneSurrogate, std::string(kLoneSurrogate));
      case Texts::Report:
        if (!unchecked && !ill_formed_) {
          note_if_ill_formed(text);
        }
        return true;
    }
    return true;
  }

  [[gnu::noinline]] void note_if_ill_formed(std::string_view text) {
    if (const std::optional<Problem> problem = text_problem(text)) {
      ill_formed_ = IllFormedText{*problem, stream_.Tell()};
    }
  }

  // True while the value being read lies in the member left to the caller, or is it.
  bool unchecked_value() const { return !unchecked_.empty() && matched_ == unchecked_.size(); }

  // A name in the object at depth_: the path from the root now ends in it. `matched_` counts the
  // leading names of the path that are those of the member left to the caller; only the objects
  // along that path can change it, and each of their names does.
  void follow_unchecked_member(std::string_view name) {
    if (unchecked_.empty() || matched_ + 1 < depth_) {
      return;
    }
    const std::size_t at = depth_ - 1;
    matched_ = at + (at < unchecked_.size() && name == unchecked_[at] ? 1 : 0);
  }

  [[gnu::noinline]] bool refuse(Problem problem, std::string detail) {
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
  const std::span<const std::string_view> unchecked_;
  const Stream& stream_;
  std::size_t matched_ = 0;  // see follow_unchecked_member
  std::optional<IllFormedText> ill_formed_;
  std::vector<Level> levels_;  // levels_[0 .. depth_) are open (Duplicates::Refuse only)
  std::size_t depth_ = 0;
  std::optional<Refusal> refusal_;
};

}  // namespace desktop_core::json::internal
