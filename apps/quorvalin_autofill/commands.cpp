/*
 * Carries out the four commands: each turns its flags into a request, hands an entry point to
 * runExtension, and lets report print the outcome and pick the exit status. Register and sign-in
 * follow the same order: parse the origin, obtain the options, prepare the ceremony, check the
 * size, save the options if asked, then run the extension. The client data built while preparing
 * stays here and rejoins the response in report. Whatever is refused on the way returns through
 * usageError, before a controller exists.
 */
#include "apps/quorvalin_autofill/commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "apps/quorvalin_autofill/extension_host.hpp"
#include "apps/quorvalin_autofill/options_input.hpp"
#include "apps/quorvalin_autofill/request_size.hpp"
#include "platform/foundation/localized_string.hpp"
#include "webauthn/base64url.hpp"
#include "webauthn/ceremony.hpp"
#include "webauthn/error_response.hpp"
#include "webauthn/options_reader.hpp"
#include "webauthn/options_writer.hpp"
#include "webauthn/responses.hpp"

namespace quorvalin_autofill {

using Context = platform::ASCredentialProviderExtensionContext;

namespace {

constexpr int kSuccess = 0;
// Also the status for a registration that completed with a credential report cannot turn into
// JSON.
constexpr int kCancelled = 1;
constexpr int kUsage = 2;

int usageError(const std::string& message) {
  std::fprintf(stderr, "quorvalin-autofill: %s\n", message.c_str());
  return kUsage;
}

// The options in `file` ("-": standard input), read with `reader`.
template <class Reader>
auto readOptions(const std::string& file, Reader reader, const std::string& kind)
    -> decltype(reader(std::string_view{})) {
  using Read = decltype(reader(std::string_view{}));
  // The reader is not called to work out the return type; decltype only inspects its result type,
  // so the reader first runs once the text is in hand.
  const OptionsText input = readOptionsText(file);
  if (input.failed()) {
    return Read::failure(input.error);
  }
  auto read = reader(input.text);
  if (!read) {
    // The prefix tells a parse failure from a read failure, which passes through unchanged above.
    // With kind "creation" the message starts "bad creation options: ".
    return Read::failure("bad " + kind + " options: " + read.error());
  }
  return read;
}

// Options a caller piped or redirected to standard input without --options: their text, or an
// empty text when standard input carries none (a terminal, /dev/null, an empty pipe or file).
OptionsText unannouncedOptions() {
  // Callers test failed() first and then text.empty(), which here means that no options were
  // given.
  return standardInputCarriesData() ? readOptionsText("-") : OptionsText{};
}

// Writes `text` and a newline to `path`; the reason when the write or the close fails (a full
// disk shows at either).
std::optional<std::string> writeFile(const std::string& path, const std::string& text) {
  // Reads errno when called, not when defined, so it must run before another call can overwrite
  // errno.
  const auto reason = [&path] { return "cannot write " + path + ": " + std::strerror(errno); };
  // The umask narrows 0666 for a new file, for example to 0644 under 022. The file is emptied on
  // opening, so options read from the same path must be in memory by now, as they are in both
  // callers.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return reason();
  }
  const std::string line = text + '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    // A write may take only part of the line. If 60 of 100 bytes go out, the next round starts at
    // offset 60 with 40 left; an interrupted call is repeated from the same offset.
    const ssize_t put = ::write(fd, line.data() + written, line.size() - written);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      // The message is built before the descriptor is closed, since close may change errno.
      auto failed = reason();
      ::close(fd);
      return failed;
    }
    written += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) {
    return reason();
  }
  return std::nullopt;
}

