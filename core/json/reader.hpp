#pragma once
// The one strict reader of JSON from outside (messages, announcements, options, requests): the
// whole text is one value with nothing but whitespace around it (a NUL byte included, which the
// parser alone would take for the end), UTF-8 throughout, escapes included: an escaped surrogate
// without its partner, high ("\ud800") or low ("\udc00"), decodes to no text and is refused
// (unless the caller's rule says otherwise, below).
// Nesting is bounded (`Rules::max_depth` arrays and objects open at once) and the parse is
// iterative, so no input reaches the stack: depth costs heap, and only up to the bound.
//
// What a string that decodes to no text means is the caller's rule too (Texts): refused, left to
// the caller, or reported beside the value while the text is read on.
//
// What a name given twice in one object means is the caller's rule, taken as a parameter:
// Duplicates::Refuse refuses the text while it is read, in every object at any depth (array
// elements included) and names the member by its path ("excludeCredentials[0].transports");
// Duplicates::LastWins keeps every member, and find_member gives the last.
//
// Single pass: the checks run on the parser's events as it builds the value; nothing walks the
// value again. Header-only, as it is a template over the document types of its users (the core's
// documents take their memory from the wiping allocator). Thread-safe: no shared state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/json/internal/lone_high_stream.hpp"
#include "core/json/internal/strict_handler.hpp"
#include "core/json/rules.hpp"

namespace desktop_core::json {

// Why a text was refused. `detail` is a sentence fragment for the reader's own error text:
//   NotJson          the parser's words, e.g. "Missing a comma or '}' after an object member."
//   TooDeep          "nesting deeper than 64 levels"
//   DuplicateMember  "duplicate member `user.id`"
//   LoneSurrogate    "a \u escape names a lone surrogate" (low), the parser's words (high)
// `offset` is the byte offset where reading stopped: for TooDeep, that of the bracket refused.
struct ReadError {
  Problem problem = Problem::NotJson;
  std::string detail;
  std::size_t offset = 0;
};

namespace internal {

// Flattened: at -O2 the compiler leaves the iterative parser's state machine, its number and
// whitespace scanners and the stream's calls out of line, which made it half again as slow as
// the recursive parser; inlined into one body it costs what that does. What builds error texts
// stays out of line (here below, and the handler's noinline paths).
template <unsigned kFlags, class Stream, class Handler, class Document, class StackAllocator>
[[gnu::flatten]] rapidjson::ParseResult run_parser(Stream& stream, Handler& handler,
                                                   Document& document, StackAllocator* stack) {
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator> reader(stack);
  rapidjson::ParseResult result;
  auto generate = [&](Document&) {
    result = reader.template Parse<kFlags>(stream, handler);
    return !result.IsError();
  };
  document.Populate(generate);
  return result;
}

template <unsigned kFlags, class Stream, class Document, class StackAllocator>
std::optional<ReadError> parse(std::string_view text, Stream& stream, Document& document,
                               const Rules& rules, StackAllocator* stack,
                               std::optional<IllFormedText>* ill_formed) {
  StrictHandler<Document, Stream> handler(document, rules, stream);
  const rapidjson::ParseResult result = run_parser<kFlags>(stream, handler, document, stack);
  if (ill_formed != nullptr) {
    *ill_formed = handler.ill_formed();
  }
  if (handler.refusal()) {
    return ReadError{handler.refusal()->problem, handler.refusal()->detail, result.Offset()};
  }
  if (!result.IsError()) {
    const std::size_t rest = text.find_first_not_of(" \t\n\r", stream.Tell());
    if (rest == std::string_view::npos) {
      return std::nullopt;
    }
    return ReadError{Problem::NotJson,
                     rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular),
                     rest};
  }
  rapidjson::ParseErrorCode code = result.Code();
  if (code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
    return ReadError{Problem::LoneSurrogate, rapidjson::GetParseError_En(code), result.Offset()};
  }
  // The iterative parser calls a text empty whose first token cannot begin a value ("]").
  if (code == rapidjson::kParseErrorDocumentEmpty && result.Offset() < text.size() &&
      text[result.Offset()] != '\0') {
    code = rapidjson::kParseErrorValueInvalid;
  }
  return ReadError{Problem::NotJson, rapidjson::GetParseError_En(code), result.Offset()};
}

}  // namespace internal

// Parses `text` into `document` by `rules`; nothing on success. On failure `document` holds no
// usable value. `stack` is the parser's scratch allocator (the document's own kind is fine);
// nullptr lets the parser make its own. Under Texts::Report, `ill_formed` (when given) is set to
// the first string that decodes to no text, or emptied, whether or not the read succeeds: a text
// refused later on still had it.
template <class Document, class StackAllocator = rapidjson::CrtAllocator>
std::optional<ReadError> read(std::string_view text, Document& document, const Rules& rules = {},
                              StackAllocator* stack = nullptr,
                              std::optional<IllFormedText>* ill_formed = nullptr) {
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
  if (rules.texts == Texts::Report) {
    // The handler checks the raw bytes of the strings it checks; the rest are the caller's.
    internal::LoneHighStream stream(text);
    return internal::parse<kFlags>(text, stream, document, rules, stack, ill_formed);
  }
  if (ill_formed != nullptr) {
    ill_formed->reset();
  }
  rapidjson::MemoryStream stream(text.data(), text.size());
  return internal::parse<kFlags | rapidjson::kParseValidateEncodingFlag>(text, stream, document,
                                                                         rules, stack, nullptr);
}

// One member of an object looked up by name under `rule`: with Refuse the first and whether
// another follows it (a value read with Duplicates::Refuse has none), with LastWins the last.
// `Value` is const when the object is. REQUIRES: object.IsObject(). The value is owned by `object`.
template <class Value>
struct FoundMember {
  Value* value = nullptr;  // nullptr when the object has no such member
  bool duplicate = false;
};

template <class Object>
auto find_member(Object& object, std::string_view name, Duplicates rule) {
  using Value = std::remove_reference_t<decltype((object.MemberBegin()->value))>;
  FoundMember<Value> found;
  // Indexed: comparing the library's member iterators is ambiguous under C++20's operator rules.
  const auto members = object.MemberBegin();
  for (rapidjson::SizeType i = 0; i < object.MemberCount(); ++i) {
    auto& member = members[i];
    if (std::string_view(member.name.GetString(), member.name.GetStringLength()) != name) {
      continue;
    }
    if (found.value != nullptr && rule == Duplicates::Refuse) {
      found.duplicate = true;
      return found;
    }
    found.value = &member.value;
  }
  return found;
}

}  // namespace desktop_core::json
