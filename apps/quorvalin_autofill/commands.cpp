#include "apps/quorvalin_autofill/commands.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "apps/quorvalin_autofill/extension_host.hpp"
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
constexpr int kCancelled = 1;
constexpr int kUsage = 2;

int usageError(const std::string& message) {
  std::fprintf(stderr, "quorvalin-autofill: %s\n", message.c_str());
  return kUsage;
}

std::optional<std::string> readAll(const std::optional<std::string>& file) {
  std::stringstream text;
  if (!file || *file == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  text << in.rdbuf();
  return text.str();
}

// The options in `file` (standard input for "-" or none), read with `reader`.
template <class Reader>
auto readOptions(const std::optional<std::string>& file, Reader reader, const std::string& kind)
    -> decltype(reader(std::string_view{})) {
  const auto text = readAll(file);
  if (!text) {
    return decltype(reader(std::string_view{}))::failure("cannot read the options file " +
                                                         file.value_or("-"));
  }
  auto read = reader(*text);
  if (!read) {
    return decltype(read)::failure("bad " + kind + " options: " + read.error());
  }
  return read;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text << '\n';
  return static_cast<bool>(out);
}

// Prints the response, or the error the extension ended the request with.
int report(const Outcome& outcome, const std::string& clientDataJson) {
  if (const auto* registered = std::get_if<Context::RegistrationCompleted>(&outcome)) {
    auto json = webauthn::registration_response_json(clientDataJson, *registered->credential);
    if (!json) {
      // A browser refuses a credential it cannot read; the page sees the request fail.
      platform::Error malformed;
      malformed.domain = "quorvalin-autofill";
      malformed.userInfo.emplace(platform::NSLocalizedDescriptionKey,
                                 "the credential is malformed: " + json.error());
      std::fprintf(stderr, "quorvalin-autofill: the credential is malformed: %s\n",
                   json.error().c_str());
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
  return kSuccess;
}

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
  if (command.user && !command.optionsFile) {
    options = webauthn::make_creation_options(origin.value(), *command.user);
  } else {
    auto read = readOptions(command.optionsFile, webauthn::read_creation_options, "creation");
    if (!read) {
      return usageError(read.error());
    }
    options = std::move(read).value();
  }
  auto prepared = webauthn::prepare_registration(options, origin.value());
  if (!prepared) {
    return usageError(prepared.error());
  }
  if (command.saveOptions &&
      !writeFile(*command.saveOptions, webauthn::write_creation_options(options))) {
    return usageError("cannot write " + *command.saveOptions);
  }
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
  webauthn::RequestOptions options;
  if (command.discoverable) {
    options = webauthn::make_request_options(origin.value());
  } else {
    auto read = readOptions(command.optionsFile, webauthn::read_request_options, "request");
    if (!read) {
      return usageError(read.error());
    }
    options = std::move(read).value();
  }

  std::optional<webauthn::ChosenCredential> chosen;
  if (command.credentialId) {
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
    return usageError("--user-name, --user-handle and --record-identifier need --credential-id");
  }
  if (command.withoutUserInterface && !chosen) {
    return usageError("--without-user-interface needs the identity flags (--credential-id ...)");
  }
  auto prepared = webauthn::prepare_sign_in(options, origin.value(), chosen);
  if (!prepared) {
    return usageError(prepared.error());
  }
  if (command.saveOptions &&
      !writeFile(*command.saveOptions, webauthn::write_request_options(options))) {
    return usageError("cannot write " + *command.saveOptions);
  }
  const auto& ready = prepared.value();
  EntryPoint entryPoint;
  if (!chosen) {
    entryPoint = [&ready](auto& controller) {
      controller.prepareCredentialList({}, ready.parameters);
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
  std::shared_ptr<platform::TextField> label;
  const Outcome outcome = runExtension(
      [&label](autofill_extension::CredentialProviderViewController& controller) {
        controller.prepareInterfaceForExtensionConfiguration();
        label = controller.statusLabel();
      },
      settings.window, "the configuration to complete");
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
