/*
 * Maps a system error to the DOMException name a page would get and writes both into one JSON
 * report, leaving the escaping to the writer.
 */
#include "webauthn/error_response.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/authentication_services/extension_errors.hpp"

namespace webauthn {

namespace {

void write_text(rapidjson::Writer<rapidjson::StringBuffer>& writer, std::string_view text) {
  // The length is passed because a string_view need not end in a null.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

std::string_view dom_exception_name(const platform::Error& error) {
  // The domain must match along with the code, since a code has meaning only within its domain: 2
  // counts only in the Quorvalin domain, and 102 there gives NotAllowedError.
  const bool excluded =
      (error.domain == platform::ASExtensionErrorDomain &&
       error.code ==
           static_cast<std::int64_t>(platform::ASExtensionErrorCode::MatchedExcludedCredential)) ||
      (error.domain == kQuorvalinErrorDomain && error.code == kExcludedCredentialMatchedCode);
  return excluded ? "InvalidStateError" : "NotAllowedError";
}

std::string error_response_json(const platform::Error& error) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("error");
  writer.StartObject();
  writer.Key("domain");
  write_text(writer, error.domain);
  writer.Key("code");
  writer.Int64(error.code);
  writer.Key("description");
  write_text(writer, error.localizedDescription());
  writer.Key("name");
  write_text(writer, dom_exception_name(error));
  writer.EndObject();
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace webauthn
