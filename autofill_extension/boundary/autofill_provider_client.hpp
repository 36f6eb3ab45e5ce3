#pragma once
// The front end's handle on the core: `AutofillProviderClient` stands for one core client object,
// `initializeLogging` for the core's logging installation. Every method crosses the flat boundary
// (autofill_interface/autofill_provider.h); none reports a failure to its caller. A
// boundary fault (mismatched halves, a core fault, an undecodable result) stops the process.
//
// Thread-safety: every method may be called from any thread. Callbacks passed to a request stay
// alive in their handle map until the core releases them; the caller needs no reference of its own.

#include <memory>
#include <string>

#include "autofill_extension/boundary/callback_protocols.hpp"
#include "autofill_interface/autofill_provider.h"

namespace autofill_extension {

// Installs the core's logging pipeline; only the first call in a process has an effect. Like any
// first call into the core, it runs the interface check and registers the callback tables.
void initializeLogging();

class AutofillProviderClientProtocol {
 public:
  virtual ~AutofillProviderClientProtocol() = default;
  virtual ConnectionStatus getConnectionStatus() = 0;
  virtual void preparePasskeyRegistration(
      PasskeyRegistrationRequest request,
      std::shared_ptr<PreparePasskeyRegistrationCallbackProtocol> callback) = 0;
  virtual void preparePasskeyAssertion(
      PasskeyAssertionRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) = 0;
  virtual void preparePasskeyAssertionWithoutUserInterface(
      PasskeyAssertionWithoutUserInterfaceRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) = 0;
  virtual void cancelRequest(std::string context) = 0;
  virtual void reportCredentialSignal(CredentialSignal signal) = 0;
  virtual void sendNativeStatus(std::string key, std::string value) = 0;
};

class AutofillProviderClient : public AutofillProviderClientProtocol {
 public:
  // Creates a core client (its worker connects in the background) and wraps its handle.
  static std::shared_ptr<AutofillProviderClient> connect();

  // Takes over the one reference `pointer` carries. A null pointer stops the process.
  explicit AutofillProviderClient(QvAutofillClient* pointer);

  // An instance without a core object, as a base for other implementations of the protocol;
  // destroying it makes no call into the core. Its own methods must be overridden before use.
  struct NoPointer {};
  explicit AutofillProviderClient(NoPointer) {}

  // Drops the reference, if any; the core object is destroyed with its last reference.
  ~AutofillProviderClient() override;
  AutofillProviderClient(const AutofillProviderClient&) = delete;
  AutofillProviderClient& operator=(const AutofillProviderClient&) = delete;

  // The opaque handle of the core object (null without one). The instance keeps its reference.
  QvAutofillClient* pointer() const { return pointer_; }

  ConnectionStatus getConnectionStatus() override;
  void preparePasskeyRegistration(
      PasskeyRegistrationRequest request,
      std::shared_ptr<PreparePasskeyRegistrationCallbackProtocol> callback) override;
  void preparePasskeyAssertion(
      PasskeyAssertionRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) override;
  void preparePasskeyAssertionWithoutUserInterface(
      PasskeyAssertionWithoutUserInterfaceRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallbackProtocol> callback) override;
  void cancelRequest(std::string context) override;
  void reportCredentialSignal(CredentialSignal signal) override;
  void sendNativeStatus(std::string key, std::string value) override;

 private:
  // A clone of the handle: the reference that the called entry point consumes.
  QvAutofillClient* cloned_pointer() const;

  QvAutofillClient* pointer_ = nullptr;
};

}  // namespace autofill_extension
