#pragma once
// Compile-time descriptions of records and enumerations. Each record lists its fields, in
// declaration order, with `static constexpr auto fields()`; each enumeration is declared with
// QV_DESCRIBED_ENUM, which keeps the names of its variants. The JSON messages, the boundary codec
// and the fingerprints all walk these lists, so a field or variant added, removed or reordered in
// one place changes all of them together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace autofill_provider {

using Bytes = std::vector<std::uint8_t>;

template <class Record, class Type>
struct FieldDescription {
  std::string_view name;
  Type Record::*member;
};

template <class Record, class Type>
constexpr FieldDescription<Record, Type> field(std::string_view name, Type Record::*member) {
  return {name, member};
}

template <class T>
concept DescribedRecord = requires {
  { T::kTypeName } -> std::convertible_to<std::string_view>;
  T::fields();
};

// Calls `visit(name, value)` for every field of `record`, in declaration order.
template <DescribedRecord R, class Visit>
constexpr void for_each_field(R& record, Visit&& visit) {
  std::apply([&](auto... f) { (visit(f.name, record.*(f.member)), ...); }, R::fields());
}
template <DescribedRecord R, class Visit>
constexpr void for_each_field(const R& record, Visit&& visit) {
  std::apply([&](auto... f) { (visit(f.name, record.*(f.member)), ...); }, R::fields());
}

// ---- Enumerations ----

// The names of an enumeration's variants; variant i has the value i.
template <std::size_t N>
struct EnumDescription {
  std::string_view type_name;
  std::array<std::string_view, N> variants;
};

namespace detail {

constexpr std::size_t count_variants(std::string_view list) {
  std::size_t count = 1;
  for (char c : list) {
    count += c == ',' ? 1 : 0;
  }
  return count;
}

constexpr bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t';
}

constexpr std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// "A, B, C" as {"A", "B", "C"}.
template <std::size_t N>
constexpr std::array<std::string_view, N> split_variants(std::string_view list) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t comma = list.find(',');
    names[i] = trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return names;
}

constexpr bool plain_variants(std::string_view list) {
  return list.find('=') == std::string_view::npos;
}

}  // namespace detail

// Declares `enum class Name : std::uint8_t { variants... }` and its description, which
// `describe_enum(Name{})` finds by argument-dependent lookup. Variants take no explicit values:
// their numbers are their positions. QV_DESCRIBED_MEMBER_ENUM does the same inside a class.
#define QV_DESCRIBED_ENUM(Name, ...) QV_DESCRIBED_ENUM_(inline, Name, __VA_ARGS__)
#define QV_DESCRIBED_MEMBER_ENUM(Name, ...) QV_DESCRIBED_ENUM_(friend, Name, __VA_ARGS__)
#define QV_DESCRIBED_ENUM_(linkage, Name, ...)                                               \
  enum class Name : std::uint8_t { __VA_ARGS__ };                                            \
  static_assert(::autofill_provider::detail::plain_variants(#__VA_ARGS__),                   \
                "variant numbers are positions; give no values");                            \
  linkage constexpr auto describe_enum(Name) {                                               \
    constexpr std::size_t count = ::autofill_provider::detail::count_variants(#__VA_ARGS__); \
    return ::autofill_provider::EnumDescription<count>{                                      \
        #Name, ::autofill_provider::detail::split_variants<count>(#__VA_ARGS__)};            \
  }

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires(E e) {
  describe_enum(e);
};

template <DescribedEnum E>
inline constexpr auto kEnumDescription = describe_enum(E{});

template <DescribedEnum E>
inline constexpr std::size_t kVariantCount = kEnumDescription<E>.variants.size();

// Every variant, in order.
template <DescribedEnum E>
constexpr std::array<E, kVariantCount<E>> all_variants() {
  std::array<E, kVariantCount<E>> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<E>(i);
  }
  return out;
}

// The name of a variant as declared ("Preferred"); empty for a value outside the enumeration.
template <DescribedEnum E>
constexpr std::string_view variant_name(E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < kVariantCount<E> ? kEnumDescription<E>.variants[index] : std::string_view{};
}

namespace detail {

template <DescribedEnum E>
inline constexpr std::size_t kLongestVariantName = [] {
  std::size_t longest = 0;
  for (std::string_view name : kEnumDescription<E>.variants) {
    longest = name.size() > longest ? name.size() : longest;
  }
  return longest;
}();

// The storage of the lower-case names, one fixed-size row per variant.
template <DescribedEnum E>
inline constexpr auto kLowerCaseNames = [] {
  std::array<std::array<char, kLongestVariantName<E>>, kVariantCount<E>> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string_view name = kEnumDescription<E>.variants[i];
    for (std::size_t j = 0; j < name.size(); ++j) {
      const char c = name[j];
      out[i][j] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}();

}  // namespace detail

// The variant's name in lower case ("preferred"): its text in JSON messages and in the front
// end's log lines. Empty for a value outside the enumeration.
template <DescribedEnum E>
constexpr std::string_view lower_case_name(E value) {
  const auto index = static_cast<std::size_t>(value);
  if (index >= kVariantCount<E>) {
    return {};
  }
  return {detail::kLowerCaseNames<E>[index].data(), kEnumDescription<E>.variants[index].size()};
}

// The variant whose lower-case name is `text`.
template <DescribedEnum E>
constexpr std::optional<E> from_lower_case_name(std::string_view text) {
  for (const E value : all_variants<E>()) {
    if (lower_case_name(value) == text) {
      return value;
    }
  }
  return std::nullopt;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace autofill_provider
