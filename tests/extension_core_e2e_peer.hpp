#pragma once
// The world around the extension for tests that run the front end's wrapper over the real core
// library, in a temporary home (test_support::TemporaryHome, where the core finds its endpoint
// outside any bundle): the desktop application's end played by the real IPC server on its own
// thread, and callback objects whose deliveries and release a test can wait for.
//
// Every wait is for an event, with a generous limit; a limit that runs out fails the test.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "autofill_extension/boundary/autofill_provider_client.hpp"
#include "autofill_extension/boundary/callback_protocols.hpp"
#include "core/ipc/path.hpp"
#include "testing/desktop_server.hpp"
#include "testing/wait.hpp"

namespace extension_core_e2e {

using test_support::kLimit;
using test_support::Signal;

// The path the core connects to outside a bundle, under HOME (its directory is created as the
// core would): <home>/Library/Caches/com.quorvalin.desktop/s.af.
inline std::string core_endpoint() {
  return desktop_core::ipc::path("af");
}

// The desktop application: the real IPC server listening on `endpoint`, serving one extension
// connection at a time. Thread-safety: one test thread drives it.
class DesktopPeer {
 public:
  explicit DesktopPeer(const std::string& endpoint) : server_({endpoint}) {}

  // Waits for the extension to connect; returns its announcement as the server read it.
  std::string accept() {
    const auto event = next_event();
    if (event.kind != desktop_core::ipc::server::MessageKind::Connected) {
      throw std::runtime_error("expected a connection, got another event");
    }
    client_id_ = event.client_id;
    return event.message.value_or("");
  }

  // The next text the extension sent. Throws if it disconnects instead.
  std::string next_message() {
    const auto event = next_event();
    if (event.kind != desktop_core::ipc::server::MessageKind::Message || !event.message) {
      throw std::runtime_error("expected a message, the extension disconnected");
    }
    return *event.message;
  }

  // Waits for the extension's connection to end.
  void await_disconnected() {
    const auto event = next_event();
    if (event.kind != desktop_core::ipc::server::MessageKind::Disconnected) {
      throw std::runtime_error("expected the extension to disconnect, got another event");
    }
  }

  void answer(std::string text) {
    if (auto error = server_.server().send_to(client_id_, std::move(text))) {
      throw std::runtime_error("answer not sent: " + *error);
    }
  }

  // Stops the server: every connection ends.
  void close() { server_.stop(); }

 private:
  desktop_core::ipc::server::Message next_event() {
    auto event = server_.events().next(kLimit);
    if (!event) {
      throw std::runtime_error("no event from the server within the limit");
    }
    return std::move(*event);
  }

  test_support::ServerHarness server_;
  std::uint32_t client_id_ = 0;
};

// What reached one callback object; it outlives the object, so that its release can be seen.
template <class Response>
struct CallbackTrace {
  Signal delivered;
  Signal released;
  std::mutex mutex;
  std::vector<std::string> deliveries;  // "complete", or the error's description  (guarded)
  std::vector<Response> completed;      // guarded
  std::thread::id thread;               // of the last delivery (guarded)

  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return deliveries;
  }
  std::thread::id delivery_thread() {
    std::lock_guard lock(mutex);
    return thread;
  }
};

// A callback object reporting into a trace; its destructor raises `released`.
template <class Protocol, class Response>
class TracingCallback final : public Protocol {
 public:
  explicit TracingCallback(std::shared_ptr<CallbackTrace<Response>> trace)
      : trace_(std::move(trace)) {}
  ~TracingCallback() override { trace_->released.raise(); }
  TracingCallback(const TracingCallback&) = delete;
  TracingCallback& operator=(const TracingCallback&) = delete;

  void onComplete(Response credential) override { record("complete", std::move(credential)); }
  void onError(autofill_extension::QuorvalinError error) override {
    record(error.errorDescription(), std::nullopt);
  }

 private:
  void record(std::string delivery, std::optional<Response> credential) {
    {
      std::lock_guard lock(trace_->mutex);
      trace_->deliveries.push_back(std::move(delivery));
      if (credential) {
        trace_->completed.push_back(std::move(*credential));
      }
      trace_->thread = std::this_thread::get_id();
    }
    trace_->delivered.raise();
  }

  std::shared_ptr<CallbackTrace<Response>> trace_;
};

using RegistrationTrace = CallbackTrace<autofill_extension::PasskeyRegistrationResponse>;
using AssertionTrace = CallbackTrace<autofill_extension::PasskeyAssertionResponse>;
using RegistrationCallback =
    TracingCallback<autofill_extension::PreparePasskeyRegistrationCallbackProtocol,
                    autofill_extension::PasskeyRegistrationResponse>;
using AssertionCallback =
    TracingCallback<autofill_extension::PreparePasskeyAssertionCallbackProtocol,
                    autofill_extension::PasskeyAssertionResponse>;

// Until the client's status is `wanted`; false when the limit runs out first. The wrapper
// announces no status change, so this polls.
inline bool await_status(autofill_extension::AutofillProviderClient& client,
                         autofill_extension::ConnectionStatus wanted) {
  return test_support::poll_until([&] { return client.getConnectionStatus() == wanted; });
}

}  // namespace extension_core_e2e
