#pragma once
// The host from a test's own copy of the bundle (whole_road::Road), and the messages the tests
// send it: a create or a get at whole_road::kOrigin, and readers of its answers.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "tests/browser_host/native_host.hpp"
#include "tests/whole_road/road.hpp"

namespace browser_host_test {

// The host beside quorvalin-autofill in the road's copy.
std::string host_executable(const whole_road::Road& road);

// Starts the host in the road's HOME with its OS log on standard error; a test failure when it
// cannot start. Default caller: the bundle's extension in Chromium.
std::unique_ptr<NativeHost> start_host(const whole_road::Road& road,
                                       std::vector<std::string> arguments = {
                                           std::string(kChromiumCaller)});

// whole_road's creation options for `user` at kRpId (random challenge and user id).
std::string creation(const std::string& user, std::vector<int> algorithms = {-7},
                     std::vector<std::string> excluded = {});

// {"id":ID,"type":TYPE,"origin":ORIGIN,"options":OPTIONS}, then `extra` members (",..." text).
std::string ceremony_message(std::string_view id, std::string_view type, std::string_view options,
                             std::string_view origin = "https://example.com",
                             std::string_view extra = "");

// The next answer, parsed; a test failure when none comes or it is not a JSON object with an id.
std::optional<rapidjson::Document> next_answer(NativeHost& host);

// The answer's `id` (empty for null), its error's `name`, or its `result` as compact JSON.
std::string id_of(const rapidjson::Value& answer);
std::optional<std::string> error_name(const rapidjson::Value& answer);
std::optional<std::string> result_json(const rapidjson::Value& answer);
// A string member of the answer's error ("domain", "reason"), or nothing.
std::optional<std::string> error_text(const rapidjson::Value& answer, const char* member);
std::optional<long long> error_code(const rapidjson::Value& answer);

}  // namespace browser_host_test
