#pragma once
// Compile-time descriptions of records: each record lists its fields, in declaration order, with
// `static constexpr auto fields()`. The JSON writer, the boundary codec and the fingerprints all
// walk these lists, so a field added or reordered in one place changes all of them together.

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

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace autofill_provider
