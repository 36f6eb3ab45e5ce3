#pragma once
// The interface description that both halves of the call boundary are built from: the contract
// version, the operations and callback interfaces of operations.h as types, and the 16-bit
// fingerprint of each operation and callback method, derived at compile time from its signature
// (names and argument types, recursively through every record field and enumeration variant).
// Two halves built from different descriptions carry different fingerprints, which the front end
// checks at first use, in the order `kCheckOrder` gives.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "autofill_interface/describe.hpp"
#include "autofill_interface/errors.hpp"
#include "autofill_interface/operations.h"
#include "autofill_interface/records.hpp"

namespace autofill_provider::description {

inline constexpr std::uint32_t kInterfaceVersion = 26;

// Marker types for values that cross as handles, and for no result.
struct ClientObject {};
template <class I>
struct CallbackObject {
  using Interface = I;
};
struct Nothing {};

template <class T>
struct Arg {
  using Type = T;
  std::string_view name;
};

namespace detail {

inline constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Hashes the texts one after the other as a single name, then a separator, so that ("ab","c")
// and ("a","bc") differ.
template <class... Text>
constexpr std::uint64_t mix(std::uint64_t hash, Text... texts) {
  for (std::string_view text : {std::string_view(texts)...}) {
    for (char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= kFnvPrime;
    }
  }
  hash ^= 0xff;
  return hash * kFnvPrime;
}

template <class T>
constexpr std::uint64_t type_hash(std::uint64_t h);

template <class Record, std::size_t... I>
constexpr std::uint64_t record_hash(std::uint64_t h, std::index_sequence<I...>) {
  constexpr auto fields = Record::fields();
  ((h = type_hash<
        std::remove_cvref_t<decltype(std::declval<Record&>().*(std::get<I>(fields).member))>>(
        mix(h, std::get<I>(fields).name))),
   ...);
  return h;
}

template <class E>
constexpr std::uint64_t enum_hash(std::uint64_t h) {
  h = mix(h, "enum ", kEnumDescription<E>.type_name);
  for (std::string_view variant : kEnumDescription<E>.variants) {
    h = mix(h, variant);
  }
  return h;
}

constexpr std::uint64_t error_hash(std::uint64_t h) {
  h = mix(h, "error QuorvalinError");
  for (const QuorvalinError::Kind kind : all_variants<QuorvalinError::Kind>()) {
    h = kind == QuorvalinError::kKindWithMessage ? mix(h, variant_name(kind), "(string)")
                                                 : mix(h, variant_name(kind));
  }
  return h;
}

template <class T>
struct IsCallbackObject : std::false_type {};
template <class Interface>
struct IsCallbackObject<CallbackObject<Interface>> : std::true_type {};

template <class T>
constexpr std::uint64_t type_hash(std::uint64_t h) {
  if constexpr (std::is_same_v<T, std::string>) {
    return mix(h, "string");
  } else if constexpr (std::is_same_v<T, bool>) {
    return mix(h, "bool");
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return mix(h, "i32");
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return mix(h, "u32");
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return mix(h, "bytes");
  } else if constexpr (IsOptional<T>::value) {
    return type_hash<typename T::value_type>(mix(h, "option"));
  } else if constexpr (IsVector<T>::value) {
    return type_hash<typename T::value_type>(mix(h, "list"));
  } else if constexpr (DescribedEnum<T>) {
    return enum_hash<T>(h);
  } else if constexpr (std::is_same_v<T, QuorvalinError>) {
    return error_hash(h);
  } else if constexpr (std::is_same_v<T, ClientObject>) {
    return mix(h, "object AutofillProviderClient");
  } else if constexpr (IsCallbackObject<T>::value) {
    return mix(h, "callback ", T::Interface::kName);
  } else if constexpr (std::is_same_v<T, Nothing>) {
    return mix(h, "()");
  } else {
    static_assert(DescribedRecord<T>, "type has no description");
    return record_hash<T>(mix(h, T::kTypeName),
                          std::make_index_sequence<std::tuple_size_v<decltype(T::fields())>>{});
  }
}

// The fingerprint of a signature whose name is already in `h`.
template <class Result, class... A>
constexpr std::uint16_t fold_signature(std::uint64_t h, Arg<A>... args) {
  ((h = type_hash<A>(mix(h, args.name))), ...);
  h = type_hash<Result>(mix(h, "->"));
  return static_cast<std::uint16_t>((h >> 48) ^ (h >> 32) ^ (h >> 16) ^ h);
}

}  // namespace detail

// Fingerprint of `name(args...) -> Result`.
template <class Result, class... A>
constexpr std::uint16_t fingerprint(std::string_view name, Arg<A>... args) {
  return detail::fold_signature<Result>(detail::mix(detail::kFnvBasis, name), args...);
}

// ---- The lists of operations.h as types ----

// The callback interfaces: callback_interfaces::<name> with the interface's name and response.
namespace callback_interfaces {
#define QV_DESCRIBE_CALLBACK_INTERFACE(name, Interface_, Response_)                          \
  struct name {                                                                              \
    static constexpr std::string_view kName = #Interface_;                                   \
    using Response = Response_;                                                              \
    static constexpr std::uint16_t kOnComplete = detail::fold_signature<Nothing>(            \
        detail::mix(detail::kFnvBasis, kName, ".on_complete"), Arg<Response>{"credential"}); \
    static constexpr std::uint16_t kOnError = detail::fold_signature<Nothing>(               \
        detail::mix(detail::kFnvBasis, kName, ".on_error"), Arg<QuorvalinError>{"error"});   \
  };
QV_AUTOFILL_CALLBACK_INTERFACES(QV_DESCRIBE_CALLBACK_INTERFACE)
#undef QV_DESCRIBE_CALLBACK_INTERFACE
}  // namespace callback_interfaces

// How an operation is reached: a function of its own, or a method of a client.
enum class Receiver : std::uint8_t { Function, ClientMethod };

// The operations: operations::<name> with its name, receiver, result, arguments and fingerprint.
namespace operations {
#define QV_DESCRIPTION_RECEIVER(name, ...) \
  QV_AUTOFILL_PASTE(QV_DESCRIPTION_RECEIVER_, QV_AUTOFILL_FIRST(__VA_ARGS__))
#define QV_DESCRIPTION_RECEIVER_QV_FUNCTION Receiver::Function
#define QV_DESCRIPTION_RECEIVER_QV_CLIENT_METHOD Receiver::ClientMethod
#define QV_DESCRIPTION_RESULT(result) QV_DESCRIPTION_RESULT_##result
#define QV_DESCRIPTION_RESULT_QV_RETURNS_NOTHING Nothing
#define QV_DESCRIPTION_RESULT_QV_RETURNS_CLIENT ClientObject
#define QV_DESCRIPTION_RESULT_QV_RETURNS(type) type
#define QV_DESCRIPTION_ARG(argument) QV_DESCRIPTION_ARG_##argument
#define QV_DESCRIPTION_ARG_QV_FUNCTION
#define QV_DESCRIPTION_ARG_QV_CLIENT_METHOD Arg<ClientObject>{"self"},
#define QV_DESCRIPTION_ARG_QV_VALUE(name, type) Arg<type>{#name},
#define QV_DESCRIPTION_ARG_QV_CALLBACK(name, interface) \
  Arg<CallbackObject<callback_interfaces::interface>>{#name},
#define QV_DESCRIBE_OPERATION(name_, result, ...)                                                 \
  struct name_ {                                                                                  \
    static constexpr std::string_view kName = #name_;                                             \
    static constexpr Receiver kReceiver = QV_DESCRIPTION_RECEIVER(name_, __VA_ARGS__);            \
    using Result = QV_DESCRIPTION_RESULT(result);                                                 \
    static constexpr auto kArguments =                                                            \
        std::tuple{QV_AUTOFILL_FOR_EACH(QV_DESCRIPTION_ARG, __VA_ARGS__)};                        \
    static constexpr std::uint16_t kFingerprint =                                                 \
        std::apply([](auto... args) { return fingerprint<Result>(kName, args...); }, kArguments); \
  };
QV_AUTOFILL_OPERATIONS(QV_DESCRIBE_OPERATION)
#undef QV_DESCRIBE_OPERATION
}  // namespace operations

// ---- The first-use check ----

// One fingerprint the front end compares. `name` names the operation or callback method in the
// mismatch message ("connect", "PreparePasskeyAssertionCallback.on_complete").
struct CheckedFingerprint {
  enum class Group : std::uint8_t { Function, ClientMethod, CallbackMethod, Constructor };
  Group group;
  std::string_view interface;  // the callback interface; empty for an operation
  std::string_view method;     // the operation, or the callback method
  std::uint16_t fingerprint;
  // Position in the lists: the operations in order, then each callback interface's on_complete
  // and on_error in order.
  std::size_t declared = 0;

