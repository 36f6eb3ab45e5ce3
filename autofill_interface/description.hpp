#pragma once
// The interface description that both halves of the call boundary are built from: the contract
// version, the exported operations and callback methods with their signatures, and the 16-bit
// fingerprint of each, derived at compile time from the signature (names and argument types,
// recursively through every record field). Two halves built from different descriptions carry
// different fingerprints, which the front end checks at first use.

#include <cstdint>
#include <string_view>

#include "autofill_provider/result_callback.hpp"

namespace autofill_provider::description {

inline constexpr std::uint32_t kInterfaceVersion = 26;

// Marker types for values that cross as handles.
struct ClientObject {};
template <class Interface>
struct CallbackObject {};
struct Nothing {};

namespace detail {

inline constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;

constexpr std::uint64_t mix(std::uint64_t hash, std::string_view text) {
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  hash ^= 0xff;  // separator, so that ("ab","c") and ("a","bc") differ
  return hash * 0x100000001b3ull;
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
  } else if constexpr (std::is_same_v<T, UserVerification>) {
    return mix(mix(mix(mix(h, "enum UserVerification"), "Preferred"), "Required"), "Discouraged");
  } else if constexpr (std::is_same_v<T, ConnectionStatus>) {
    return mix(mix(mix(mix(h, "enum ConnectionStatus"), "Connecting"), "Connected"),
               "Disconnected");
  } else if constexpr (std::is_same_v<T, QuorvalinError>) {
    return mix(mix(mix(mix(mix(h, "error QuorvalinError"), "Internal(string)"), "Disconnected"),
                   "ExcludedCredentialMatched"),
               "CredentialNotFound");
  } else if constexpr (std::is_same_v<T, ClientObject>) {
    return mix(h, "object AutofillProviderClient");
  } else if constexpr (std::is_same_v<T, CallbackObject<PreparePasskeyRegistrationCallback>>) {
    return mix(h, "callback PreparePasskeyRegistrationCallback");
  } else if constexpr (std::is_same_v<T, CallbackObject<PreparePasskeyAssertionCallback>>) {
    return mix(h, "callback PreparePasskeyAssertionCallback");
  } else if constexpr (std::is_same_v<T, Nothing>) {
    return mix(h, "()");
  } else {
    static_assert(DescribedRecord<T>, "type has no description");
    return record_hash<T>(mix(h, T::kTypeName),
                          std::make_index_sequence<std::tuple_size_v<decltype(T::fields())>>{});
  }
}

}  // namespace detail

template <class T>
struct Arg {
  std::string_view name;
};

// Fingerprint of `name(args...) -> Result`.
template <class Result, class... A>
constexpr std::uint16_t fingerprint(std::string_view name, Arg<A>... args) {
  std::uint64_t h = detail::mix(detail::kFnvBasis, name);
  ((h = detail::type_hash<A>(detail::mix(h, args.name))), ...);
  h = detail::type_hash<Result>(detail::mix(h, "->"));
  return static_cast<std::uint16_t>((h >> 48) ^ (h >> 32) ^ (h >> 16) ^ h);
}

// The eight exported operations.
inline constexpr std::uint16_t kConnect = fingerprint<ClientObject>("connect");
inline constexpr std::uint16_t kInitializeLogging = fingerprint<Nothing>("initialize_logging");
inline constexpr std::uint16_t kGetConnectionStatus =
    fingerprint<ConnectionStatus>("get_connection_status", Arg<ClientObject>{"self"});
inline constexpr std::uint16_t kPreparePasskeyRegistration =
    fingerprint<Nothing>("prepare_passkey_registration", Arg<ClientObject>{"self"},
                         Arg<PasskeyRegistrationRequest>{"request"},
                         Arg<CallbackObject<PreparePasskeyRegistrationCallback>>{"callback"});
inline constexpr std::uint16_t kPreparePasskeyAssertion = fingerprint<Nothing>(
    "prepare_passkey_assertion", Arg<ClientObject>{"self"}, Arg<PasskeyAssertionRequest>{"request"},
    Arg<CallbackObject<PreparePasskeyAssertionCallback>>{"callback"});
inline constexpr std::uint16_t kPreparePasskeyAssertionWithoutUserInterface = fingerprint<Nothing>(
    "prepare_passkey_assertion_without_user_interface", Arg<ClientObject>{"self"},
    Arg<PasskeyAssertionWithoutUserInterfaceRequest>{"request"},
    Arg<CallbackObject<PreparePasskeyAssertionCallback>>{"callback"});
inline constexpr std::uint16_t kCancelRequest =
    fingerprint<Nothing>("cancel_request", Arg<ClientObject>{"self"}, Arg<std::string>{"context"});
inline constexpr std::uint16_t kSendNativeStatus =
    fingerprint<Nothing>("send_native_status", Arg<ClientObject>{"self"}, Arg<std::string>{"key"},
                         Arg<std::string>{"value"});

// The four callback methods.
inline constexpr std::uint16_t kRegistrationOnComplete =
    fingerprint<Nothing>("PreparePasskeyRegistrationCallback.on_complete",
                         Arg<PasskeyRegistrationResponse>{"credential"});
inline constexpr std::uint16_t kRegistrationOnError = fingerprint<Nothing>(
    "PreparePasskeyRegistrationCallback.on_error", Arg<QuorvalinError>{"error"});
inline constexpr std::uint16_t kAssertionOnComplete = fingerprint<Nothing>(
    "PreparePasskeyAssertionCallback.on_complete", Arg<PasskeyAssertionResponse>{"credential"});
inline constexpr std::uint16_t kAssertionOnError =
    fingerprint<Nothing>("PreparePasskeyAssertionCallback.on_error", Arg<QuorvalinError>{"error"});

}  // namespace autofill_provider::description
