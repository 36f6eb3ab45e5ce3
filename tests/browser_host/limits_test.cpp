// What the host does when a browser asks for more than it can hold: requests past the cap in
// flight are refused at once with their own error, and a request that finds the process out of
// descriptors fails alone while the host goes on serving.
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "testing/sanitizer.hpp"
#include "tests/browser_host/host_session.hpp"
#include "tests/whole_road/browser_json.hpp"

namespace browser_host_test {
namespace {

using whole_road::event;

constexpr std::size_t kCap = 64;

class BrowserHostLimits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(road_.ready()); }

  whole_road::Road road_;
};

TEST_F(BrowserHostLimits, RequestsPastTheCapAreRefusedAtOnceAndRoomComesBack) {
  const whole_road::Desktop desktop = road_.start_desktop({"--hold"});
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  for (std::size_t i = 0; i < kCap; ++i) {
    ASSERT_TRUE(host->send(ceremony_message("r" + std::to_string(i), "create", creation("a"))));
  }
  ASSERT_TRUE(host->send(ceremony_message("over", "create", creation("b"))));
  const auto refused = next_answer(*host);
  ASSERT_TRUE(refused);
  EXPECT_EQ(id_of(*refused), "over");
  EXPECT_EQ(error_name(*refused), "NotAllowedError");
  EXPECT_EQ(error_code(*refused), 10);
  EXPECT_NE(error_text(*refused, "message").value_or("").find("at most 64"), std::string::npos);

  // One cancelled makes room for one more: the status question is served.
  ASSERT_TRUE(host->send(R"({"id":"r0","type":"cancel"})"));
  const auto cancelled = next_answer(*host);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(id_of(*cancelled), "r0");
  ASSERT_TRUE(host->send(R"({"id":"s","type":"status"})"));
  const auto status = next_answer(*host);
  ASSERT_TRUE(status);
  EXPECT_EQ(id_of(*status), "s");
  EXPECT_TRUE(result_json(*status)) << host->errors();
  host->close_input();
  const auto exit = host->wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0) << host->errors();
}

// The host has no descriptor left to open: each request that needs one ends at once with an
// error of its own, and the host neither aborts nor stops reading.
TEST_F(BrowserHostLimits, RunningOutOfDescriptorsFailsRequestsNotTheHost) {
  if (qv::testing::kSanitizerNeedsDescriptors) {
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own, which this test takes";
  }
  const whole_road::Desktop desktop = road_.start_desktop({"--hold"});
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  ASSERT_TRUE(host->send(R"({"id":"warm","type":"status"})"));
  ASSERT_TRUE(next_answer(*host));
  // A new descriptor takes the lowest free number, which must be below the limit: with the
  // standard three in use, nothing more can be opened.
  const rlimit none_left{3, 4096};
  ASSERT_EQ(::prlimit(host->pid(), RLIMIT_NOFILE, &none_left, nullptr), 0);

  for (const char* id : {"c1", "c2", "c3"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(host->send(ceremony_message(id, "create", creation("a"))));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer) << host->errors();
    EXPECT_EQ(id_of(*answer), id);
    EXPECT_EQ(error_name(*answer), "NotAllowedError");
    EXPECT_EQ(error_code(*answer), 11) << error_text(*answer, "message").value_or("")
                                       << error_text(*answer, "domain").value_or("");
    EXPECT_NE(error_text(*answer, "message").value_or("").find("Too many open files"),
              std::string::npos);
  }
  const rlimit roomy{4096, 4096};
  ASSERT_EQ(::prlimit(host->pid(), RLIMIT_NOFILE, &roomy, nullptr), 0);
  ASSERT_TRUE(host->send(R"({"id":"after","type":"status"})"));
  const auto after = next_answer(*host);
  ASSERT_TRUE(after) << host->errors();
  EXPECT_EQ(id_of(*after), "after");
  EXPECT_TRUE(result_json(*after)) << host->errors();
}

// A user name far over what the desktop keeps (600,000 characters in a message well within the
// 1 MiB limit): the answer says which member is too large, how large it is and the limit.
TEST_F(BrowserHostLimits, AnOverlongUserNameSaysWhatIsTooLargeAndTheLimit) {
  const whole_road::Desktop desktop = road_.start_desktop({});
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  std::string options = creation("a");
  const std::string name = R"("name":"a",)";
  const auto at = options.find(name);
  ASSERT_NE(at, std::string::npos) << options;
  options.replace(at, name.size(), R"("name":")" + std::string(600000, 'n') + "\",");
  ASSERT_TRUE(host->send(ceremony_message("long", "create", options)));
  const auto answer = next_answer(*host);
  ASSERT_TRUE(answer);
  EXPECT_EQ(id_of(*answer), "long");
  EXPECT_EQ(error_name(*answer), "NotAllowedError");
  EXPECT_NE(error_text(*answer, "message")
                .value_or("")
                .find("`userName` is longer than 4096 bytes (600000)"),
            std::string::npos)
      << error_text(*answer, "message").value_or("");
}

// Nesting as deep as a page made it when it crashed the host (29,386 objects in the options,
// 176,429 arrays outside them): each message is answered with code 1 and its id, the request in
// flight is not lost, and the host reads on.
TEST_F(BrowserHostLimits, DeepNestingIsAnsweredWhileTheHostGoesOn) {
  const whole_road::Desktop desktop = road_.start_desktop({"--hold"});
  ASSERT_TRUE(desktop.process);
  const auto host = start_host(road_);
  ASSERT_TRUE(host->send(ceremony_message("held", "create", creation("a"))));
  ASSERT_TRUE(desktop.events.wait_for({whole_road::event("held")}));
  std::string objects;
  for (int i = 0; i < 29386; ++i) {
    objects += R"({"a":)";
  }
  objects += "1" + std::string(29386, '}');
  const std::string arrays = std::string(176429, '[') + std::string(176429, ']');
  const struct {
    const char* id;
    std::string message;
  } cases[] = {
      {"objects",
       ceremony_message("objects", "create", R"({"challenge":"AA","x":)" + objects + "}")},
      {"arrays", ceremony_message("arrays", "get", R"({"challenge":"AA"})", "https://example.com",
                                  R"(,"other":)" + arrays)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(host->send(c.message));
    const auto answer = next_answer(*host);
    ASSERT_TRUE(answer) << host->errors();
    EXPECT_EQ(id_of(*answer), c.id);
    EXPECT_EQ(error_name(*answer), "TypeError");
    EXPECT_EQ(error_code(*answer), 1);
    EXPECT_NE(error_text(*answer, "message").value_or("").find("nesting deeper than 64 levels"),
              std::string::npos);
  }
  ASSERT_TRUE(host->send(R"({"id":"held","type":"cancel"})"));
  const auto cancelled = next_answer(*host);
  ASSERT_TRUE(cancelled) << host->errors();
  EXPECT_EQ(id_of(*cancelled), "held");
  EXPECT_EQ(error_name(*cancelled), "AbortError");
}

}  // namespace
}  // namespace browser_host_test
