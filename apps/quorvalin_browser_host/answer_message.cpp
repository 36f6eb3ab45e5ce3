/*
 * Writes each answer as one JSON object in memory and checks its size before handing it back. A
 * shared template writes the id and the braces, and a lambda adds the member that tells a result
 * from an error. The three public functions end in the same size check, which swaps an oversized
 * answer for an error made by the same code as other errors.
 */
#include "apps/quorvalin_browser_host/answer_message.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "apps/quorvalin_browser_host/framing.hpp"

namespace browser_host {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The explicit length means the view needs no terminator and a null byte inside it does not cut
// the text short.
void text(Writer& writer, std::string_view value) {
  writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// {"id":ID, then what `body` writes, then }.
template <class Body>
std::string answer(const AnswerId& id, const Body& body) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writer.Key("id");
  if (id) {
    text(writer, *id);
  } else {
    writer.Null();
  }
  // The object is open at this point, so body has to write complete pairs of key and value.
  body(writer);
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

std::string error_object_answer(const AnswerId& id, const BrowserError& error) {
  return answer(id, [&error](Writer& writer) {
    writer.Key("error");
    writer.StartObject();
    writer.Key("name");
    text(writer, error.name);
    writer.Key("message");
    text(writer, error.message);
    writer.Key("domain");
    text(writer, error.domain);
    writer.Key("code");
    writer.Int64(error.code);
    if (error.reason) {
      writer.Key("reason");
      text(writer, *error.reason);
    }
    writer.EndObject();
  });
}

// `answer` itself when it fits the limit; otherwise the error that says it did not.
std::string within_limit(std::string answer, const AnswerId& id) {
  // An answer of exactly kMaxMessageBytes passes.
  if (answer.size() <= kMaxMessageBytes) {
    return answer;
  }
  const BrowserError too_large =
      host_error(HostErrorCode::AnswerTooLarge, "the answer of " + std::to_string(answer.size()) +
                                                    " bytes is over the 1 MiB limit");
  // Apart from the id the refusal is short, so dropping the id is enough when it is still too
  // long.
  std::string refusal = error_object_answer(id, too_large);
  return refusal.size() <= kMaxMessageBytes ? refusal
                                            : error_object_answer(std::nullopt, too_large);
}

}  // namespace

std::string result_answer(const AnswerId& id, std::string_view result) {
  return within_limit(answer(id,
                             [result](Writer& writer) {
                               writer.Key("result");
                               // RawValue copies the text without escaping or checking it, so
                               // result must already be one valid JSON object; the type argument
                               // does not verify that.
                               writer.RawValue(result.data(), result.size(),
                                               rapidjson::kObjectType);
                             }),
                      id);
}

std::string error_answer(const AnswerId& id, const BrowserError& error) {
  return within_limit(error_object_answer(id, error), id);
}

// An unreachable desktop is reported under "result", not "error", since the status request itself
// was answered.
std::string status_answer(const AnswerId& id, bool desktop_reachable, std::string_view message) {
  return within_limit(answer(id,
                             [&](Writer& writer) {
                               writer.Key("result");
                               writer.StartObject();
                               writer.Key("desktopReachable");
                               writer.Bool(desktop_reachable);
                               writer.Key("message");
                               text(writer, message);
                               writer.EndObject();
                             }),
                      id);
}

}  // namespace browser_host
