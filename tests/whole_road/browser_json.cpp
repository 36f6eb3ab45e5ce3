/*
 * Writes the JSON options for creating and requesting a credential, and takes apart the JSON that
 * a program prints in reply. The writing side streams into a rapidjson buffer through shared
 * helpers and draws new random values on each call, so a caller that needs them later must keep
 * the returned text. The reading side goes from single_json_object to text, and error_reply
 * combines the two. Input of the wrong shape gives an empty optional rather than a test failure,
 * which leaves the verdict to the caller.
 */
#include "tests/whole_road/browser_json.hpp"

#include <cstdint>
#include <random>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace whole_road {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Encodes without padding characters. The single byte 0xFF gives index 63, '_', then its last two
// bits, filled up to 110000 (48), give 'w': "_w".
std::string base64url(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const std::uint8_t byte : bytes) {
    // Old bits are never cleared; they shift out at the top, and the mask below picks the six
    // wanted. At most 4 bits wait here, so count stays within 12.
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  // Two or four bits can be left over; zeros on the right fill them up to six.
  if (count > 0) {
    out += kAlphabet[(bits << (6 - count)) & 0x3F];
  }
  return out;
}

std::string random_base64url(std::size_t count) {
  std::random_device source;
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(source());
  }
  return base64url(bytes);
}

// Lengths are passed along because a string_view need not end in a null character.
void member(Writer& writer, std::string_view key, std::string_view value) {
  writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// With no ids the key is still written, with an empty array.
void descriptors(Writer& writer, const char* key, const std::vector<std::string>& ids) {
  writer.Key(key);
  writer.StartArray();
  for (const std::string& id : ids) {
    writer.StartObject();
    member(writer, "type", "public-key");
    member(writer, "id", id);
    writer.EndObject();
  }
  writer.EndArray();
}

}  // namespace

std::string random_challenge() {
  return random_base64url(32);
}

std::string creation_options(const CreationRequest& request) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  member(writer, "challenge", random_challenge());
  writer.Key("rp");
  writer.StartObject();
  member(writer, "name", "Example");
  member(writer, "id", kRpId);
  writer.EndObject();
  writer.Key("user");
  writer.StartObject();
  // A new ID on each call, even for the same user name: 16 bytes become 22 characters.
  member(writer, "id", random_base64url(16));
  member(writer, "name", request.user);
  member(writer, "displayName", request.user);
  writer.EndObject();
  writer.Key("pubKeyCredParams");
  writer.StartArray();
  // Keeps the order of the request, in which the format ranks algorithms by preference.
  for (const int algorithm : request.algorithms) {
    writer.StartObject();
    member(writer, "type", "public-key");
    writer.Key("alg");
    writer.Int(algorithm);
    writer.EndObject();
  }
  writer.EndArray();
  descriptors(writer, "excludeCredentials", request.excluded);
  writer.Key("authenticatorSelection");
  writer.StartObject();
  member(writer, "userVerification", request.user_verification);
  writer.EndObject();
  writer.EndObject();
  // Copies the text out, as the buffer ends with this function.
  return {buffer.GetString(), buffer.GetSize()};
}

std::string request_options(const std::vector<std::string>& allowed,
                            std::string_view user_verification) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  member(writer, "challenge", random_challenge());
  member(writer, "rpId", kRpId);
  descriptors(writer, "allowCredentials", allowed);
  member(writer, "userVerification", user_verification);
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

std::optional<rapidjson::Document> single_json_object(const std::string& output) {
  // Without kParseStopWhenDoneFlag anything after the first value but white space is an error.
  rapidjson::Document document;
  document.Parse(output.c_str(), output.size());
  if (document.HasParseError() || !document.IsObject()) {
    return std::nullopt;
  }
  return document;
}

// Descends one object per name; an empty path tests value itself. For {"user":{"id":"x"}} the path
// {"user", "id"} gives "x", while {"user"} gives nothing because an object is no string.
std::optional<std::string> text(const rapidjson::Value& value,
                                std::initializer_list<std::string_view> path) {
  const rapidjson::Value* at = &value;
  for (const std::string_view name : path) {
    // FindMember may only be called on an object, so this check comes first at each level.
    if (!at->IsObject()) {
      return std::nullopt;
    }
    const auto found = at->FindMember(
        rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size())));
    if (found == at->MemberEnd()) {
      return std::nullopt;
    }
    at = &found->value;
  }
  if (!at->IsString()) {
    return std::nullopt;
  }
  return std::string(at->GetString(), at->GetStringLength());
}

// Domain, code and name must all be present with the right type; a reply with a code of "1" as a
// string gives nothing.
std::optional<ErrorReply> error_reply(const std::string& output) {
  const auto document = single_json_object(output);
  if (!document || !document->HasMember("error") || !(*document)["error"].IsObject()) {
    return std::nullopt;
  }
  const rapidjson::Value& error = (*document)["error"];
  const auto domain = text(error, {"domain"});
  const auto name = text(error, {"name"});
  // HasMember comes before the subscript because rapidjson asserts on a missing member.
  if (!domain || !name || !error.HasMember("code") || !error["code"].IsInt64()) {
    return std::nullopt;
  }
  return ErrorReply{*domain, error["code"].GetInt64(), *name};
}

std::ostream& operator<<(std::ostream& out, const ErrorReply& reply) {
  return out << reply.domain << " " << reply.code << " " << reply.name;
}

// ErrorReply compares all its fields, so an expected reply matches only if the name agrees as well
// as the code.
ErrorReply extension_error(long long code, std::string_view name) {
  return {std::string(kExtensionDomain), code, std::string(name)};
}

ErrorReply quorvalin_error(long long code, std::string_view name) {
  return {std::string(kQuorvalinDomain), code, std::string(name)};
}

}  // namespace whole_road
