/*
 * Builds the requests the browser host tests send, starts the host, and picks its answers apart. A
 * test starts a host with the road's environment, sends it text from ceremony_message around
 * options from creation, and passes what next_answer parses to the readers. next_answer must come
 * first: the readers look members up without checking that the answer is an object, which it has
 * already made sure of. The readers return nothing for an absent or mistyped member instead of
 * failing, so the test decides what that means.
 */
#include "tests/browser_host/host_session.hpp"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tests/whole_road/browser_json.hpp"

namespace browser_host_test {

std::string host_executable(const whole_road::Road& road) {
  const std::string extension = road.extension_executable();
  return extension.substr(0, extension.rfind('/')) + "/quorvalin-browser-host";
}

std::unique_ptr<NativeHost> start_host(const whole_road::Road& road,
                                       std::vector<std::string> arguments) {
  auto host = std::make_unique<NativeHost>(host_executable(road), arguments,
                                           road.environment({{"QV_OS_LOG", "stderr"}}),
                                           road.new_file("host") + ".err");
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and this function returns
  // a value. The caller therefore gets a host object even after a failed start.
  EXPECT_TRUE(host->started()) << "cannot start " << host_executable(road);
  return host;
}

std::string creation(const std::string& user, std::vector<int> algorithms,
                     std::vector<std::string> excluded) {
  return whole_road::creation_options(
      {user, std::move(algorithms), std::move(excluded), "required"});
}

std::string ceremony_message(std::string_view id, std::string_view type, std::string_view options,
                             std::string_view origin, std::string_view extra) {
  // Nothing is escaped: id, type and origin must need no JSON escaping, options must already be
  // JSON text, and extra must begin with its own comma.
  return R"({"id":")" + std::string(id) + R"(","type":")" + std::string(type) + R"(","origin":")" +
         std::string(origin) + R"(","options":)" + std::string(options) + std::string(extra) + "}";
}

std::optional<rapidjson::Document> next_answer(NativeHost& host) {
  const auto text = host.next_answer();
  if (!text) {
    ADD_FAILURE() << "no answer; the host's stderr:\n" << host.errors();
    return std::nullopt;
  }
  rapidjson::Document answer;
  answer.Parse(text->c_str(), text->size());
  if (answer.HasParseError() || !answer.IsObject() || !answer.HasMember("id")) {
    ADD_FAILURE() << "not an answer: " << *text;
    return std::nullopt;
  }
  return answer;
}

std::string id_of(const rapidjson::Value& answer) {
  // RapidJSON's operator[] asserts on a missing member, so the answer must have an id; next_answer
  // guarantees it. Null and an empty string both come back empty here.
  const auto& id = answer["id"];
  return id.IsString() ? std::string(id.GetString(), id.GetStringLength()) : std::string();
}

std::optional<std::string> error_text(const rapidjson::Value& answer, const char* member) {
  const auto error = answer.FindMember("error");
  if (error == answer.MemberEnd() || !error->value.IsObject()) {
    return std::nullopt;
  }
  const auto found = error->value.FindMember(member);
  if (found == error->value.MemberEnd() || !found->value.IsString()) {
    return std::nullopt;
  }
  return std::string(found->value.GetString(), found->value.GetStringLength());
}

std::optional<std::string> error_name(const rapidjson::Value& answer) {
  return error_text(answer, "name");
}

std::optional<long long> error_code(const rapidjson::Value& answer) {
  const auto error = answer.FindMember("error");
  // The order matters: each test makes the next lookup legal, since HasMember needs an object and
  // operator[] needs the member.
  if (error == answer.MemberEnd() || !error->value.IsObject() || !error->value.HasMember("code") ||
      !error->value["code"].IsInt64()) {
    return std::nullopt;
  }
  return error->value["code"].GetInt64();
}

std::optional<std::string> result_json(const rapidjson::Value& answer) {
  const auto result = answer.FindMember("result");
  if (result == answer.MemberEnd() || !result->value.IsObject()) {
    return std::nullopt;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The value is written out again from the parsed tree, so whitespace in the host's text is lost
  // while the members keep their order.
  result->value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace browser_host_test