  // "method", or "Interface.method".
  std::string name() const {
    return interface.empty() ? std::string(method)
                             : std::string(interface) + "." + std::string(method);
  }
};

namespace detail {

template <class Operation>
constexpr CheckedFingerprint checked_operation() {
  using Group = CheckedFingerprint::Group;
  const Group group = Operation::kReceiver == Receiver::ClientMethod ? Group::ClientMethod
                      : std::is_same_v<typename Operation::Result, ClientObject>
                          ? Group::Constructor
                          : Group::Function;
  return {group, {}, Operation::kName, Operation::kFingerprint};
}

#define QV_DESCRIPTION_CHECKED_OPERATION(name, ...) checked_operation<operations::name>(),
#define QV_DESCRIPTION_CHECKED_CALLBACK(name, ...)                                                \
  CheckedFingerprint{CheckedFingerprint::Group::CallbackMethod, callback_interfaces::name::kName, \
                     "on_complete", callback_interfaces::name::kOnComplete},                      \
      CheckedFingerprint{CheckedFingerprint::Group::CallbackMethod,                               \
                         callback_interfaces::name::kName, "on_error",                            \
                         callback_interfaces::name::kOnError},
inline constexpr CheckedFingerprint kDeclared[] = {
    QV_AUTOFILL_OPERATIONS(QV_DESCRIPTION_CHECKED_OPERATION)
        QV_AUTOFILL_CALLBACK_INTERFACES(QV_DESCRIPTION_CHECKED_CALLBACK)};
#undef QV_DESCRIPTION_CHECKED_OPERATION
#undef QV_DESCRIPTION_CHECKED_CALLBACK

constexpr bool check_before(const CheckedFingerprint& a, const CheckedFingerprint& b) {
  if (a.group != b.group) {
    return a.group < b.group;
  }
  if (a.interface != b.interface) {
    return a.interface < b.interface;
  }
  return a.method < b.method;
}

}  // namespace detail

// Every fingerprint in the order the front end asks for it: the functions, the client methods,
// the callback methods (by interface, then method), and the function that makes clients last;
// by name within each group.
inline constexpr auto kCheckOrder = [] {
  std::array<CheckedFingerprint, std::size(detail::kDeclared)> order{};
  std::copy(std::begin(detail::kDeclared), std::end(detail::kDeclared), order.begin());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i].declared = i;
  }
  std::sort(order.begin(), order.end(), detail::check_before);
  return order;
}();

}  // namespace autofill_provider::description
