// The boundary byte encoding: every value that crosses comes back unchanged, and every malformed
// buffer is refused with the exact text the front end reports.

#include "autofill_interface/boundary_codec.hpp"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace autofill_provider::boundary_codec {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Lowers a value, lifts it back and compares the two, so T needs an operator==. The type is given
// to lift explicitly because the buffer argument does not name it. A failed assertion returns from
// this helper alone, and the calling test goes on with its next value.
template <class T>
void expect_round_trip(const T& value, const char* label) {
  SCOPED_TRACE(label);
  const ByteVector bytes = lower(value);
  auto lifted = lift<T>(bytes);
  // An assertion rather than an expectation: the next line dereferences the value, which must not
  // happen after a failed lift.
  ASSERT_TRUE(lifted) << error_text(lifted.error);
  EXPECT_TRUE(*lifted.value == value);
}

// Counts down from 255 and wraps: index 0 gives 255, index 255 gives 0 and index 256 gives 255
// again. The 1000 bytes run through the full range three times and then 232 values further, so
// each byte value occurs. The length, 0x03E8, needs two bytes of the count.
ByteVector max_bytes() {
  ByteVector bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(255 - i % 256);
  }
  return bytes;
}

// Mixes UTF-8 sequences of two, three and four bytes with 0x7F, the highest one-byte code. The NUL
// is added as a counted string because a literal converted to std::string would end there. The 300
// letters bring the length to 320 bytes, 0x0140, so the count fills more than its lowest byte.
const std::string kWideText = "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91 \x7F" +
                              std::string(1, '\0') + std::string(300, 'x');

// Puts both ends of the signed 32-bit range in one position, so a lost sign or swapped coordinates
// would show, and adds a handle that is present.
WindowDetails max_window() {
  return {{INT32_MIN, INT32_MAX}, max_bytes()};
}

