/*
 * Serializes options to compact JSON and makes fresh options for an origin. The writers stream
 * into a rapidjson buffer, so members appear in the order of the calls, and each object or array
 * opened must be closed before the buffer is read. Byte strings go out through encode_base64url.
 * The make functions draw their challenge and user id from OpenSSL through random_bytes.
 */
#include "webauthn/options_writer.hpp"

#include <stdexcept>
#include <string_view>

#include <openssl/rand.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace webauthn {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along because a string_view need not end in a NUL; quotes and control
// characters are escaped by the writer.
void write_string(Writer& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Needs an open object: the writer tells a key from a value only by its position, so the two calls
// must stay paired.
void write_member(Writer& writer, std::string_view key, std::string_view text) {
  write_string(writer, key);
  write_string(writer, text);
}

// An empty list is written as [] and not left out; read_descriptors gives an empty list for either
// form.
void write_descriptors(Writer& writer, std::string_view key, const std::vector<Bytes>& ids) {
  write_string(writer, key);
  writer.StartArray();
  for (const Bytes& id : ids) {
    writer.StartObject();
    write_member(writer, "type", "public-key");
    write_member(writer, "id", encode_base64url(id));
    writer.EndObject();
  }
  writer.EndArray();
}

Bytes random_bytes(std::size_t count) {
  Bytes bytes(count);
  // RAND_bytes reports success with 1 alone. Throwing on any other result keeps a buffer that was
  // not randomly filled from becoming a challenge or user id. The count must fit in an int; the
  // callers here pass 32.
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  return bytes;
}

}  // namespace

std::string write_creation_options(const CreationOptions& options) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  write_member(writer, "challenge", encode_base64url(options.challenge));
  write_string(writer, "rp");
  writer.StartObject();
  write_member(writer, "name", options.rp_name);
  if (options.rp_id) {
    write_member(writer, "id", *options.rp_id);
  }
  writer.EndObject();
  write_string(writer, "user");
  writer.StartObject();
  write_member(writer, "id", encode_base64url(options.user_id));
  write_member(writer, "name", options.user_name);
  write_member(writer, "displayName", options.user_display_name);
  writer.EndObject();
  write_string(writer, "pubKeyCredParams");
  writer.StartArray();
  for (const std::int32_t algorithm : options.algorithms) {
    writer.StartObject();
    write_member(writer, "type", "public-key");
    write_string(writer, "alg");
    writer.Int(algorithm);
    writer.EndObject();
  }
  writer.EndArray();
  write_descriptors(writer, "excludeCredentials", options.exclude_credentials);
  write_string(writer, "authenticatorSelection");
  writer.StartObject();
  write_member(writer, "userVerification", user_verification_name(options.user_verification));
  writer.EndObject();
  writer.EndObject();
  // Built from pointer and size, so the text is copied out before the buffer is destroyed.
  return {buffer.GetString(), buffer.GetSize()};
}

std::string write_request_options(const RequestOptions& options) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  write_member(writer, "challenge", encode_base64url(options.challenge));
  if (options.rp_id) {
    write_member(writer, "rpId", *options.rp_id);
  }
  write_descriptors(writer, "allowCredentials", options.allow_credentials);
  write_member(writer, "userVerification", user_verification_name(options.user_verification));
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

CreationOptions make_creation_options(const Origin& origin, const std::string& user_name) {
  CreationOptions options;
  options.challenge = random_bytes(32);
  options.rp_name = origin.host;
  options.rp_id = origin.host;
  options.user_id = random_bytes(32);
  options.user_name = user_name;
  options.user_display_name = user_name;
  // WebAuthn reads this list from most to least preferred, so swapping the two would change what
  // is asked for.
  options.algorithms = {-7, -8};
  options.user_verification = UserVerification::Preferred;
  return options;
}

// Throws as make_creation_options does when random_bytes fails. The allow list is left at its
// empty default, which is what makes the sign-in discoverable.
RequestOptions make_request_options(const Origin& origin) {
  RequestOptions options;
  options.challenge = random_bytes(32);
  options.rp_id = origin.host;
  options.user_verification = UserVerification::Preferred;
  return options;
}

}  // namespace webauthn
