// The browser host's message reader on any bytes: it must never crash; a refusal always says why
// and its answer is one JSON object carrying the id the reader kept; an accepted create or get
// hands on options that are a JSON object; nothing accepted nests deeper than the reader's bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "apps/quorvalin_browser_host/answer_message.hpp"
#include "apps/quorvalin_browser_host/request_message.hpp"

namespace {

bool is_object(std::string_view json) {
  rapidjson::Document document;
  document.Parse(json.data(), json.size());
  return !document.HasParseError() && document.IsObject();
}

// How many arrays and objects are open at once at the deepest point of `root`, without recursion.
unsigned depth_of(const rapidjson::Value& root) {
  unsigned deepest = 0;
  std::vector<std::pair<const rapidjson::Value*, unsigned>> todo{{&root, 0u}};
  while (!todo.empty()) {
    const auto [value, above] = todo.back();
    todo.pop_back();
    if (value->IsObject()) {
      for (const auto& member : value->GetObject()) {
        todo.emplace_back(&member.value, above + 1);
      }
    } else if (value->IsArray()) {
      for (const auto& element : value->GetArray()) {
        todo.emplace_back(&element, above + 1);
      }
    } else {
      continue;
    }
    deepest = std::max(deepest, above + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)browser_host::leading_id(text);
  const auto read = browser_host::read_request(text);
  if (const auto* bad = std::get_if<browser_host::BadRequest>(&read)) {
    const std::string answer = browser_host::error_answer(
        bad->id, browser_host::host_error(browser_host::HostErrorCode::BadMessage, bad->message));
    if (bad->message.empty() || !is_object(answer)) {
      std::abort();
    }
    return 0;
  }
  const auto& request = std::get<browser_host::HostRequest>(read);
  const bool ceremony = request.type == browser_host::RequestType::Create ||
                        request.type == browser_host::RequestType::Get;
  if (ceremony && (request.options == nullptr || !request.options->IsObject())) {
    std::abort();
  }
  if (request.message == nullptr || depth_of(*request.message) > browser_host::kMaxMessageDepth) {
    std::abort();
  }
  return 0;
}