// Prints the response, or the error the extension ended the request with.
int report(const Outcome& outcome, const std::string& clientDataJson) {
  if (const auto* registered = std::get_if<Context::RegistrationCompleted>(&outcome)) {
    // Building the registration JSON can fail because the credential has to be readable; the
    // assertion branch below has no such failure path.
    auto json = webauthn::registration_response_json(clientDataJson, *registered->credential);
    if (!json) {
      // A browser refuses a credential it cannot read; the page sees the request fail.
      platform::Error malformed;
      malformed.domain = "quorvalin-autofill";
      malformed.userInfo.emplace(platform::NSLocalizedDescriptionKey,
                                 "the credential is malformed: " + json.error());
      std::fprintf(stderr, "quorvalin-autofill: the credential is malformed: %s\n",
                   json.error().c_str());
      // The caller still gets one JSON object on standard output, as for a request the extension
      // cancelled.
      std::printf("%s\n", webauthn::error_response_json(malformed).c_str());
      return kCancelled;
    }
    std::printf("%s\n", json.value().c_str());
    return kSuccess;
  }
  if (const auto* asserted = std::get_if<Context::AssertionCompleted>(&outcome)) {
    std::printf(
        "%s\n",
        webauthn::authentication_response_json(clientDataJson, *asserted->credential).c_str());
    return kSuccess;
  }
  if (const auto* cancelled = std::get_if<Context::Cancelled>(&outcome)) {
    std::printf("%s\n", webauthn::error_response_json(cancelled->error).c_str());
    return kCancelled;
  }
  // The other kinds of outcome print nothing and count as success. A new kind that means failure
  // needs its own branch above.
  return kSuccess;
}

// The sign-in's options: from --options, else from what was piped or redirected to standard
// input; with neither, a discoverable sign-in's.
webauthn::Result<webauthn::RequestOptions> signInOptions(const SignInCommand& command,
                                                         const webauthn::Origin& origin) {
  using Read = webauthn::Result<webauthn::RequestOptions>;
  const OptionsText input =
      command.optionsFile ? readOptionsText(*command.optionsFile) : unannouncedOptions();
  // Checked before the empty test below, so that a failed read is not mistaken for absent options.
  if (input.failed()) {
    return Read::failure(input.error);
  }
  // Only a missing --options falls back to the discoverable sign-in. An explicit "--options -"
  // with empty input goes on to the parser instead.
  if (!command.optionsFile && input.text.empty()) {
    return webauthn::make_request_options(origin);
  }
  auto read = webauthn::read_request_options(input.text);
  if (!read) {
    return Read::failure("bad request options: " + read.error());
  }
  return read;
}

// Gives nothing both for an absent flag and for text that does not decode, so a caller that must
// tell the two apart looks at the flag itself.
std::optional<webauthn::Bytes> decodeFlag(const std::optional<std::string>& value) {
  if (!value) {
    return std::nullopt;
  }
  return webauthn::decode_base64url(*value);
}

}  // namespace

int runRegister(const RegisterCommand& command, const AppliedSettings& settings) {
  const auto origin = webauthn::parse_origin(command.origin);
  if (!origin) {
    return usageError(origin.error());
  }
  webauthn::CreationOptions options;
  // --options takes precedence: when both flags are given, the user name is not used.
  if (command.user && !command.optionsFile) {
    // Standard input is looked at even though --user needs none of it, so that piped options are
    // refused aloud rather than silently dropped.
    const OptionsText piped = unannouncedOptions();
    if (piped.failed()) {
      return usageError(piped.error);
    }
    if (!piped.text.empty()) {
      return usageError(
          "standard input holds options and --user asks for a typical registration: pass "
          "--options - to use the options, or leave standard input empty");
    }
    options = webauthn::make_creation_options(origin.value(), *command.user);
  } else {
    // Without either flag the file defaults to "-", so the options are expected on standard input.
    auto read =
        readOptions(command.optionsFile.value_or("-"), webauthn::read_creation_options, "creation");
    if (!read) {
      return usageError(read.error());
    }
    options = std::move(read).value();
  }
  auto prepared = webauthn::prepare_registration(options, origin.value());
  if (!prepared) {
    return usageError(prepared.error());
  }
  if (const auto refusal = registrationTooLarge(*prepared.value().request)) {
    return usageError(*refusal);
  }
  // Saved only after the preparation and the size check have passed, and before the extension
  // runs, so a failed save still ends with status 2 and no request.
  if (command.saveOptions) {
    if (const auto failed =
            writeFile(*command.saveOptions, webauthn::write_creation_options(options))) {
      return usageError(*failed);
    }
  }
  // The lambda holds this by reference; that works because runExtension returns only after the run
  // loop has stopped.
  const auto request = prepared.value().request;
  const Outcome outcome = runExtension(
      [&request](auto& controller) { controller.prepareInterfaceForPasskeyRegistration(request); },
      settings.window, "the desktop application to create the passkey");
  return report(outcome, prepared.value().client_data_json);
}

