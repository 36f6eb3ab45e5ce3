#pragma once
// A registration and a sign-in through quorvalin-autofill as a browser runs them: the relying
// party's options in a file, the program's one JSON object on standard output kept in another.
// Each returns nothing, after a test failure that shows the run, when the program did not print
// a credential. Thread-safe as Road's const members are.

#include <optional>
#include <string>
#include <vector>

#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/relying_party.hpp"
#include "tests/whole_road/road.hpp"

namespace whole_road {

struct Registration {
  std::string options_file;
  std::string response_file;
  std::string credential_id;  // base64url
  std::string user_handle;    // base64url, from the options
};

struct SignIn {
  std::string options_file;  // what the relying party asked (written or saved)
  std::string response_file;
  std::string credential_id;
};

// `host_options` go before the command, e.g. {"--os-version", "14.6"}.
std::optional<Registration> register_passkey(const Road& road, const CreationRequest& request,
                                             const std::vector<std::string>& host_options = {});

// sign-in --origin kOrigin, then `arguments`. With `options` (request options JSON) they are
// passed with --options; without, the program's own are saved with --save-options.
std::optional<SignIn> sign_in(const Road& road, const std::vector<std::string>& arguments,
                              const std::optional<std::string>& options = std::nullopt);

// The files of a registration and a sign-in with its credential, for RelyingParty::verify_all.
CeremonyFiles ceremony_files(const Registration& registration, const SignIn& sign_in);

}  // namespace whole_road
