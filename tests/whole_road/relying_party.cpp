/*
 * Checks passkey ceremonies by running Node scripts as child processes and judging them by exit
 * status and standard output. Options, responses and credentials pass between the steps as file
 * paths: a verified registration leaves a credential file, and its path is what a later
 * authentication check needs. Single checks start one process each, while the batch check hands
 * many ceremonies to one process as lines of JSON. The availability check belongs before all of
 * these, since it looks for node and runs the install script.
 */
#include "tests/whole_road/relying_party.hpp"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tests/whole_road/browser_json.hpp"

namespace whole_road {
namespace {

const std::string kVerify = std::string(QV_WEBAUTHN_DIR) + "/verify.mjs";
const std::string kInstall = std::string(QV_WEBAUTHN_DIR) + "/install.sh";
const std::string kVerifyBatch = std::string(QV_WHOLE_ROAD_DIR) + "/verify_batch.mjs";

// The compact writer puts no line breaks between members and escapes those inside strings, so each
// ceremony stays on exactly one line of the batch file.
std::string job_line(const CeremonyFiles& files) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  const auto member = [&writer](const char* key, const std::string& value) {
    writer.Key(key);
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  };
  writer.StartObject();
  member("origin", std::string(kOrigin));
  member("rpId", std::string(kRpId));
  member("registrationOptions", files.registration_options);
  member("registrationResponse", files.registration_response);
  member("authenticationOptions", files.authentication_options);
  member("authenticationResponse", files.authentication_response);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace

// A missing node yields a reason the caller can skip with. A failed install is instead recorded as
// a test failure, and the empty result lets the caller go on.
std::optional<std::string> verifier_unavailable(const Road& road) {
  if (!find_on_path("node")) {
    return "node is not installed, so no relying party can check the credentials";
  }
  ChildProcess install(kInstall, {}, road.environment(), road.file("install.out"),
                       road.file("install.err"));
  const auto exit = install.wait();
  EXPECT_TRUE(exit && exit->exited(0))
      << "tests/webauthn/install.sh failed (" << describe(exit) << "): " << install.errors();
  return std::nullopt;
}

// The lookup of node is dereferenced unchecked, so node must be on the path by now. The counter
// gives each run its own output files: verify-1.out and verify-1.err, then verify-2.out and so on.
RunResult RelyingParty::node(const std::vector<std::string>& arguments) const {
  const std::string name = road_.file("verify-" + std::to_string(++runs_));
  ChildProcess child(*find_on_path("node"), arguments, road_.environment(), name + ".out",
                     name + ".err");
  return run_to_end(child);
}

std::optional<std::string> RelyingParty::verify_registration(const std::string& options,
                                                             const std::string& response) const {
  const RunResult run = node({kVerify, "registration", "--options", options, "--response", response,
                              "--origin", std::string(kOrigin), "--rp-id", std::string(kRpId)});
  if (!run.exited(0)) {
    ADD_FAILURE() << "the registration in " << response << " does not verify: " << run.describe();
    return std::nullopt;
  }
  // The verifier's standard output is the credential record. It is kept beside the response, so a
  // response file r.json gives r.json.credential.
  const std::string credential = response + ".credential";
  write_file(credential, run.out);
  return credential;
}

bool RelyingParty::verify_authentication(const std::string& options, const std::string& response,
                                         const std::string& credential) const {
  const RunResult run =
      node({kVerify, "authentication", "--options", options, "--response", response, "--origin",
            std::string(kOrigin), "--rp-id", std::string(kRpId), "--credential", credential});
  EXPECT_TRUE(run.exited(0)) << "the assertion in " << response << " does not verify with "
                             << credential << ": " << run.describe();
  return run.exited(0);
}

// Returns the run unjudged, so a test can expect a refusal as well as a success. An empty
// credential leaves the option out, as a registration has none yet.
RunResult RelyingParty::check(const std::string& command, const std::string& options,
                              const std::string& response, const std::string& credential) const {
  std::vector<std::string> arguments{
      kVerify,  command,    "--options",          options,   "--response",
      response, "--origin", std::string(kOrigin), "--rp-id", std::string(kRpId)};
  if (!credential.empty()) {
    arguments.insert(arguments.end(), {"--credential", credential});
  }
  return node(arguments);
}

std::size_t RelyingParty::verify_all(const std::vector<CeremonyFiles>& ceremonies) const {
  std::string jobs;
  for (const CeremonyFiles& files : ceremonies) {
    jobs += job_line(files);
  }
  const std::string jobs_file = road_.file("ceremonies.jsonl");
  write_file(jobs_file, jobs);
  const RunResult run = node({kVerifyBatch, jobs_file});
  EXPECT_TRUE(run.exited(0)) << "verify_batch.mjs: " << run.describe();
  std::size_t verified = 0;
  // Counts the marker's occurrences in the raw output, so the script must print it without a space
  // after the colon. Comparing the count with the number of ceremonies is left to the caller.
  for (std::size_t at = run.out.find("\"verified\":true"); at != std::string::npos;
       at = run.out.find("\"verified\":true", at + 1)) {
    ++verified;
  }
  return verified;
}

}  // namespace whole_road
