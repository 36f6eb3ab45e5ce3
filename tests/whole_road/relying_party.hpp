#pragma once
// The relying party's server check of what the extension program printed: tests/webauthn/
// verify.mjs (@simplewebauthn/server) one response at a time, or verify_batch.mjs beside this
// file for many pairs in one node process.

#include <optional>
#include <string>
#include <vector>

#include "tests/whole_road/road.hpp"

namespace whole_road {

// Nothing when the verifier can run; else why not (node is missing), for GTEST_SKIP. Installs
// the verifier's pinned packages first (tests/webauthn/install.sh) and fails the test when that
// fails.
std::optional<std::string> verifier_unavailable(const Road& road);

// One registration and one sign-in with the credential it made; files in the road's directory.
struct CeremonyFiles {
  std::string registration_options;
  std::string registration_response;
  std::string authentication_options;
  std::string authentication_response;
};

// Not thread-safe: one RelyingParty belongs to the test's main thread.
class RelyingParty {
 public:
  explicit RelyingParty(const Road& road) : road_(road) {}

  // Verifies a registration response; the file of the verified credential, or nothing (and a
  // test failure with the verifier's reason).
  std::optional<std::string> verify_registration(const std::string& options,
                                                 const std::string& response) const;
  // Verifies an assertion against the credential file verify_registration made.
  bool verify_authentication(const std::string& options, const std::string& response,
                             const std::string& credential) const;
  // Runs the verifier once ("registration" or "authentication", `credential` for the latter) and
  // returns how it ended, for a test that expects a refusal.
  RunResult check(const std::string& command, const std::string& options,
                  const std::string& response, const std::string& credential = {}) const;
  // Verifies every pair in one run; the number that passed (failures are reported).
  std::size_t verify_all(const std::vector<CeremonyFiles>& ceremonies) const;

 private:
  RunResult node(const std::vector<std::string>& arguments) const;

  const Road& road_;
  mutable int runs_ = 0;
};

}  // namespace whole_road
