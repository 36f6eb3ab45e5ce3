#pragma once
// The core's connection to the desktop application.
//
// `connect` creates a client and starts its worker thread, which connects to the endpoint "af" in
// the background; it never blocks and never fails because the desktop application is absent (the
// status then turns Disconnected). A client never reconnects: a new attempt is a new client.
//
// Thread-safety: every operation may be called from any thread except the client's own worker
// (callbacks run there; a request from inside one could block the worker on a full channel, so
// it is refused with std::logic_error).
// Lifetime: shared by reference counting. Releasing the last reference closes the outgoing
// channel; the worker then ends on its own, and callbacks still waiting are released uncalled.

#include <memory>
#include <string>

#include "autofill_provider/result_callback.hpp"

namespace autofill_provider {

class AutofillProviderClient {
 public:
  // Creates a client for the endpoint path of "af" and starts its worker.
  // Throws std::runtime_error("failed to spawn thread") if the worker cannot be started, and
  // std::runtime_error("Could not find user cache directory") if the path has no home to go to.
  static std::shared_ptr<AutofillProviderClient> connect();

  // As `connect`, with the endpoint path given instead of computed (tools and tests).
  static std::shared_ptr<AutofillProviderClient> connect_to(std::string endpoint_path);

  virtual ~AutofillProviderClient() = default;

  virtual ConnectionStatus get_connection_status() const = 0;

  // Request operations. The callback receives at most one result (see callbacks.hpp); a request
  // on a client that is not Connected fails at once on the calling thread with Disconnected.
  // They may block while 32 messages wait unsent. Faults are exceptions: PoisonedLock
  // ("response callbacks queue mutex should not be poisoned") once a callback has thrown with
  // the registry locked, and whatever a callback throws from an immediate failure.
  virtual void prepare_passkey_registration(
      PasskeyRegistrationRequest request,
      std::shared_ptr<PreparePasskeyRegistrationCallback> callback) = 0;
  virtual void prepare_passkey_assertion(
      PasskeyAssertionRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallback> callback) = 0;
  virtual void prepare_passkey_assertion_without_user_interface(
      PasskeyAssertionWithoutUserInterfaceRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallback> callback) = 0;
  // One-way messages: nothing is reported, not even a failure.
  virtual void cancel_request(std::string context) = 0;
  virtual void report_credential_signal(CredentialSignal signal) = 0;
  virtual void send_native_status(std::string key, std::string value) = 0;

  // Operations the front end does not call.
  virtual bool is_available() const = 0;
  virtual void get_lock_status(std::shared_ptr<GetLockStatusCallback> callback) = 0;
  virtual void get_window_handle(std::shared_ptr<GetWindowHandleQueryCallback> callback) = 0;

 protected:
  AutofillProviderClient() = default;
};

}  // namespace autofill_provider
