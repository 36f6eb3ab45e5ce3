#pragma once
// The world around the extension for tests that run the front end's wrapper over the real core
// library: a fresh home directory (where the core finds its endpoint outside any bundle), the
// desktop application's end played by the real IPC server on its own thread, and callback objects
// whose deliveries and release a test can wait for.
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
#include "core/ipc/tests/server_test_support.hpp"

namespace extension_core_e2e {

inline constexpr std::chrono::seconds kLimit{10};

// A fresh home directory for this process, removed at the end. The core's endpoint outside a
// bundle is <home>/Library/Caches/com.quorvalin.desktop/s.af.
class FreshHome {
 public:
  FreshHome() {
    char pattern[] = "/tmp/qvXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    setenv("HOME", path_.c_str(), 1);
  }
  ~FreshHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FreshHome(const FreshHome&) = delete;
  FreshHome& operator=(const FreshHome&) = delete;

  // The path the core connects to (its directory is created as the core would).
  std::string endpoint() const { return desktop_core::ipc::path("af"); }

 private:
  std::string path_;
};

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

  desktop_core::ipc::server::testing::ServerHarness server_;
  std::uint32_t client_id_ = 0;
};

// A one-shot signal that another thread can wait for.
class Signal {
 public:
  void raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = kLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return raised_; });
  }
  bool raised() {
    std::lock_guard lock(mutex_);
    return raised_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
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

// Polls the client's status until it is `wanted`; false when the limit runs out first.
inline bool await_status(autofill_extension::AutofillProviderClient& client,
                         autofill_extension::ConnectionStatus wanted) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (client.getConnectionStatus() != wanted) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace extension_core_e2e
