#pragma once
// The relying party's options that the tests hand to the extension program, and readers of what
// the program prints: exactly one JSON object, a credential or {"error":{...}}.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

namespace whole_road {

inline constexpr std::string_view kOrigin = "https://example.com";
inline constexpr std::string_view kRpId = "example.com";

// A fresh random challenge, base64url (32 bytes).
std::string random_challenge();

// PublicKeyCredentialCreationOptionsJSON for `user` at kRpId, with a random challenge and user ID.
struct CreationRequest {
  std::string user;
  std::vector<int> algorithms{-7};
  std::vector<std::string> excluded;  // credential IDs, base64url
  std::string user_verification = "required";
};
std::string creation_options(const CreationRequest& request);

// PublicKeyCredentialRequestOptionsJSON at kRpId allowing `allowed` (base64url IDs).
std::string request_options(const std::vector<std::string>& allowed,
                            std::string_view user_verification = "required");

// The output when it is one JSON object and nothing else but white space; otherwise nothing.
std::optional<rapidjson::Document> single_json_object(const std::string& output);

// A string member found by a path of member names, e.g. text(document, {"response",
// "userHandle"}); nothing when absent or not a string.
std::optional<std::string> text(const rapidjson::Value& value,
                                std::initializer_list<std::string_view> path);

// The error the extension ended a request with, from {"error":{...}}.
struct ErrorReply {
  std::string domain;
  long long code = 0;
  std::string name;

  bool operator==(const ErrorReply&) const = default;
};
std::optional<ErrorReply> error_reply(const std::string& output);
std::ostream& operator<<(std::ostream& out, const ErrorReply& reply);  // for failure messages

// The error replies the tests expect.
inline constexpr std::string_view kExtensionDomain = "ASExtensionErrorDomain";
inline constexpr std::string_view kQuorvalinDomain = "autofill_extension.QuorvalinError";
ErrorReply extension_error(long long code, std::string_view name = "NotAllowedError");
ErrorReply quorvalin_error(long long code, std::string_view name = "NotAllowedError");
inline constexpr long long kInternal = 0;  // QuorvalinError codes
inline constexpr long long kDisconnected = 1;
inline constexpr long long kExcludedCredentialMatched = 2;

}  // namespace whole_road
