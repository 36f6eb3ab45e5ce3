/*
 * Checks the wrapper that hides a typed result callback behind one non-template type, so that
 * requests with different response records can be handled alike. A recorder stands in for the
 * caller: the test wraps it, passes JSON or an error to the wrapper, then looks at what the
 * recorder received. The cases cover conversion into the right record, conversion failures that
 * are returned and not delivered, errors passed through, shared ownership, and the refusal of a
 * null callback.
 */
#include "autofill_provider/callback.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "autofill_provider/tests/messages_test_support.hpp"

namespace autofill_provider {
namespace {

using testing::parse_json;

// Keeps every result in order of arrival, so a comparison with a one-element vector also proves
// that the callback ran exactly once.
template <class Response>
class Recorder : public ResultCallback<Response> {
 public:
  void on_complete(Response response) override { completed.push_back(std::move(response)); }
  void on_error(QuorvalinError error) override { errors.push_back(std::move(error)); }

  std::vector<Response> completed;
  std::vector<QuorvalinError> errors;
};

TEST(Callback, CompleteConvertsIntoTheWrappedInterfacesRecord) {
  auto registration = std::make_shared<Recorder<PasskeyRegistrationResponse>>();
  auto window = std::make_shared<Recorder<WindowHandleQueryResponse>>();
  Callback registration_callback = make_callback(registration);
  Callback window_callback = make_callback(window);

  EXPECT_EQ(registration_callback.complete(parse_json(
                R"({"rpId":"a","clientDataHash":[1],"credentialId":[2],"attestationObject":[3]})")),
            std::nullopt);
  // The handle travels as Base64: "AQI=" decodes to the two bytes 1 and 2 expected below.
  EXPECT_EQ(window_callback.complete(
                parse_json(R"({"isVisible":false,"isFocused":true,"handle":"AQI="})")),
            std::nullopt);

  EXPECT_EQ(registration->completed,
            (std::vector<PasskeyRegistrationResponse>{{"a", {1}, {2}, {3}}}));
  EXPECT_EQ(window->completed, (std::vector<WindowHandleQueryResponse>{{false, true, {1, 2}}}));
  EXPECT_TRUE(registration->errors.empty());
  EXPECT_TRUE(window->errors.empty());
}

TEST(Callback, PayloadThatDoesNotConvertReachesNobody) {
  auto recorder = std::make_shared<Recorder<LockStatusResponse>>();
  Callback callback = make_callback(recorder);
  // A registration answer is no lock status.
  EXPECT_EQ(callback.complete(parse_json(R"({"rpId":"a"})")), "missing field `isUnlocked`");
  // A value of the wrong type is refused, not coerced. The reason goes back to the code that
  // called complete(), which decides how the request ends.
  EXPECT_EQ(callback.complete(parse_json(R"({"isUnlocked":"yes"})")),
            "invalid field `isUnlocked`: expected a boolean");
  EXPECT_TRUE(recorder->completed.empty());
  EXPECT_TRUE(recorder->errors.empty());
}

TEST(Callback, ErrorPassesTheErrorUnchanged) {
  auto recorder = std::make_shared<Recorder<PasskeyAssertionResponse>>();
  Callback callback = make_callback(recorder);
  callback.error(QuorvalinError::internal("Error sending message: x"));
  callback.error(QuorvalinError::credential_not_found());
  EXPECT_EQ(recorder->errors,
            (std::vector<QuorvalinError>{QuorvalinError::internal("Error sending message: x"),
                                         QuorvalinError::credential_not_found()}));
  EXPECT_TRUE(recorder->completed.empty());
}

TEST(Callback, HoldsASharedReferenceUntilDestroyed) {
  auto recorder = std::make_shared<Recorder<LockStatusResponse>>();
  // Watches the recorder without owning it. The local pointer is moved away below, which leaves
  // the wrapper as the only owner.
  std::weak_ptr<Recorder<LockStatusResponse>> watch = recorder;
  {
    // Wrapped through the interface type, as the client does.
    std::shared_ptr<GetLockStatusCallback> as_interface = std::move(recorder);
    Callback callback(std::move(as_interface));
    // Moving hands the reference over without dropping it, so the recorder must still be alive and
    // reachable through `moved`.
    Callback moved = std::move(callback);
    EXPECT_FALSE(watch.expired());
    moved.error(QuorvalinError::disconnected());
    EXPECT_EQ(watch.lock()->errors.size(), 1u);
  }
  // Both wrappers went out of scope with the block, so the last reference is gone. A copy kept
  // anywhere would make this check fail.
  EXPECT_TRUE(watch.expired());
}

TEST(Callback, RefusesToWrapNothing) {
  // Written as try and catch so that the message can be compared as well as the exception type.
  try {
    make_callback(std::shared_ptr<PreparePasskeyRegistrationCallback>());
    FAIL() << "wrapped a null callback";
  } catch (const std::invalid_argument& fault) {
    EXPECT_STREQ(fault.what(), "Callback needs a callback object to wrap");
  }
}

}  // namespace
}  // namespace autofill_provider
