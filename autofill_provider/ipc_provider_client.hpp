#pragma once
// The implementation of the core's AutofillProviderClient over the IPC library: numbered requests,
// the callback registry shared with the worker thread, and the outgoing channel to the IPC
// connection task.
//
// Thread-safety: all operations may be called concurrently from any thread except the worker's
// own; there a request operation throws std::logic_error instead of risking a blocking send (or
// a registry lock) on the thread that has to make room for it.
// Lifetime: the destructor closes the outgoing channel and waits for the worker to end (the
// connection task first writes what is still queued). When the last reference is dropped on the
// worker itself, from inside a callback, the worker is detached instead and ends on its own; it
// owns everything it touches.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "autofill_provider/autofill_provider_client.hpp"
#include "autofill_provider/callback.hpp"
#include "autofill_provider/messages/extension_request.hpp"
#include "autofill_provider/receive_loop.hpp"
#include "core/ipc/async/channel.hpp"

namespace autofill_provider {

// Capacity of each of the two channels between the client and its connection task.
inline constexpr std::size_t kChannelCapacity = 32;

// Why a request whose text of `size` bytes does not fit in one frame was not sent. The request
// fails alone: its callback receives Internal("Error sending message: Internal error occurred: "
// followed by this text), and the connection stays up.
std::string oversized_message_text(std::size_t size);

class IpcProviderClient final : public AutofillProviderClient {
 public:
  struct Options {
    std::string endpoint_path;
    // The first number the counter hands out (tests start near the wrap-around).
    std::uint32_t first_sequence_number = 1;
  };

  // Creates the client and starts its worker. Throws std::runtime_error("failed to spawn thread")
  // if the thread cannot be started.
  static std::shared_ptr<IpcProviderClient> start(Options options);

  ~IpcProviderClient() override;
  IpcProviderClient(const IpcProviderClient&) = delete;
  IpcProviderClient& operator=(const IpcProviderClient&) = delete;

  ConnectionStatus get_connection_status() const override;
  void prepare_passkey_registration(
      PasskeyRegistrationRequest request,
      std::shared_ptr<PreparePasskeyRegistrationCallback> callback) override;
  void prepare_passkey_assertion(
      PasskeyAssertionRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallback> callback) override;
  void prepare_passkey_assertion_without_user_interface(
      PasskeyAssertionWithoutUserInterfaceRequest request,
      std::shared_ptr<PreparePasskeyAssertionCallback> callback) override;
  void cancel_request(std::string context) override;
  void report_credential_signal(CredentialSignal signal) override;
  void send_native_status(std::string key, std::string value) override;
  bool is_available() const override;
  void get_lock_status(std::shared_ptr<GetLockStatusCallback> callback) override;
  void get_window_handle(std::shared_ptr<GetWindowHandleQueryCallback> callback) override;

 private:
  struct Private {};

 public:
  // Use `start`.
  IpcProviderClient(Private, Options options);

 private:
  // Sends one request; `callback` (if any) receives the answer or the failure.
  void send_request(ExtensionRequest request, std::optional<Callback> callback);
  // The outcome of writing one message into the outgoing channel; nullopt on success.
  std::optional<QuorvalinError> send_message(const ExtensionRequestMessage& message);
  void refuse_on_worker_thread() const;

  const std::string endpoint_path_;
  desktop_core::ipc::Sender<std::string> outgoing_;
  std::shared_ptr<SharedClientState> state_;
  std::atomic<std::uint32_t> next_sequence_number_;
  std::thread worker_;
};

}  // namespace autofill_provider
