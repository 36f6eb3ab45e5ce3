/*
 * Checks a passkey request field by field and describes the first one out of bounds. Each request
 * type has an overload that lists its checks as lambdas; first_of runs them in order and stops at
 * the first text returned. The small checkers share one message format, so a refusal reads alike
 * whichever request it came from. Nothing is kept between calls.
 */
#include "apps/quorvalin_desktop/requests/request_checks.hpp"

#include <fmt/format.h>

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

constexpr std::size_t kMaxLabelBytes = 63;

std::string problem(std::string_view field, std::string_view what) {
  return fmt::format("Invalid request: `{}` {}", field, what);
}

// The limit itself is allowed: with a limit of 64, 64 bytes pass and 65 give "is longer than 64
// bytes (65)".
std::optional<std::string> longer_than(std::string_view field, std::size_t size,
                                       std::size_t limit) {
  if (size <= limit) {
    return std::nullopt;
  }
  return problem(field, fmt::format("is longer than {} bytes ({})", limit, size));
}

// One dot-free part of a host name. The emptiness test comes first because front() and back() need
// at least one character.
bool is_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' ||
      label.back() == '-') {
    return false;
  }
  for (const char c : label) {
    // Plain ASCII ranges, independent of the locale; an underscore, a space or any byte of a
    // non-ASCII letter fails, so an internationalized name passes only in its ASCII form.
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-') {
      return false;
    }
  }
  return true;
}

std::optional<std::string> rp_id_problem(const std::string& rp_id) {
  if (rp_id.empty()) {
    return problem("rpId", "is empty");
  }
  // is_host_name() tests the length as well, but asking here first gives an overlong name the
  // message about its size and not the vaguer one about its form.
  if (auto long_one = longer_than("rpId", rp_id.size(), kMaxRpIdBytes)) {
    return long_one;
  }
  if (!is_host_name(rp_id)) {
    return problem("rpId", "is not a host name");
  }
  return std::nullopt;
}

std::optional<std::string> hash_problem(const ap::Bytes& hash) {
  if (hash.size() == kClientDataHashBytes) {
    return std::nullopt;
  }
  return problem("clientDataHash",
                 fmt::format("is {} bytes, not {}", hash.size(), kClientDataHashBytes));
}

std::optional<std::string> ids_problem(std::string_view field, const std::vector<ap::Bytes>& ids) {
  // Stops at the first overlong entry and names its index, as in `allowedCredentials[2]`, counting
  // from 0. An empty list has no problem.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i].size() > kMaxCredentialIdBytes) {  // named only then: lists may be long
      return longer_than(fmt::format("{}[{}]", field, i), ids[i].size(), kMaxCredentialIdBytes);
    }
  }
  return std::nullopt;
}

// The first problem found, in the order given.
template <class... Problems>
std::optional<std::string> first_of(Problems&&... problems) {
  // The fold expands to one step per lambda, left to right. Once `found` is set, the remaining
  // steps do nothing, so their lambdas are not called. Both branches are void to give the
  // conditional a single type.
  std::optional<std::string> found;
  ((found ? void() : void(found = std::forward<Problems>(problems)())), ...);
  return found;
}

}  // namespace

bool is_host_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxRpIdBytes) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    // For "a.bc" the first pass tests "a" and moves start to 2; the second finds no dot, tests
    // "bc" and returns true. In "a." start becomes 2, the length of the name, where substr() is
    // still valid and gives an empty label, so a trailing dot is refused. Leading and doubled dots
    // fail the same way.
    if (!is_label(name.substr(start, dot == std::string_view::npos ? dot : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    start = dot + 1;
  }
}

std::optional<std::string> request_problem(const ap::PasskeyRegistrationRequest& request) {
  return first_of(
      [&] { return rp_id_problem(request.rpId); },
      [&] { return hash_problem(request.clientDataHash); },
      [&]() -> std::optional<std::string> {
        // Tested apart from the length because longer_than() accepts size 0. An empty userName, by
        // contrast, is accepted.
        if (request.userHandle.empty()) {
          return problem("userHandle", "is empty");
        }
        return longer_than("userHandle", request.userHandle.size(), kMaxUserHandleBytes);
      },
      [&] { return longer_than("userName", request.userName.size(), kMaxUserNameBytes); },
      [&] { return ids_problem("excludedCredentials", request.excludedCredentials); });
}

std::optional<std::string> request_problem(const ap::PasskeyAssertionRequest& request) {
  return first_of([&] { return rp_id_problem(request.rpId); },
                  [&] { return hash_problem(request.clientDataHash); },
                  [&] { return ids_problem("allowedCredentials", request.allowedCredentials); });
}

std::optional<std::string> request_problem(
    const ap::PasskeyAssertionWithoutUserInterfaceRequest& request) {
  return first_of(
      [&] { return rp_id_problem(request.rpId); },
      [&] { return hash_problem(request.clientDataHash); },
      [&] {
        return longer_than("credentialId", request.credentialId.size(), kMaxCredentialIdBytes);
      },
      [&]() -> std::optional<std::string> {
        // Here the handle and the name are optional: an absent one passes, and a present one is
        // held only to its upper limit, so an empty handle passes too.
        if (!request.userHandle) {
          return std::nullopt;
        }
        return longer_than("userHandle", request.userHandle->size(), kMaxUserHandleBytes);
      },
      [&]() -> std::optional<std::string> {
        if (!request.userName) {
          return std::nullopt;
        }
        return longer_than("userName", request.userName->size(), kMaxUserNameBytes);
      });
}

}  // namespace quorvalin_desktop
