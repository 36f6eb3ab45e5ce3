// Feeds arbitrary text to both WebAuthn options readers. Options that read are written back and
// read again, which must give the same options, and are checked against a fixed origin as the
// program would, so that any rp id the reader lets through reaches the relying-party check.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webauthn/ceremony.hpp"
#include "webauthn/options_reader.hpp"
#include "webauthn/options_writer.hpp"

namespace {

using namespace webauthn;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

const Origin& origin() {
  static const Origin value = parse_origin("https://login.example.com").value();
  return value;
}

template <class Options>
void check(const Result<Options>& options, Result<Options> (*read)(std::string_view),
           std::string (*write)(const Options&)) {
  if (!options) {
    require(!options.error().empty());
    return;
  }
  const Result<Options> again = read(write(options.value()));
  require(again.ok() && again.value() == options.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<CreationOptions> creation = read_creation_options(text);
  check(creation, read_creation_options, write_creation_options);
  if (creation) {
    const auto prepared = prepare_registration(creation.value(), origin());
    require(!prepared || prepared.value().rp_id.ends_with("example.com"));
  }
  const Result<RequestOptions> request = read_request_options(text);
  check(request, read_request_options, write_request_options);
  if (request) {
    const auto prepared = prepare_sign_in(request.value(), origin(), std::nullopt);
    require(!prepared || prepared.value().rp_id.ends_with("example.com"));
  }
  return 0;
}
