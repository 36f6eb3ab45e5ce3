#pragma once
// Fixtures shared by the provider client's tests: a connected client beside its raw peer, and
// small readers for the frames the client writes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "autofill_provider/ipc_provider_client.hpp"
#include "autofill_provider/tests/provider_server_peer.hpp"
#include "autofill_provider/tests/provider_test_peer.hpp"
#include "core/eventlog/capture.hpp"
#include "testing/wait.hpp"

namespace autofill_provider::testing {

// The `sequenceNumber` and `request` of one outgoing frame.
struct SentRequest {
  std::uint32_t sequence_number = 0;
  std::string tag;
};

inline SentRequest parse_sent(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  EXPECT_FALSE(document.HasParseError()) << text;
  if (document.HasParseError()) {
    return {};
  }
  return {document["sequenceNumber"].GetUint(), document["request"].GetString()};
}

inline std::string ok_answer(std::uint32_t n, const std::string& payload) {
  return "{\"sequence_number\":" + std::to_string(n) + ",\"value\":{\"Ok\":" + payload + "}}";
}
inline std::string err_answer(std::uint32_t n, const std::string& error) {
  return "{\"sequence_number\":" + std::to_string(n) + ",\"value\":{\"Err\":" + error + "}}";
}

inline const std::string kLockPayload = R"({"isUnlocked":true})";

inline PasskeyRegistrationRequest registration_request() {
  return {"example.com",
          {1, 2},
          UserVerification::Required,
          {{640, 360}, std::nullopt},
          "alice",
          {7},
          {-7, -257},
          {},
          "6f1c2d3e-0000-4000-8000-000000000001"};
}

// A client connected to a desktop-side peer, with every event captured.
template <class Peer>
class ConnectedTo : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = IpcProviderClient::start({peer_.path()});
    ASSERT_EQ(peer_.accept(), R"({"clientType":"autofill"})");
    // The client logs its connection before it shows it in its status, so this polls.
    ASSERT_TRUE(test_support::poll_until(
        [&] { return client_->get_connection_status() == ConnectionStatus::Connected; }));
  }

  eventlog::CaptureSink sink_;
  eventlog::ScopedCapture capture_{sink_};
  Peer peer_;
  std::shared_ptr<IpcProviderClient> client_;
};

// Most tests talk to the real IPC server; those that must control the socket's bytes or stop
// reading altogether use the raw peer.
using ConnectedClient = ConnectedTo<ServerPeer>;
using RawConnectedClient = ConnectedTo<TestPeer>;

}  // namespace autofill_provider::testing
