#pragma once
// Helpers for the front-end boundary tests: a temporary home (test_support's; the core's endpoint
// lookup creates its fallback directory there), callback objects that record what reaches them, and
// raw buffers.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "autofill_extension/boundary/callback_protocols.hpp"
#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/boundary_codec.hpp"
#include "testing/temporary_home.hpp"

namespace autofill_extension::testing_support {

using test_support::TemporaryHome;

// Records every delivery as text: "complete", or the error's description; and the thread.
template <class Protocol, class Response>
class Recorder : public Protocol {
 public:
  void onComplete(Response credential) override {
    deliveries.push_back("complete");
    completed.push_back(std::move(credential));
    thread = std::this_thread::get_id();
  }
  void onError(QuorvalinError error) override {
    deliveries.push_back(error.errorDescription());
    errors.push_back(error);
    thread = std::this_thread::get_id();
  }

  std::vector<std::string> deliveries;
  std::vector<Response> completed;
  std::vector<autofill_provider::QuorvalinError> errors;
  std::thread::id thread;
};

using RegistrationRecorder =
    Recorder<PreparePasskeyRegistrationCallbackProtocol, PasskeyRegistrationResponse>;
using AssertionRecorder =
    Recorder<PreparePasskeyAssertionCallbackProtocol, PasskeyAssertionResponse>;

// A core buffer holding `bytes`, made by the real core.
inline CoreBuffer core_buffer(const std::vector<std::uint8_t>& bytes) {
  CallStatus status{};
  return qv_autofill_buffer_from_bytes(static_cast<std::int32_t>(bytes.size()), bytes.data(),
                                       &status);
}

// The text a status carries, its buffer released through the core.
inline std::string take_error_text(CallStatus& status) {
  std::string text(reinterpret_cast<const char*>(status.errorBuffer.data),
                   static_cast<std::size_t>(status.errorBuffer.length));
  CallStatus ignored{};
  qv_autofill_buffer_free(status.errorBuffer, &ignored);
  status.errorBuffer = CoreBuffer{};
  return text;
}

}  // namespace autofill_extension::testing_support
