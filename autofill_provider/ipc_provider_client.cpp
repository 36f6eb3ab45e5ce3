/*
 * Numbers requests, turns them into JSON texts and queues them for the worker thread, while their
 * callbacks wait in a registry that both sides share. The constructor builds the two channels and
 * starts the worker; the destructor closes the outgoing channel before it waits for that thread.
 * Request operations pass through send_request, which checks the shared status, stores the
 * callback and has send_message serialize and queue the text. A failure to send reaches the
 * callback on the calling thread; one-way requests drop it.
 */
#include "autofill_provider/ipc_provider_client.hpp"

#include <stdexcept>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "autofill_provider/messages/request_writer.hpp"
#include "autofill_provider/provider_worker.hpp"
#include "core/eventlog/event.hpp"
#include "core/ipc/path.hpp"
#include "core/ipc/wire/frame_format.hpp"

namespace autofill_provider {

namespace {

constexpr const char* kTarget = "autofill_provider";
constexpr std::uint8_t kConnected = static_cast<std::uint8_t>(ConnectionStatus::Connected);

template <class Response>
std::optional<Callback> wrap(std::shared_ptr<ResultCallback<Response>> callback) {
  // A null callback throws std::invalid_argument here, before send_request runs, so the caller
  // gets the exception whatever the connection status is.
  return make_callback(std::move(callback));
}

}  // namespace

std::string oversized_message_text(std::size_t size) {
  return "Message of " + std::to_string(size) +
         " bytes is too large to send: a frame holds at most " +
         std::to_string(desktop_core::ipc::kMaxFramePayload) + " bytes";
}

// Returns once the worker thread has started, without waiting for a connection: a request made
// before the status turns to Connected fails at once with Disconnected.
std::shared_ptr<AutofillProviderClient> AutofillProviderClient::connect() {
  QV_EVENT(eventlog::Level::Trace, kTarget,
           "Autofill provider attempting to connect to Electron IPC...");
  return IpcProviderClient::start({desktop_core::ipc::path("af")});
}

std::shared_ptr<AutofillProviderClient> AutofillProviderClient::connect_to(
    std::string endpoint_path) {
  QV_EVENT(eventlog::Level::Trace, kTarget,
           "Autofill provider attempting to connect to Electron IPC...");
  return IpcProviderClient::start({std::move(endpoint_path)});
}

std::shared_ptr<IpcProviderClient> IpcProviderClient::start(Options options) {
  return std::make_shared<IpcProviderClient>(Private{}, std::move(options));
}

IpcProviderClient::IpcProviderClient(Private, Options options)
    : endpoint_path_(options.endpoint_path),
      state_(std::make_shared<SharedClientState>()),
      next_sequence_number_(options.first_sequence_number) {
  auto [outgoing_sender, outgoing_receiver] =
      desktop_core::ipc::make_channel<std::string>(kChannelCapacity);
  auto [incoming_sender, incoming_receiver] =
      desktop_core::ipc::make_channel<std::string>(kChannelCapacity);
  outgoing_ = std::move(outgoing_sender);
  // The client keeps only the outgoing sender; both ends of the incoming channel go to the worker.
  // The path can be moved here because endpoint_path_ has already taken its copy for is_available.
  // The state is shared by reference count, so a detached worker can outlive the client.
  WorkerParts parts{std::move(options.endpoint_path), std::move(incoming_sender),
                    std::move(outgoing_receiver), std::move(incoming_receiver), state_};
  try {
    worker_ = std::thread(run_worker, std::move(parts));
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

IpcProviderClient::~IpcProviderClient() {
  // Closing the outgoing channel is what ends the connection task, and with it the worker.
  outgoing_.reset();
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();  // dropped from inside a callback: the worker cannot wait for itself
  } else if (worker_.joinable()) {
    worker_.join();
  }
}

ConnectionStatus IpcProviderClient::get_connection_status() const {
  // Values other than 1 and 2 read as Connecting.
  switch (state_->status.load(std::memory_order_acquire)) {
    case 1:
      return ConnectionStatus::Connected;
    case 2:
      return ConnectionStatus::Disconnected;
    default:
      return ConnectionStatus::Connecting;
  }
}

void IpcProviderClient::prepare_passkey_registration(
    PasskeyRegistrationRequest request,
    std::shared_ptr<PreparePasskeyRegistrationCallback> callback) {
  send_request(std::move(request), wrap(std::move(callback)));
}

void IpcProviderClient::prepare_passkey_assertion(
    PasskeyAssertionRequest request, std::shared_ptr<PreparePasskeyAssertionCallback> callback) {
  send_request(std::move(request), wrap(std::move(callback)));
}

void IpcProviderClient::prepare_passkey_assertion_without_user_interface(
    PasskeyAssertionWithoutUserInterfaceRequest request,
    std::shared_ptr<PreparePasskeyAssertionCallback> callback) {
  send_request(std::move(request), wrap(std::move(callback)));
}

void IpcProviderClient::cancel_request(std::string context) {
  send_request(CancelRequest{std::move(context)}, std::nullopt);
}

void IpcProviderClient::report_credential_signal(CredentialSignal signal) {
  send_request(std::move(signal), std::nullopt);
}

void IpcProviderClient::send_native_status(std::string key, std::string value) {
  send_request(NativeStatus{std::move(key), std::move(value)}, std::nullopt);
}

// Tells only that something exists at the endpoint path, not that a peer listens there or that
// this client is connected.
bool IpcProviderClient::is_available() const {
  struct stat attributes {};
  return ::stat(endpoint_path_.c_str(), &attributes) == 0;
}

void IpcProviderClient::get_lock_status(std::shared_ptr<GetLockStatusCallback> callback) {
  send_request(LockStatusRequest{}, wrap(std::move(callback)));
}

void IpcProviderClient::get_window_handle(std::shared_ptr<GetWindowHandleQueryCallback> callback) {
  send_request(WindowHandleRequest{}, wrap(std::move(callback)));
}

void IpcProviderClient::send_request(ExtensionRequest request, std::optional<Callback> callback) {
  // This test comes before the thread check, so a request made on the worker thread while not
  // connected gets the Disconnected error instead of std::logic_error.
  if (state_->status.load(std::memory_order_acquire) != kConnected) {
    if (callback) {
      callback->error(QuorvalinError::disconnected());
    }
    return;
  }
  refuse_on_worker_thread();
  // Only requests with a callback use up a number: with the counter at 1, a lock status query gets
  // 1, a cancel carries 0 and the next window handle query gets 2.
  const bool answered = callback.has_value();
  std::uint32_t sequence_number = 0;
  if (answered) {
    // Wraps from 4294967295 to 0, like the counter on the other side expects.
    sequence_number = next_sequence_number_.fetch_add(1, std::memory_order_relaxed);
    // Stored before sending, because the answer can reach the worker before send_message returns
    // and would otherwise find no callback. If the registry is poisoned this throws and nothing is
    // sent.
    state_->registry.insert(sequence_number, std::move(*callback));
  }
  std::optional<QuorvalinError> failure =
      send_message(ExtensionRequestMessage{sequence_number, std::move(request)});
  if (!failure || !answered) {
    return;  // a one-way message's failure is dropped silently
  }
  // Keyed on having a callback rather than on the number: after the wrap-around a request with a
  // callback can carry 0, and its failure must still reach it.
  state_->registry.take(
      sequence_number, kRequestPathPoisoned, [&](std::optional<CallbackRegistry::Entry>& entry) {
        // The entry may already be gone if the worker took it first; taking removes it, so only
        // one side calls the callback.
        if (entry) {
          entry->callback.error(
              QuorvalinError::internal("Error sending message: " + failure->display()));
        }
      });
}

std::optional<QuorvalinError> IpcProviderClient::send_message(
    const ExtensionRequestMessage& message) {
  std::string text;
  if (std::optional<std::string> error = write_request_message(message, text)) {
    return QuorvalinError::internal("Could not serialize message as JSON: " + *error);
  }
  // The connection task would refuse the frame and end the connection, taking every other
  // waiting request with it; refused here, only this request fails.
  if (text.size() > desktop_core::ipc::kMaxFramePayload) {
    return QuorvalinError::internal(oversized_message_text(text.size()));
  }
  // Waits while the channel is full at 32 texts. A true result means failure; success means the
  // text is queued, not that it was written or received.
  if (outgoing_.blocking_send(std::move(text))) {
    return QuorvalinError::disconnected();  // the connection task has ended
  }
  return std::nullopt;
}

void IpcProviderClient::refuse_on_worker_thread() const {
  if (std::this_thread::get_id() == worker_.get_id()) {
    throw std::logic_error("request operations must not be called on the client's worker thread");
  }
}

}  // namespace autofill_provider