int runSignIn(const SignInCommand& command, const AppliedSettings& settings) {
  const auto origin = webauthn::parse_origin(command.origin);
  if (!origin) {
    return usageError(origin.error());
  }
  auto read = signInOptions(command, origin.value());
  if (!read) {
    return usageError(read.error());
  }
  const webauthn::RequestOptions options = std::move(read).value();

  // Whether this is set decides which size check applies and which entry point is called.
  std::optional<webauthn::ChosenCredential> chosen;
  if (command.credentialId) {
    // Both values are decoded before either is judged. A missing or undecodable user handle is
    // reported together with a missing user name, while the record identifier may stay absent.
    const auto id = decodeFlag(command.credentialId);
    const auto handle = decodeFlag(command.userHandle);
    if (!id || id->empty()) {
      return usageError("--credential-id is not base64url");
    }
    if (!command.userName || !handle) {
      return usageError("--credential-id needs --user-name and a base64url --user-handle");
    }
    chosen = webauthn::ChosenCredential{*id, *command.userName, *handle, command.recordIdentifier};
  } else if (command.userName || command.userHandle || command.recordIdentifier) {
    // Identity flags without a credential ID are refused, since ignoring them would quietly turn
    // the request into a plain credential list.
    return usageError("--user-name, --user-handle and --record-identifier need --credential-id");
  }
  if (command.withoutUserInterface && !chosen) {
    return usageError("--without-user-interface needs the identity flags (--credential-id ...)");
  }
  auto prepared = webauthn::prepare_sign_in(options, origin.value(), chosen);
  if (!prepared) {
    return usageError(prepared.error());
  }
  const auto& ready = prepared.value();
  // The check follows the form that will be sent: the single request for a chosen credential,
  // otherwise the parameters that go with the list.
  if (const auto refusal =
          chosen ? chosenSignInTooLarge(*ready.request) : signInTooLarge(*ready.parameters)) {
    return usageError(*refusal);
  }
  if (command.saveOptions) {
    if (const auto failed =
            writeFile(*command.saveOptions, webauthn::write_request_options(options))) {
      return usageError(*failed);
    }
  }
  // The three lambdas have different types, so a std::function holds whichever applies. They refer
  // to ready, and so prepared must outlive the run.
  EntryPoint entryPoint;
  if (!chosen) {
    entryPoint = [&ready](auto& controller) {
      controller.prepareCredentialList(ready.service_identifiers, ready.parameters);
    };
  } else if (command.withoutUserInterface) {
    entryPoint = [&ready](auto& controller) {
      controller.provideCredentialWithoutUserInteraction(ready.request);
    };
  } else {
    entryPoint = [&ready](auto& controller) {
      controller.prepareInterfaceToProvideCredential(ready.request);
    };
  }
  const Outcome outcome =
      runExtension(entryPoint, settings.window, "the desktop application to sign in");
  return report(outcome, ready.client_data_json);
}

int runConfigure(const AppliedSettings& settings) {
  // Shared ownership keeps the label alive after runExtension has destroyed the controller. Its
  // text is read only then, so it shows the state at the end of the request.
  std::shared_ptr<platform::TextField> label;
  const Outcome outcome = runExtension(
      [&label](autofill_extension::CredentialProviderViewController& controller) {
        controller.prepareInterfaceForExtensionConfiguration();
        label = controller.statusLabel();
      },
      settings.window, "the configuration to complete");
  // Stays null when the interface could not be loaded, because the entry point never ran.
  if (label) {
    std::printf("%s\n", label->stringValue().c_str());
  }
  return report(outcome, "");
}

int runPasswords(const std::vector<std::string>& services, const AppliedSettings& settings) {
  std::vector<platform::ASCredentialServiceIdentifier> identifiers;
  for (const auto& service : services) {
    const bool isURL = service.find("://") != std::string::npos;
    identifiers.push_back({service, isURL ? platform::ASCredentialServiceIdentifier::Type::URL
                                          : platform::ASCredentialServiceIdentifier::Type::Domain});
  }
  const Outcome outcome = runExtension(
      [&identifiers](auto& controller) { controller.prepareCredentialList(identifiers); },
      settings.window, "the password list");
  return report(outcome, "");
}

}  // namespace quorvalin_autofill
