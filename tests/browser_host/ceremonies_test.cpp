// Creates and sign-ins through a real host against a real desktop from the test's own copy of the
// bundle, every credential checked by the relying party; requests in flight at once, cancels,
// and the end of the port.
#include <map>

#include <gtest/gtest.h>

#include "tests/browser_host/host_session.hpp"
#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/relying_party.hpp"

namespace browser_host_test {
namespace {

using whole_road::event;
using whole_road::request;

class BrowserHostCeremonies : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(road_.ready()); }

  // Writes the options and the answer's result for the relying party; the response file.
  std::string response_file(const std::string& options_file, const rapidjson::Value& answer) {
    const auto result = result_json(answer);
    EXPECT_TRUE(result) << "no result in the answer " << id_of(answer);
    const std::string file = options_file + ".response";
    whole_road::write_file(file, result.value_or(""));
    return file;
  }

  std::string options_file(const std::string& options) {
    const std::string file = road_.new_file("options") + ".json";
    whole_road::write_file(file, options);
    return file;
  }

  whole_road::Road road_;
};

TEST_F(BrowserHostCeremonies, CreateThenGetVerifyAtTheRelyingParty) {
  if (const auto reason = whole_road::verifier_unavailable(road_)) {
    GTEST_SKIP() << *reason;
  }
  const whole_road::Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  const whole_road::RelyingParty relying_party(road_);

  const std::string creation_json = creation("alice");
  // A window at (100, 100) from the top left, 800 x 600, on a 1920 x 1080 screen.
  ASSERT_TRUE(host->send(ceremony_message("create-1", "create", creation_json, whole_road::kOrigin,
                                          R"(,"window":{"x":100,"y":100,"width":800,"height":600},)"
                                          R"("screen":{"width":1920,"height":1080})")));
  const auto created = next_answer(*host);
  ASSERT_TRUE(created);
  EXPECT_EQ(id_of(*created), "create-1");
  const std::string creation_file = options_file(creation_json);
  const auto credential =
      relying_party.verify_registration(creation_file, response_file(creation_file, *created));
  ASSERT_TRUE(credential);
  // The controller places the prompt 100 points right of the window's lower left corner,
  // measured from the top: the window's frame reached it in the platform's coordinates.
  const auto registrations =
      desktop.events.matching({event("received"), request("passkeyRegistration")});
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_NE(whole_road::event_text(registrations[0]).find(R"("position":{"x":200,"y":700})"),
            std::string::npos)
      << registrations[0];

  const std::string id = whole_road::text(*created, {"result", "id"}).value_or("");
  const std::string assertion = whole_road::request_options({id});
  ASSERT_TRUE(host->send(ceremony_message("get-1", "get", assertion)));
  const auto signed_in = next_answer(*host);
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(id_of(*signed_in), "get-1");
  const std::string assertion_file = options_file(assertion);
  EXPECT_TRUE(relying_party.verify_authentication(
      assertion_file, response_file(assertion_file, *signed_in), *credential));
  EXPECT_FALSE(host->stray_output());
}

// Two tabs at once: each answer carries its own request's id, and each credential verifies
// against its own options (its own challenge).
TEST_F(BrowserHostCeremonies, RequestsInFlightTogetherAreAnsweredById) {
  if (const auto reason = whole_road::verifier_unavailable(road_)) {
    GTEST_SKIP() << *reason;
  }
  const whole_road::Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  const std::map<std::string, std::string> options{{"tab-1", creation("alice")},
                                                   {"tab-2", creation("bob", {-8})}};
  for (const auto& [id, json] : options) {
    ASSERT_TRUE(host->send(ceremony_message(id, "create", json)));
  }
  std::map<std::string, std::string> responses;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer);
    const std::string id = id_of(*answer);
    ASSERT_EQ(options.count(id), 1u) << "an answer for " << id;
    const std::string file = options_file(options.at(id));
    responses[id] = file;
    response_file(file, *answer);
  }
  ASSERT_EQ(responses.size(), 2u);
  const whole_road::RelyingParty relying_party(road_);
  for (const auto& [id, file] : responses) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(relying_party.verify_registration(file, file + ".response"));
  }
  // Each request had a controller, and so a connection, of its own.
  EXPECT_EQ(desktop.events.matching({event("connected")}).size(), 2u);
}

// A held request of two is cancelled: only it ends, with AbortError, and the desktop is told to
// cancel it; the other is still served (here cancelled too, in the other order of arrival).
TEST_F(BrowserHostCeremonies, CancelEndsItsRequestWithAbortError) {
  const whole_road::Desktop desktop = road_.start_desktop({"--hold"});
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  ASSERT_TRUE(host->send(ceremony_message("first", "create", creation("a"))));
  ASSERT_TRUE(host->send(ceremony_message("second", "create", creation("b"))));
  ASSERT_TRUE(desktop.events.wait_for({event("held")}, 2));

  for (const char* id : {"second", "first"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(host->send(R"({"id":")" + std::string(id) + R"(","type":"cancel"})"));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer);
    EXPECT_EQ(id_of(*answer), id);
    EXPECT_EQ(error_name(*answer), "AbortError");
    EXPECT_EQ(error_text(*answer, "domain"), "com.quorvalin.browser-host");
    EXPECT_EQ(error_code(*answer), 7);
  }
  EXPECT_TRUE(desktop.events.wait_for({event("received"), request("cancelRequest")}, 2));
  EXPECT_TRUE(desktop.events.wait_for({event("dropped")}, 2));
  // A cancel for a request no longer in flight is ignored: the next answer is the status's.
  ASSERT_TRUE(host->send(R"({"id":"first","type":"cancel"})"));
  ASSERT_TRUE(host->send(R"({"id":"after","type":"status"})"));
  const auto after = next_answer(*host);
  ASSERT_TRUE(after);
  EXPECT_EQ(id_of(*after), "after");
}

// The port closes after a create that launched the desktop: the host ends with status 0 and
// leaves nothing running from the bundle but that desktop.
TEST_F(BrowserHostCeremonies, EndOfInputLeavesOnlyTheLaunchedDesktop) {
  const auto host = start_host(road_);
  ASSERT_TRUE(host->send(ceremony_message("1", "create", creation("a"))));
  const auto answer = next_answer(*host);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(result_json(*answer)) << host->errors();
  host->close_input();
  const auto exit = host->wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0) << host->errors();
  const auto desktops = road_.desktop_processes();
  EXPECT_EQ(desktops.size(), 1u);
  EXPECT_EQ(road_.processes_from_copy(), desktops);
}

// The port closes with a request in flight: its view disappears (the desktop is told to cancel),
// the host's connection to the desktop closes, and the host ends with status 0.
TEST_F(BrowserHostCeremonies, EndOfInputCancelsRequestsInFlight) {
  const whole_road::Desktop desktop = road_.start_desktop({"--hold"});
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  ASSERT_TRUE(host->send(ceremony_message("1", "create", creation("a"))));
  ASSERT_TRUE(desktop.events.wait_for({event("held")}));
  host->close_input();
  const auto exit = host->wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0) << host->errors();
  EXPECT_EQ(host->next_answer(), std::nullopt) << "an answer after the port closed";
  EXPECT_TRUE(desktop.events.wait_for({event("received"), request("cancelRequest")}));
  EXPECT_TRUE(desktop.events.wait_for({event("disconnected")}));
}

}  // namespace
}  // namespace browser_host_test
