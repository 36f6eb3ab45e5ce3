// Feeds arbitrary text to the desktop's request reader. A text it reads is written again with the
// core's request writer and read once more, which must give the same message: the desktop reads
// every form the core writes, and nothing else that it would read differently.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "apps/quorvalin_desktop/requests/request_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"

namespace {

using quorvalin_desktop::MalformedRequest;
using quorvalin_desktop::read_request_message;
using quorvalin_desktop::ReadRequest;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ReadRequest read = read_request_message(text);
  const auto* message = std::get_if<autofill_provider::ExtensionRequestMessage>(&read);
  if (message == nullptr) {
    require(!std::get<MalformedRequest>(read).reason.empty());
    return 0;
  }
  std::string again;
  if (autofill_provider::write_request_message(*message, again)) {
    return 0;  // refused: a text held something that is not valid UTF-8
  }
  const ReadRequest reread = read_request_message(again);
  const auto* same = std::get_if<autofill_provider::ExtensionRequestMessage>(&reread);
  require(same != nullptr && same->sequenceNumber == message->sequenceNumber &&
          same->request == message->request);
  return 0;
}
