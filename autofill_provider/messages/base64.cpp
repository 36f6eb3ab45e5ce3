/*
 * Fixes the alphabet to the standard one and passes the core decoder's result or failure on
 * unchanged.
 */
#include "autofill_provider/messages/base64.hpp"

#include "core/encoding/base64.hpp"

namespace autofill_provider {

ReadResult<Bytes> decode_base64(std::string_view text) {
  return desktop_core::encoding::decode_base64(text,
                                               desktop_core::encoding::Base64Alphabet::Standard);
}

}  // namespace autofill_provider
