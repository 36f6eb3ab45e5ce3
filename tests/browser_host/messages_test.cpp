// What the host answers for each way a request can fail, the size limit in both directions, the
// input breaking off, the callers it refuses, and the toolbar's status question.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/browser_host/host_session.hpp"
#include "tests/whole_road/browser_json.hpp"

namespace browser_host_test {
namespace {

using whole_road::event;
using whole_road::request;

// 1048576 bytes, counted over the JSON text without its four-byte length prefix.
constexpr std::size_t kLimit = 1024 * 1024;
constexpr std::string_view kHostDomain = "com.quorvalin.browser-host";

// The members of `prefix` (an object without its closing brace) and a member "pad" that makes
// the message exactly `size` bytes long.
std::string message_of_size(const std::string& prefix, std::size_t size) {
  // The size must cover the prefix and the 10 bytes added around the padding; a smaller one would
  // wrap the unsigned subtraction. For the "next" case below, the prefix is 68 bytes and the
  // opening 76, so 200 - 76 - 2 leaves 122 bytes of padding.
  const std::string open = prefix + R"(,"pad":")";
  const std::string close = "\"}";
  return open + std::string(size - open.size() - close.size(), 'x') + close;
}

// The four bytes are in the machine's own order, as native messaging defines them: 100 becomes 64
// 00 00 00 in hex on a little-endian machine.
std::string length_prefix(std::uint32_t length) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &length, sizeof length);
  return out;
}

class BrowserHostMessages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(road_.ready()); }

  whole_road::Road road_;
};

// Sends all the failing requests through one host, one after another, so each case also shows that
// the failure before it did not stop the host.
TEST_F(BrowserHostMessages, EachFailureHasTheBrowsersErrorName) {
  const whole_road::Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  // A passkey to exclude.
  ASSERT_TRUE(host->send(ceremony_message("setup", "create", creation("a"))));
  const auto setup = next_answer(*host);
  ASSERT_TRUE(setup);
  // The new passkey's id goes into the exclusion list of the "an excluded credential" case. Were
  // it empty, that case would exclude nothing real, hence the check.
  const std::string existing = whole_road::text(*setup, {"result", "id"}).value_or("");
  ASSERT_FALSE(existing.empty()) << host->errors();

  const std::string user = R"("user":{"id":"AAEC","name":"a","displayName":"a"})";
  const std::string challenge = R"("challenge":"AAECAwQFBgcICQ")";
  const std::string rp = R"("rp":{"name":"Example","id":"example.com"})";
  struct Case {
    const char* name;
    std::string message;
    std::string id;  // empty: null
    const char* error;
    std::string domain;
    long long code;
    bool reason;  // "credentialNotFound"
  };
  const std::string host_domain(kHostDomain);
  // Each message is meant to break one rule, so the code tells which check answered. The last two
  // cases get past the host's own checks and so carry other error domains than its own.
  const Case cases[] = {
      {"not JSON", R"({"id":"x",)", "", "TypeError", host_domain, 1, false},
      {"no id", R"({"type":"status"})", "", "TypeError", host_domain, 1, false},
      {"an unknown type", R"({"id":"t","type":"delete"})", "t", "TypeError", host_domain, 1, false},
      {"a duplicate member", R"({"id":"d","type":"status","type":"status"})", "d", "TypeError",
       host_domain, 1, false},
      {"a window that is no frame",
       ceremony_message("w", "get", "{" + challenge + "}", whole_road::kOrigin,
                        R"(,"window":{"x":1,"y":1,"width":"wide","height":1})"),
       "w", "TypeError", host_domain, 1, false},
      {"options without a challenge", ceremony_message("o", "create", "{" + rp + "," + user + "}"),
       "o", "TypeError", host_domain, 2, false},
      {"an http origin", ceremony_message("h", "get", "{" + challenge + "}", "http://example.com"),
       "h", "SecurityError", host_domain, 5, false},
      {"an rp id the origin may not claim",
       ceremony_message("r", "get", "{" + challenge + R"(,"rpId":"example.org"})"), "r",
       "SecurityError", host_domain, 5, false},
      {"only RS256",
       ceremony_message("n", "create",
                        "{" + challenge + "," + rp + "," + user +
                            R"(,"pubKeyCredParams":[{"type":"public-key","alg":-257}]})"),
       "n", "NotSupportedError", host_domain, 6, false},
      {"an excluded credential", ceremony_message("e", "create", creation("b", {-7}, {existing})),
       "e", "InvalidStateError", "ASExtensionErrorDomain", 102, false},
      {"no passkey for the site",
       ceremony_message("f", "get", whole_road::request_options({"AAECAwQFBgcICQoLDA0ODw"})), "f",
       "NotAllowedError", "autofill_extension.QuorvalinError", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host->send(c.message));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer);
    EXPECT_EQ(id_of(*answer), c.id);
    // id_of gives an empty string for null as well as for "", so null is checked separately.
    EXPECT_EQ((*answer)["id"].IsNull(), c.id.empty());
    EXPECT_EQ(error_name(*answer), c.error);
    EXPECT_EQ(error_text(*answer, "domain"), c.domain);
    EXPECT_EQ(error_code(*answer), c.code);
    // Compares optionals, so a reason that turns up in any other case fails too.
    EXPECT_EQ(error_text(*answer, "reason"),
              c.reason ? std::optional<std::string>("credentialNotFound") : std::nullopt);
    EXPECT_TRUE(error_text(*answer, "message")) << "an error without a message";
  }
  // What the host refuses itself never reaches the desktop: the setup's and the excluded
  // credential's registrations and the one sign-in did.
  EXPECT_EQ(desktop.events.matching({event("received"), request("passkeyRegistration")}).size(),
            2u);
  // Several cases are gets, but only the one for an unknown passkey may arrive as an assertion.
  EXPECT_EQ(desktop.events.matching({event("received"), request("passkeyAssertion")}).size(), 1u);
  EXPECT_FALSE(host->stray_output());
}

