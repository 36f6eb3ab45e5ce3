#pragma once
// The error that request callbacks receive, and the outcome of waiting on a result holder.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "autofill_interface/describe.hpp"

namespace autofill_provider {

class QuorvalinError {
 public:
  // Variant order is the encoding order on the call boundary.
  QV_DESCRIBED_MEMBER_ENUM(Kind, Internal, Disconnected, ExcludedCredentialMatched,
                           CredentialNotFound)
  // The one variant that carries a message.
  static constexpr Kind kKindWithMessage = Kind::Internal;

  // The error of variant `kind`; `message` is kept only for the variant that carries one.
  static QuorvalinError of(Kind kind, std::string message) {
    return QuorvalinError(kind, kind == kKindWithMessage ? std::move(message) : std::string{});
  }
  static QuorvalinError internal(std::string message) {
    return QuorvalinError(Kind::Internal, std::move(message));
  }
  static QuorvalinError disconnected() { return QuorvalinError(Kind::Disconnected, {}); }
  static QuorvalinError excluded_credential_matched() {
    return QuorvalinError(Kind::ExcludedCredentialMatched, {});
  }
  static QuorvalinError credential_not_found() {
    return QuorvalinError(Kind::CredentialNotFound, {});
  }

  Kind kind() const { return kind_; }
  bool carries_message() const { return kind_ == kKindWithMessage; }
  // The message of an `Internal` error; empty for the other variants.
  const std::string& message() const { return message_; }

  static constexpr std::string_view variant_name(Kind kind) {
    const std::string_view name = autofill_provider::variant_name(kind);
    return name.empty() ? autofill_provider::variant_name(kKindWithMessage) : name;
  }

  // The display text, e.g. "Internal error occurred: {message}".
  std::string display() const {
    switch (kind_) {
      case Kind::Internal:
        return "Internal error occurred: " + message_;
      case Kind::Disconnected:
        return "Client is disconnected from autofill IPC service";
      case Kind::ExcludedCredentialMatched:
        return "The vault holds a credential the relying party asked to exclude";
      case Kind::CredentialNotFound:
        return "The vault holds none of the requested credentials";
    }
    return {};
  }

  // The debug form used in log records: the variant name, and for `Internal` the message as a
  // double-quoted string in parentheses: Internal("abc").
  std::string debug() const {
    std::string out(variant_name(kind_));
    if (carries_message()) {
      out += '(';
      out += debug_quoted(message_);
      out += ')';
    }
    return out;
  }

  bool operator==(const QuorvalinError&) const = default;

  // Double-quoted text with quotation marks, backslashes and control characters escaped.
  static std::string debug_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (u < 0x20 || u == 0x7f) {
        out += "\\u{";
        if (u >= 0x10) {
          out += kHex[u >> 4];
        }
        out += kHex[u & 0xf];
        out += '}';
      } else {
        out += c;
      }
    }
    out += '"';
    return out;
  }

 private:
  QuorvalinError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

// The outcome of waiting on a result holder without a result.
enum class CallbackError : std::uint8_t { Timeout = 0, Cancelled = 1 };

constexpr std::string_view display(CallbackError error) {
  return error == CallbackError::Timeout ? "Callback timed out" : "Callback cancelled";
}

}  // namespace autofill_provider
