#include "webauthn/options_reader.hpp"

#include "webauthn/internal/json_members.hpp"

namespace webauthn {

namespace {

using internal::ObjectReader;

constexpr std::string_view kPublicKey = "public-key";
// WebAuthn caps a user handle at 64 bytes.
constexpr std::size_t kMaxUserIdLength = 64;

// A missing or undecodable challenge already carries its error from required_base64url and passes
// through unchanged; only the decoded length is judged here.
Result<Bytes> read_challenge(const ObjectReader& root) {
  auto challenge = root.required_base64url("challenge");
  if (challenge && challenge.value().empty()) {
    return Result<Bytes>::failure("`challenge` must not be empty");
  }
  return challenge;
}

// An absent member equals neither string and so ends as Preferred, like an unknown text. The
// comparison is case-sensitive: "Required" also gives Preferred.
UserVerification user_verification_from(const std::optional<std::string>& text) {
  if (text == "required") {
    return UserVerification::Required;
  }
  if (text == "discouraged") {
    return UserVerification::Discouraged;
  }
  return UserVerification::Preferred;
}

// Tolerance covers unknown texts only: a userVerification that is a number or null still fails.
Result<UserVerification> read_user_verification(const ObjectReader& object) {
  const auto text = object.optional_string("userVerification");
  if (!text) {
    return Result<UserVerification>::failure(text.error());
  }
  return user_verification_from(text.value());
}

// The ids of the "public-key" entries of a list of PublicKeyCredentialDescriptorJSON.
Result<std::vector<Bytes>> read_descriptors(const ObjectReader& object, std::string_view name) {
  using R = Result<std::vector<Bytes>>;
  const auto entries = object.object_array(name, false);
  if (!entries) {
    return R::failure(entries.error());
  }
  std::vector<Bytes> ids;
  for (const ObjectReader& entry : entries.value()) {
    // Both members are checked before the type is compared, so an entry of another type with a
    // malformed id fails the whole list; it is skipped only when well-formed.
    const auto type = entry.required_string("type");
    if (!type) {
      return R::failure(type.error());
    }
    auto id = entry.required_base64url("id");
    if (!id) {
      return R::failure(id.error());
    }
    if (type.value() == kPublicKey) {
      ids.push_back(std::move(id).value());
    }
  }
  return ids;
}

Result<std::vector<std::int32_t>> read_algorithms(const ObjectReader& root) {
  using R = Result<std::vector<std::int32_t>>;
  const auto entries = root.object_array("pubKeyCredParams", true);
  if (!entries) {
    return R::failure(entries.error());
  }
  // Tested before filtering, because an empty list and a list that filters down to nothing mean
  // different things: [] gives -7 and -257, while a single entry of type "other" reaches the
  // failure below.
  if (entries.value().empty()) {
    return std::vector<std::int32_t>(kDefaultAlgorithms.begin(), kDefaultAlgorithms.end());
  }
  std::vector<std::int32_t> algorithms;
  for (const ObjectReader& entry : entries.value()) {
    const auto type = entry.required_string("type");
    if (!type) {
      return R::failure(type.error());
    }
    const auto alg = entry.required_int32("alg");
    if (!alg) {
      return R::failure(alg.error());
    }
    if (type.value() == kPublicKey) {
      algorithms.push_back(alg.value());
    }
  }
  if (algorithms.empty()) {
    return R::failure("`pubKeyCredParams` names no algorithm of type \"public-key\"");
  }
  return algorithms;
}

// Reads the members of `rp` into `options`; the empty string on success, else the error.
std::string read_rp(const ObjectReader& root, CreationOptions& options) {
  const auto rp = root.required_object("rp");
  if (!rp) {
    return rp.error();
  }
  const auto name = rp.value().optional_string("name");
  if (!name) {
    return name.error();
  }
  // Only absence becomes the empty string; a name of the wrong type has already failed above.
  options.rp_name = name.value().value_or("");
  auto id = rp.value().optional_string("id");
  if (!id) {
    return id.error();
  }
  options.rp_id = std::move(id).value();
  return {};
}

// Stores each field as soon as it passes, so a failure can leave `options` partly filled. That
// does no harm because read_creation_options drops its local value on error.
std::string read_user(const ObjectReader& root, CreationOptions& options) {
  const auto user = root.required_object("user");
  if (!user) {
    return user.error();
  }
  auto id = user.value().required_base64url("id");
  if (!id) {
    return id.error();
  }
  // The limit applies to the decoded bytes, not to the text: a full 64-byte id arrives as 86
  // base64url characters.
  if (id.value().empty() || id.value().size() > kMaxUserIdLength) {
    return "`user.id` must be 1 to 64 bytes, not " + std::to_string(id.value().size());
  }
  options.user_id = std::move(id).value();
  auto name = user.value().required_string("name");
  if (!name) {
    return name.error();
  }
  options.user_name = std::move(name).value();
  const auto display_name = user.value().optional_string("displayName");
  if (!display_name) {
    return display_name.error();
  }
  options.user_display_name = display_name.value().value_or("");
  return {};
}

std::string read_authenticator_selection(const ObjectReader& root, CreationOptions& options) {
  const auto selection = root.optional_object("authenticatorSelection");
  if (!selection) {
    return selection.error();
  }
  // Without the object the field keeps the Preferred set by its default initializer, which is also
  // the result for an object that lacks userVerification.
  if (selection.value()) {
    const auto verification = read_user_verification(*selection.value());
    if (!verification) {
      return verification.error();
    }
    options.user_verification = verification.value();
  }
  return {};
}

}  // namespace

Result<CreationOptions> read_creation_options(std::string_view json) {
  rapidjson::Document document;
  if (auto error = internal::parse_root(json, document)) {
    return Result<CreationOptions>::failure(std::move(*error));
  }
  return creation_options_from(document);
}

Result<RequestOptions> read_request_options(std::string_view json) {
  rapidjson::Document document;
  if (auto error = internal::parse_root(json, document)) {
    return Result<RequestOptions>::failure(std::move(*error));
  }
  return request_options_from(document);
}

Result<CreationOptions> creation_options_from(const rapidjson::Value& json) {
  using R = Result<CreationOptions>;
  const auto root = internal::root_object(json);
  if (!root) {
    return R::failure(root.error());
  }
  CreationOptions options;
  auto challenge = read_challenge(root.value());
  if (!challenge) {
    return R::failure(challenge.error());
  }
  options.challenge = std::move(challenge).value();
  for (const auto read : {read_rp, read_user, read_authenticator_selection}) {
    if (std::string error = read(root.value(), options); !error.empty()) {
      return R::failure(std::move(error));
    }
  }
  auto algorithms = read_algorithms(root.value());
  if (!algorithms) {
    return R::failure(algorithms.error());
  }
  options.algorithms = std::move(algorithms).value();
  auto excluded = read_descriptors(root.value(), "excludeCredentials");
  if (!excluded) {
    return R::failure(excluded.error());
  }
  options.exclude_credentials = std::move(excluded).value();
  return options;
}

Result<RequestOptions> request_options_from(const rapidjson::Value& json) {
  using R = Result<RequestOptions>;
  const auto root = internal::root_object(json);
  if (!root) {
    return R::failure(root.error());
  }
  RequestOptions options;
  auto challenge = read_challenge(root.value());
  if (!challenge) {
    return R::failure(challenge.error());
  }
  options.challenge = std::move(challenge).value();
  auto rp_id = root.value().optional_string("rpId");
  if (!rp_id) {
    return R::failure(rp_id.error());
  }
  options.rp_id = std::move(rp_id).value();
  auto allowed = read_descriptors(root.value(), "allowCredentials");
  if (!allowed) {
    return R::failure(allowed.error());
  }
  options.allow_credentials = std::move(allowed).value();
  const auto verification = read_user_verification(root.value());
  if (!verification) {
    return R::failure(verification.error());
  }
  options.user_verification = verification.value();
  return options;
}

}  // namespace webauthn