// Exactly 1 MiB is a message; one byte more is read, dropped and refused, with the id its first
// bytes carry, and the next message is served as usual.
TEST_F(BrowserHostMessages, MessagesOverTheLimitAreRefusedAndTheStreamStaysInStep) {
  // No desktop is started: each message here is refused by the host itself.
  const auto host = start_host(road_);
  // The http origin makes a message that is read in full fail with SecurityError and code 5. A
  // message refused for its size gives TypeError and code 3, so the answer shows which path was
  // taken.
  const std::string bad_origin =
      R"({"id":"ID","type":"get","origin":"http://example.com","options":{})";
  struct Case {
    const char* id;
    std::size_t size;
    const char* error;
    long long code;
  };
  // The small message comes last on purpose: if any bytes of the oversized ones were left unread,
  // the host would take padding for its length prefix.
  const Case cases[] = {
      {"at-limit", kLimit, "SecurityError", 5},
      {"over-limit", kLimit + 1, "TypeError", 3},
      {"far-over", 3 * kLimit, "TypeError", 3},
      {"next", 200, "SecurityError", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string prefix = bad_origin;
    // The search is case-sensitive, so it skips the member name "id" and finds the placeholder.
    // The padding is computed afterwards, which keeps the total exact whatever the id's length.
    prefix.replace(prefix.find("ID"), 2, c.id);
    const std::string message = message_of_size(prefix, c.size);
    ASSERT_EQ(message.size(), c.size);
    ASSERT_TRUE(host->send(message));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer);
    EXPECT_EQ(id_of(*answer), c.id);
    EXPECT_EQ(error_name(*answer), c.error);
    EXPECT_EQ(error_code(*answer), c.code);
  }
  // An over-long message that does not begin with its id is answered with a null id.
  ASSERT_TRUE(host->send(message_of_size(R"({"type":"status","id":"late")", kLimit + 1)));
  const auto anonymous = next_answer(*host);
  // The id is in the message but comes after type, so it is not recovered.
  ASSERT_TRUE(anonymous);
  EXPECT_TRUE((*anonymous)["id"].IsNull());
  EXPECT_EQ(error_code(*anonymous), 3);
}

// An answer that would pass the limit (here because of its id) is replaced by an error that fits.
TEST_F(BrowserHostMessages, AnswersOverTheLimitAreReplaced) {
  const auto host = start_host(road_);
  // The request adds 22 bytes around the id and is 1048498 bytes long, 78 under the limit, so it
  // is accepted. An answer repeating the id would have only 100 bytes left for everything else.
  const std::string id(kLimit - 100, 'i');
  ASSERT_TRUE(host->send(R"({"id":")" + id + R"(","type":"get"})"));
  const auto answer = next_answer(*host);
  ASSERT_TRUE(answer);
  // The id is what made the answer too long, so the replacement goes without it.
  EXPECT_TRUE((*answer)["id"].IsNull());
  EXPECT_EQ(error_name(*answer), "NotAllowedError");
  EXPECT_EQ(error_code(*answer), 8);
}

