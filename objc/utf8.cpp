#include "objc/utf8.hpp"

#include <cstddef>

namespace desktop_objc {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0u) == 0x80u;
}

// The length of the sequence starting with `lead` and the bounds of its second byte (which rule
// out overlong forms, surrogates and values past U+10FFFF); 0 for an invalid lead byte.
struct LeadRule {
  std::size_t length;
  unsigned char second_min;
  unsigned char second_max;
};

LeadRule rule_for(unsigned char lead) {
  if (lead < 0x80u)
    return {1, 0, 0};
  if (lead >= 0xC2u && lead <= 0xDFu)
    return {2, 0x80u, 0xBFu};
  if (lead == 0xE0u)
    return {3, 0xA0u, 0xBFu};
  if (lead == 0xEDu)
    return {3, 0x80u, 0x9Fu};
  if (lead >= 0xE1u && lead <= 0xEFu)
    return {3, 0x80u, 0xBFu};
  if (lead == 0xF0u)
    return {4, 0x90u, 0xBFu};
  if (lead >= 0xF1u && lead <= 0xF3u)
    return {4, 0x80u, 0xBFu};
  if (lead == 0xF4u)
    return {4, 0x80u, 0x8Fu};
  return {0, 0, 0};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const LeadRule rule = rule_for(lead);
    if (rule.length == 0 || bytes.size() - i < rule.length) {
      return false;
    }
    if (rule.length > 1) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (second < rule.second_min || second > rule.second_max) {
        return false;
      }
      for (std::size_t k = 2; k < rule.length; ++k) {
        if (!is_continuation(static_cast<unsigned char>(bytes[i + k]))) {
          return false;
        }
      }
    }
    i += rule.length;
  }
  return true;
}

}  // namespace desktop_objc
