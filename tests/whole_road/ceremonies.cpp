/*
 * Runs a registration or a sign-in through the extension program and keeps both sides of the
 * exchange as files. Each run takes a new file name from Road, passes the options file on the
 * command line, and accepts the output only if credential_id finds an ID in it. The response then
 * goes beside the options under the same name plus ".response". ceremony_files joins the paths of
 * one registration and one sign-in for later verification.
 */
#include "tests/whole_road/ceremonies.hpp"

#include <gtest/gtest.h>

namespace whole_road {
namespace {

// The credential's ID from the program's output; a test failure when it printed anything else.
std::optional<std::string> credential_id(const RunResult& run) {
  const auto document = single_json_object(run.out);
  const auto id = document ? text(*document, {"id"}) : std::nullopt;
  // Both are required: an ID printed by a run that did not exit with 0 still counts as a failure.
  if (!run.exited(0) || !id) {
    ADD_FAILURE() << "no credential: " << run.describe();
    return std::nullopt;
  }
  return id;
}

}  // namespace

std::optional<Registration> register_passkey(const Road& road, const CreationRequest& request,
                                             const std::vector<std::string>& host_options) {
  Registration registration;
  registration.options_file = road.new_file("creation") + ".json";
  const std::string options = creation_options(request);
  // Has to be written before the run, which is given only the path.
  write_file(registration.options_file, options);
  std::vector<std::string> arguments = host_options;
  arguments.insert(arguments.end(), {"register", "--origin", std::string(kOrigin), "--options",
                                     registration.options_file});
  const RunResult run = road.extension(arguments);
  const auto id = credential_id(run);
  if (!id) {
    return std::nullopt;
  }
  registration.response_file = registration.options_file + ".response";
  write_file(registration.response_file, run.out);
  registration.credential_id = *id;
  rapidjson::Document written;
  // creation_options draws the user ID itself and returns only the text, so the handle is read
  // back from there.
  written.Parse(options.c_str(), options.size());
  registration.user_handle = text(written, {"user", "id"}).value_or("");
  return registration;
}

std::optional<SignIn> sign_in(const Road& road, const std::vector<std::string>& arguments,
                              const std::optional<std::string>& options) {
  SignIn signed_in;
  signed_in.options_file = road.new_file("request") + ".json";
  std::vector<std::string> all{"sign-in", "--origin", std::string(kOrigin)};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // Either the test writes the options file or the program is told to save its own there, so
  // options_file names the request in both cases.
  if (options) {
    write_file(signed_in.options_file, *options);
    all.insert(all.end(), {"--options", signed_in.options_file});
  } else {
    all.insert(all.end(), {"--save-options", signed_in.options_file});
  }
  const RunResult run = road.extension(all);
  const auto id = credential_id(run);
  if (!id) {
    return std::nullopt;
  }
  signed_in.response_file = signed_in.options_file + ".response";
  write_file(signed_in.response_file, run.out);
  signed_in.credential_id = *id;
  return signed_in;
}

CeremonyFiles ceremony_files(const Registration& registration, const SignIn& sign_in) {
  // Filled by position: options before response, registration before sign-in.
  return {registration.options_file, registration.response_file, sign_in.options_file,
          sign_in.response_file};
}

}  // namespace whole_road
