#include "webauthn/rp_id.hpp"

#include <algorithm>
#include <memory>

#include <libpsl.h>

namespace webauthn {

namespace {

struct PslFree {
  void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The newest of the list compiled into libpsl and the one the publicsuffix package installs.
// Loaded on first use and never changed afterwards.
const psl_ctx_t* suffix_list() {
  static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

bool is_label_suffix(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.ends_with(suffix) &&
         name[name.size() - suffix.size() - 1] == '.';
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

Result<std::string> check_rp_id(const Origin& origin, std::string_view rp_id,
                                std::string_view member) {
  using R = Result<std::string>;
  const std::string id = to_lower(rp_id);
  const std::string named = "`" + std::string(member) + "` " + quoted(rp_id);
  if (!is_valid_domain(id)) {
    return R::failure(named + " is not a valid domain");
  }
  if (id == origin.host) {
    return id;
  }
  const std::string mismatch =
      named + " is not the origin's host " + quoted(origin.host) + " or a registrable suffix of it";
  if (!is_label_suffix(origin.host, id)) {
    return R::failure(mismatch);
  }
  const psl_ctx_t* list = suffix_list();
  if (list == nullptr) {
    return R::failure(
        "the public suffix list is not available (install the package 'publicsuffix')");
  }
  if (psl_is_public_suffix(list, id.c_str()) != 0) {
    return R::failure(named + " is a public suffix, not a registrable domain");
  }
  // The host's registrable domain (its public suffix and one label more) must lie within the
  // identifier; libpsl gives none for a host that is itself a public suffix.
  const char* registrable = psl_registrable_domain(list, origin.host.c_str());
  if (registrable == nullptr || (id != registrable && !is_label_suffix(id, registrable))) {
    return R::failure(mismatch);
  }
  return id;
}

}  // namespace webauthn
