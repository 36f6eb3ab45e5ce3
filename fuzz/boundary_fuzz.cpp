// Any bytes, lifted as any value that crosses the call boundary, give a value or a clean decoding
// error, never undefined behaviour. A decoded value must lower back to exactly the same bytes (the
// encoding has one form per value), which also catches a reader that skips or invents bytes.
// The first input byte picks the type; the rest is the buffer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "autofill_interface/boundary_codec.hpp"

namespace {

namespace codec = autofill_provider::boundary_codec;
namespace ap = autofill_provider;

template <class T>
void lift_and_check(std::span<const std::uint8_t> bytes) {
  auto lifted = codec::lift<T>(bytes);
  if (!lifted) {
    return;
  }
  const std::vector<std::uint8_t> again = codec::lower(*lifted.value);
  if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 10) {
    case 0:
      lift_and_check<ap::PasskeyRegistrationRequest>(bytes);
      break;
    case 1:
      lift_and_check<ap::PasskeyAssertionRequest>(bytes);
      break;
    case 2:
      lift_and_check<ap::PasskeyAssertionWithoutUserInterfaceRequest>(bytes);
      break;
    case 3:
      lift_and_check<ap::PasskeyRegistrationResponse>(bytes);
      break;
    case 4:
      lift_and_check<ap::PasskeyAssertionResponse>(bytes);
      break;
    case 5:
      lift_and_check<ap::QuorvalinError>(bytes);
      break;
    case 6:
      lift_and_check<ap::ConnectionStatus>(bytes);
      break;
    case 7:
      lift_and_check<std::string>(bytes);
      break;
    case 8:
      lift_and_check<ap::WindowDetails>(bytes);
      break;
    default:
      lift_and_check<ap::WindowHandleQueryResponse>(bytes);
      break;
  }
  return 0;
}