TEST(BoundaryCodec, EveryRecordRoundTripsEmptyAndFull) {
  expect_round_trip(PasskeyRegistrationRequest{}, "empty registration request");
  // The list of byte strings begins with an empty one and ends with a single zero byte, so a
  // misplaced element boundary would change the result. The numbers mix signs and widths: -257,
  // for example, is 0xFFFFFEFF.
  expect_round_trip(PasskeyRegistrationRequest{kWideText,
                                               max_bytes(),
                                               UserVerification::Discouraged,
                                               max_window(),
                                               kWideText,
                                               max_bytes(),
                                               {INT32_MIN, -7, -257, 0, INT32_MAX},
                                               {{}, max_bytes(), {0}},
                                               "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
                    "full registration request");
  expect_round_trip(PasskeyRegistrationResponse{}, "empty registration response");
  // 70000 is 0x00011170, which takes the count beyond 16 bits.
  expect_round_trip(
      PasskeyRegistrationResponse{kWideText, max_bytes(), max_bytes(), ByteVector(70000, 0xAB)},
      "full registration response");
  expect_round_trip(PasskeyAssertionRequest{}, "empty assertion request");
  expect_round_trip(
      PasskeyAssertionRequest{kWideText, max_bytes(), UserVerification::Required, max_window(),
                              std::vector<Bytes>(50, max_bytes()), kWideText},
      "full assertion request");
  expect_round_trip(PasskeyAssertionWithoutUserInterfaceRequest{},
                    "assertion without user interface, every optional absent");
  // A present but empty byte string is not the same as std::nullopt: the first is tag 1 followed
  // by a zero count, the second just tag 0. The comparison fails if lifting turns one into the
  // other.
  expect_round_trip(PasskeyAssertionWithoutUserInterfaceRequest{"rp",
                                                                {},
                                                                UserVerification::Preferred,
                                                                {{0, 0}, Bytes{}},
                                                                {},
                                                                std::nullopt,
                                                                Bytes{},
                                                                std::nullopt,
                                                                ""},
                    "assertion without user interface, empty present handle only");
  expect_round_trip(
      PasskeyAssertionWithoutUserInterfaceRequest{
          kWideText, max_bytes(), UserVerification::Discouraged, max_window(), max_bytes(),
          kWideText, max_bytes(), kWideText, kWideText},
      "assertion without user interface, everything present");
  expect_round_trip(PasskeyAssertionResponse{}, "empty assertion response");
  expect_round_trip(PasskeyAssertionResponse{kWideText, max_bytes(), max_bytes(), max_bytes(),
                                             max_bytes(), max_bytes()},
                    "full assertion response");
  // The two booleans differ, so a lift that read them in the wrong order would fail.
  expect_round_trip(WindowHandleQueryResponse{true, false, max_bytes()}, "window handle response");
  expect_round_trip(LockStatusResponse{true}, "lock status");
}

TEST(BoundaryCodec, ErrorsEnumerationsAndTextsRoundTrip) {
  expect_round_trip(QuorvalinError::internal(""), "Internal with an empty message");
  expect_round_trip(QuorvalinError::internal(kWideText), "Internal with a long message");
  expect_round_trip(QuorvalinError::disconnected(), "Disconnected");
  expect_round_trip(QuorvalinError::excluded_credential_matched(), "ExcludedCredentialMatched");
  expect_round_trip(QuorvalinError::credential_not_found(), "CredentialNotFound");
  for (auto status : {ConnectionStatus::Connecting, ConnectionStatus::Connected,
                      ConnectionStatus::Disconnected}) {
    // The temporary string lives until the end of the full expression, so the label pointer stays
    // valid during the call.
    expect_round_trip(status, std::string(status_text(status)).c_str());
  }
  expect_round_trip(std::string(), "empty text");
  expect_round_trip(kWideText, "multi-byte text");
}

// Round trips cannot notice a change made alike in lower and lift, so this test pins the bytes
// themselves.
TEST(BoundaryCodec, ByteLayoutIsBigEndianWithCounts) {
  // -2 is 0xFFFFFFFE in two's complement, and 258 is 0x0102, which shows the high byte coming
  // first.
  EXPECT_EQ(lower(Position{-2, 258}), (ByteVector{0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 1, 2}));
  // Eight bytes of position, tag 1 for the present handle, a four-byte count of 1, then the byte
  // 7.
  EXPECT_EQ(lower(WindowDetails{{0, 0}, Bytes{7}}),
            (ByteVector{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 7}));
  // The variant number comes first, then the message as a count and its bytes. A variant without a
  // message, as below, is its number alone.
  EXPECT_EQ(lower(QuorvalinError::internal("ab")), (ByteVector{0, 0, 0, 0, 0, 0, 0, 2, 'a', 'b'}));
  EXPECT_EQ(lower(QuorvalinError::credential_not_found()), (ByteVector{0, 0, 0, 3}));
}

// Turns the outcome into one string, so a buffer that is wrongly accepted shows up as "decoded"
// against the expected error. The signature is the same for each T, which lets the cases below
// store instantiations as plain function pointers.
template <class T>
std::string lift_error(const ByteVector& bytes) {
  auto lifted = lift<T>(bytes);
  return lifted ? "decoded" : std::string(error_text(lifted.error));
}

TEST(BoundaryCodec, MalformedBuffersAreRefusedWithTheirText) {
  const std::string past_end = "Reading the requested value would read past the end of the buffer";
  const std::string trailing = "The buffer still has data after lifting its containing value";
  const std::string bad_tag = "Unexpected optional tag; should be 0 or 1";
  const std::string bad_enum = "Raw enum value doesn't match any cases";
  const std::string bad_utf8 = "Text in the buffer is not valid UTF-8";
  struct Case {
    const char* name;
    std::string (*lift)(const ByteVector&);
    ByteVector bytes;
    std::string error;
  };
  // In the text cases the first four bytes are a correct count, so just the content is at fault:
  // C0 AF spells "/" in two bytes, ED A0 80 is U+D800, F4 90 80 80 is U+110000, and E2 82 lacks
  // its third byte. The list case claims 0x7F000000 elements, while its remaining four bytes
  // suffice for one empty element.
  const Case cases[] = {
      {"empty buffer for a status", lift_error<ConnectionStatus>, {}, past_end},
      {"three bytes of a status", lift_error<ConnectionStatus>, {0, 0, 0}, past_end},
      {"status variant 3", lift_error<ConnectionStatus>, {0, 0, 0, 3}, bad_enum},
      {"status followed by a byte", lift_error<ConnectionStatus>, {0, 0, 0, 1, 0}, trailing},
      {"error variant 4", lift_error<QuorvalinError>, {0, 0, 0, 4}, bad_enum},
      {"Internal without its message", lift_error<QuorvalinError>, {0, 0, 0, 0}, past_end},
      {"text longer than the buffer", lift_error<std::string>, {0, 0, 0, 3, 'a', 'b'}, past_end},
      {"text count of 4 GiB", lift_error<std::string>, {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, past_end},
      {"lone continuation byte", lift_error<std::string>, {0, 0, 0, 1, 0x80}, bad_utf8},
      {"overlong slash", lift_error<std::string>, {0, 0, 0, 2, 0xC0, 0xAF}, bad_utf8},
      {"surrogate half", lift_error<std::string>, {0, 0, 0, 3, 0xED, 0xA0, 0x80}, bad_utf8},
      {"beyond U+10FFFF", lift_error<std::string>, {0, 0, 0, 4, 0xF4, 0x90, 0x80, 0x80}, bad_utf8},
      {"cut-off sequence", lift_error<std::string>, {0, 0, 0, 2, 0xE2, 0x82}, bad_utf8},
      {"optional tag 2", lift_error<WindowDetails>, {0, 0, 0, 0, 0, 0, 0, 0, 2}, bad_tag},
      {"window without its tag", lift_error<WindowDetails>, {0, 0, 0, 0, 0, 0, 0, 0}, past_end},
      {"list count beyond the bytes",
       lift_error<std::vector<Bytes>>,
       {0x7F, 0, 0, 0, 0, 0, 0, 0},
       past_end},
      {"boolean byte 2",
       lift_error<LockStatusResponse>,
       {2},
       "Unexpected boolean byte; should be 0 or 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lift(c.bytes), c.error);
  }
}

TEST(BoundaryCodec, InvalidTextInsideARecordFailsTheRecord) {
  PasskeyAssertionRequest request;
  request.rpId = "ab";
  ByteVector bytes = lower(request);
  // The count 2 fills bytes 0 to 3, 'a' is byte 4 and 'b' byte 5. 0xFF occurs nowhere in valid
  // UTF-8.
  bytes[5] = 0xFF;  // second byte of rpId
  EXPECT_EQ(lift_error<PasskeyAssertionRequest>(bytes), "Text in the buffer is not valid UTF-8");
  // Lowering again discards the damaged byte, so the missing last byte is the one defect left.
  bytes = lower(request);
  bytes.pop_back();
  EXPECT_EQ(lift_error<PasskeyAssertionRequest>(bytes),
            "Reading the requested value would read past the end of the buffer");
}

}  // namespace
}  // namespace autofill_provider::boundary_codec
