// The browser host's message reader on any bytes: it must never crash; a refusal always says why
// and its answer is one JSON object carrying the id the reader kept; an accepted create or get
// hands on options that are a JSON object again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <rapidjson/document.h>

#include "apps/quorvalin_browser_host/answer_message.hpp"
#include "apps/quorvalin_browser_host/request_message.hpp"

namespace {

bool is_object(std::string_view json) {
  rapidjson::Document document;
  document.Parse(json.data(), json.size());
  return !document.HasParseError() && document.IsObject();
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
  if (ceremony && !is_object(request.options)) {
    std::abort();
  }
  return 0;
}