TEST_F(BrowserHostMessages, InputThatBreaksOffEndsTheHost) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // The explicit length of 2 keeps the zero byte, which would otherwise end the string, and gives
  // half of a four-byte prefix. In the second case the text after the prefix is 9 bytes long, the
  // number the host must report.
  const Case cases[] = {
      {"a cut length prefix", std::string("\x10\x00", 2), "inside a length prefix"},
      {"a message shorter than its prefix", length_prefix(100) + R"({"id":"1")",
       "after 9 of the 100 bytes its length prefix announced"},
      {"an over-long message cut short", length_prefix(2 * kLimit) + R"({"id":"1")",
       "inside a message of 2097152 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs a host of its own, because each one ends its host.
    const auto host = start_host(road_);
    ASSERT_TRUE(host->send_bytes(c.bytes));
    // Until the input closes, the host cannot tell a broken message from one still arriving.
    host->close_input();
    const auto exit = host->wait();
    ASSERT_TRUE(exit);
    // An end inside a message gives status 1, unlike an end between messages, which gives 0.
    EXPECT_EQ(exit->status, 1);
    EXPECT_NE(host->errors().find("quorvalin-browser-host: the input ended"), std::string::npos)
        << host->errors();
    EXPECT_NE(host->errors().find(c.says), std::string::npos) << host->errors();
    // The id "1" had arrived in two of the cases, yet a message cut short gets no answer.
    EXPECT_EQ(host->next_answer(), std::nullopt);
    EXPECT_FALSE(host->stray_output());
  }
}

TEST_F(BrowserHostMessages, OnlyTheBundlesExtensionMayStartTheHost) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {"no caller", {}, "no caller"},
      {"another Chromium extension",
       {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"},
       "the caller chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/ is not an allowed"},
      {"the id without its scheme", {"chjicmnbfgbggabedmligpacicpeiobc"}, "is not an allowed"},
      {"another Firefox add-on",
       {"/home/u/.mozilla/x.json", "other@example.com"},
       "the caller other@example.com is not an allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments replace start_host's default caller, so the empty list really means a start
    // without one.
    const auto host = start_host(road_, c.arguments);
    // Nothing is sent and the input stays open: the host has to end of its own accord because of
    // the caller.
    const auto exit = host->wait();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 1);
    EXPECT_NE(host->errors().find(c.says), std::string::npos) << host->errors();
    EXPECT_EQ(host->next_answer(), std::nullopt) << "nothing on standard output";
    EXPECT_FALSE(host->stray_output());
  }
  // Firefox's way of naming the bundle's add-on is served.
  const auto firefox = start_host(
      road_, {road_.home() + "/.mozilla/native-messaging-hosts/com.quorvalin.autofill.json",
              std::string(kFirefoxAddOn)});
  // Valid JSON but not an object. Getting a TypeError back proves that the host accepted the
  // caller and went on to read messages.
  ASSERT_TRUE(firefox->send("[]"));
  const auto answer = next_answer(*firefox);
  ASSERT_TRUE(answer);
  EXPECT_EQ(error_name(*answer), "TypeError");
}

TEST_F(BrowserHostMessages, StatusSaysWhetherTheDesktopIsReachable) {
  const whole_road::Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  ASSERT_TRUE(host->send(R"({"id":"s","type":"status"})"));
  const auto answer = next_answer(*host);
  ASSERT_TRUE(answer);
  EXPECT_EQ(id_of(*answer), "s");
  EXPECT_EQ(whole_road::text(*answer, {"result", "message"}),
            "Quorvalin is now enabled for AutoFill. You can close this window.");
  // The type is asserted first because GetBool is only valid on a boolean.
  ASSERT_TRUE((*answer)["result"]["desktopReachable"].IsBool());
  EXPECT_TRUE((*answer)["result"]["desktopReachable"].GetBool());
  // The reachable flag must come from a real exchange: the desktop has to have received the
  // question.
  EXPECT_TRUE(desktop.events.wait_for({event("received"), request("nativeStatus")}));
}

TEST_F(BrowserHostMessages, StatusWithoutADesktopToLaunch) {
  // Removes the desktop from this test's own copy of the bundle. None is running either, so the
  // host can neither connect to one nor launch one.
  ASSERT_EQ(::unlink(road_.desktop_executable().c_str()), 0);
  const auto host = start_host(road_);
  ASSERT_TRUE(host->send(R"({"id":"s","type":"status"})"));
  const auto answer = next_answer(*host);
  ASSERT_TRUE(answer);
  ASSERT_TRUE((*answer)["result"]["desktopReachable"].IsBool()) << host->errors();
  // An unreachable desktop is a normal result with the flag false, not an error, and it still
  // carries a message.
  EXPECT_FALSE((*answer)["result"]["desktopReachable"].GetBool());
  EXPECT_TRUE(whole_road::text(*answer, {"result", "message"}));
}

}  // namespace
}  // namespace browser_host_test
