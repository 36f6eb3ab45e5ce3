/*
 * Value types that say which account a credential request is about: a base with an optional record
 * identifier, and a password and a passkey form derived from it. The constructors fill the members
 * and const accessors read them. Code that holds just the base finds the concrete form with
 * dynamic_cast, as the request descriptions do.
 */
#pragma once
// AuthenticationServices: service identifiers and credential identities. Immutable values, safe
// to share between threads.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/export.hpp"

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// ASCredentialServiceIdentifier.
struct ASCredentialServiceIdentifier {
  enum class Type : std::uint8_t { Domain, URL };
  std::string identifier;
  // A maker that sets `identifier` alone gets a domain; a URL has to be marked as such.
  Type type = Type::Domain;
};

// ASCredentialIdentity: the base of the identities the system passes to a provider.
class PLATFORM_EXPORT ASCredentialIdentity {
 public:
  // Virtual also to make the class polymorphic: dynamic_cast from this base to a concrete identity
  // would not compile without a virtual function.
  virtual ~ASCredentialIdentity();
  // nullopt means no record identifier was given, which stays distinct from an empty one.
  const std::optional<std::string>& recordIdentifier() const { return record_identifier_; }

 protected:
  explicit ASCredentialIdentity(std::optional<std::string> recordIdentifier)
      : record_identifier_(std::move(recordIdentifier)) {}

 private:
  std::optional<std::string> record_identifier_;
};

// ASPasswordCredentialIdentity.
class PLATFORM_EXPORT ASPasswordCredentialIdentity final : public ASCredentialIdentity {
 public:
  ASPasswordCredentialIdentity(ASCredentialServiceIdentifier serviceIdentifier, std::string user,
                               std::optional<std::string> recordIdentifier);
  const ASCredentialServiceIdentifier& serviceIdentifier() const { return service_identifier_; }
  const std::string& user() const { return user_; }

 private:
  ASCredentialServiceIdentifier service_identifier_;
  std::string user_;
};

// ASPasskeyCredentialIdentity: one passkey this provider gave the system earlier.
class PLATFORM_EXPORT ASPasskeyCredentialIdentity final : public ASCredentialIdentity {
 public:
  // `credentialID` and `userHandle` share a type, as do the two leading strings, so swapped
  // arguments compile without complaint.
  ASPasskeyCredentialIdentity(std::string relyingPartyIdentifier, std::string userName,
                              Bytes credentialID, Bytes userHandle,
                              std::optional<std::string> recordIdentifier);
  const std::string& relyingPartyIdentifier() const { return relying_party_identifier_; }
  const std::string& userName() const { return user_name_; }
  const Bytes& credentialID() const { return credential_id_; }
  const Bytes& userHandle() const { return user_handle_; }

 private:
  std::string relying_party_identifier_;
  std::string user_name_;
  Bytes credential_id_;
  Bytes user_handle_;
};

}  // namespace platform
