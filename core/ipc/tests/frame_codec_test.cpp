// Byte-level tests of the frame codec, on in-memory bytes.
#include "core/ipc/wire/frame_codec.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ipc/wire/utf8.hpp"

namespace desktop_core::ipc {
namespace {

// Takes explicit values so that zero bytes survive; a string built from a plain literal would stop
// at the first one.
std::string bytes(std::initializer_list<std::uint8_t> values) {
  return std::string(values.begin(), values.end());
}

// The little-endian length field of `length`, which need not be a valid one.
std::string length_field(std::uint32_t length) {
  std::string field(4, '\0');
  for (int i = 0; i < 4; ++i) {
    // Byte i comes from bits 8*i and up, lowest first: 258 (0x0102) gives 02 01 00 00.
    field[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return field;
}

// Built without encode_frame, so the decoder cases do not depend on the encoder, and without its
// size check.
std::string frame(std::string_view payload) {
  return length_field(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// Everything a decoder yields for `stream` fed in pieces of `chunk` bytes, then the end.
struct Decoded {
  std::vector<std::string> frames;
  std::string error;  // empty: the stream ended cleanly
};

// `chunk` must not be zero for a non-empty stream, or the loop would never advance. Every frame
// that is ready is taken out before the next piece is fed, as a reader on a socket would do.
Decoded decode(std::string_view stream, std::size_t chunk) {
  FrameDecoder decoder;
  Decoded out;
  const auto drain = [&] {
    while (true) {
      const FrameDecoder::Next next = decoder.next();
      if (next.status == FrameDecoder::Status::Frame) {
        // Copied into a string of its own, so the result does not depend on the decoder once more
        // bytes are fed.
        out.frames.emplace_back(next.bytes);
        continue;
      }
      if (next.status == FrameDecoder::Status::Error) {
        out.error = std::string(next.bytes);
        return false;
      }
      // Neither a frame nor an error: the decoder needs more bytes, so the caller goes on feeding.
      return true;
    }
  };
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    decoder.feed(stream.substr(at, chunk));
    // Stops at the first error, keeping the frames decoded before it. finish() is then skipped, so
    // the text stays the one next() gave.
    if (!drain()) {
      return out;
    }
  }
  // Only here can a truncated stream be told from one that is merely waiting for its next piece.
  if (const auto error = decoder.finish()) {
    out.error = std::string(*error);
  }
  return out;
}

TEST(FrameEncode, WritesLengthThenPayload) {
  struct Case {
    std::string payload;
    std::string wire;
  };
  // The 0x0102-byte payload has two different non-zero length bytes, so a swapped byte order would
  // show.
  const std::vector<Case> cases = {
      {"hello", bytes({0x05, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F})},
      {"", bytes({0x00, 0x00, 0x00, 0x00})},
      {std::string(0x0102, 'x'), bytes({0x02, 0x01, 0x00, 0x00}) + std::string(0x0102, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.size());
    // Starts non-empty to show that encode_frame appends to what the caller already has.
    std::string out = "prefix";
    EXPECT_EQ(encode_frame(c.payload, out), std::nullopt);
    EXPECT_EQ(out, "prefix" + c.wire);
  }
}

TEST(FrameEncode, AcceptsExactlyOneMebibyteAndRejectsOneByteMore) {
  std::string out;
  ASSERT_EQ(encode_frame(std::string(kMaxFramePayload, 'a'), out), std::nullopt);
  EXPECT_EQ(out.size(), kMaxFramePayload + 4);
  // The limit is 1,048,576, or 0x00100000, which is 00 00 10 00 with the lowest byte first.
  EXPECT_EQ(out.substr(0, 4), bytes({0x00, 0x00, 0x10, 0x00}));

  // A refused payload must leave the output as it was, without even a length field, or the bytes
  // already gathered there would be followed by a broken frame.
  std::string untouched = "keep";
  EXPECT_EQ(encode_frame(std::string(kMaxFramePayload + 1, 'a'), untouched), "frame size too big");
  EXPECT_EQ(untouched, "keep");
}

TEST(FrameDecode, CutsStreamsIntoFramesWhateverTheChunking) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> frames;
  };
  const std::vector<Case> cases = {
      {"hello", bytes({0x05, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F}), {"hello"}},
      {"empty frame", bytes({0x00, 0x00, 0x00, 0x00}), {""}},
      {"two frames back to back",
       frame("first") + frame("") + frame("third"),
       {"first", "", "third"}},
      {"exactly the limit",
       frame(std::string(kMaxFramePayload, 'z')),
       {std::string(kMaxFramePayload, 'z')}},
      {"raw bytes kept as they are", frame(bytes({0x61, 0xFF, 0x62})), {bytes({0x61, 0xFF, 0x62})}},
      {"nothing at all", "", {}},
  };
  for (const Case& c : cases) {
    // Pieces of 1 and 3 bytes split the four-byte length field, 4096 splits the large payload, and
    // size() + 1 delivers the whole stream at once.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{3}, std::size_t{4096}, c.stream.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      if (c.stream.size() > 100000 && chunk < 4096) {
        continue;  // byte by byte through a mebibyte proves nothing more than 4 KiB pieces
      }
      const Decoded decoded = decode(c.stream, chunk);
      EXPECT_EQ(decoded.error, "");
      EXPECT_EQ(decoded.frames, c.frames);
    }
  }
}

TEST(FrameDecode, ReportsMalformedStreams) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> frames_before;
    std::string error;
  };
  // An oversize length fails on its four bytes alone, so these streams need no matching payload.
  // Fed byte by byte, the first case ends before its "x" is even fed. The truncated streams fail
  // only in finish().
  const std::vector<Case> cases = {
      {"length one above the limit",
       length_field(kMaxFramePayload + 1) + "x",
       {},
       "frame size too big"},
      {"largest length field", length_field(0xFFFFFFFF), {}, "frame size too big"},
      {"oversize after a good frame",
       frame("ok") + length_field(kMaxFramePayload + 1),
       {"ok"},
       "frame size too big"},
      {"ends inside the length",
       frame("ok") + bytes({0x05, 0x00}),
       {"ok"},
       "bytes remaining on stream"},
      {"ends inside the payload", length_field(5) + "hel", {}, "bytes remaining on stream"},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, c.stream.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      const Decoded decoded = decode(c.stream, chunk);
      EXPECT_EQ(decoded.frames, c.frames_before);
      EXPECT_EQ(decoded.error, c.error);
    }
  }
}

TEST(FrameDecode, StaysFailedAfterAnOversizeLength) {
  FrameDecoder decoder;
  decoder.feed(length_field(kMaxFramePayload + 1));
  EXPECT_EQ(decoder.next().bytes, "frame size too big");
  // A complete, valid frame must not revive the decoder: after a refused length there is no
  // telling where the next frame starts. finish() also keeps the first error instead of reporting
  // leftover bytes.
  decoder.feed(frame("later"));
  EXPECT_EQ(decoder.next().status, FrameDecoder::Status::Error);
  EXPECT_EQ(decoder.finish(), "frame size too big");
}

// A socket read writes straight into the prepared span. The room offered follows the bytes that
// have arrived, never the length a header claims, so a peer cannot make us hold a mebibyte by
// sending five bytes; and what a large frame took is given back once it has been handed out.
TEST(FrameDecode, FillsThroughPrepareWithRoomFollowingTheBytesReceived) {
  constexpr std::size_t kRead = 16;  // what each read asks for at least
  FrameDecoder decoder;
  decoder.feed(length_field(kMaxFramePayload) + "{");
  // Called here for its effect on the capacity; the span itself is replaced in the loop before it
  // is used.
  std::span<char> room = decoder.prepare(kRead);
  EXPECT_LT(decoder.capacity(), 1024u) << "the header alone must not reserve the frame";

  std::string payload = "{";
  while (decoder.missing() > 0) {
    room = decoder.prepare(kRead);
    // Checked on every round, so a jump to the claimed size at a later point would fail as well.
    ASSERT_LE(decoder.capacity(), FrameDecoder::kGrowth * decoder.buffered() + kRead);
    // The room may exceed what the frame still needs. Capping at missing() makes the loop stop
    // exactly at the end of the frame.
    const std::size_t count = std::min(room.size(), decoder.missing());
    for (std::size_t i = 0; i < count; ++i) {
      // The payload already holds "{", so the first byte written is 'b'. The repeating alphabet
      // makes lost or misplaced bytes visible in the comparison below.
      room[i] = static_cast<char>('a' + payload.size() % 26);
      payload.push_back(room[i]);
    }
    decoder.commit(count);
  }
  // Three of the four length bytes of "tail" now sit behind the large frame and must survive when
  // the buffer shrinks.
  decoder.feed(frame("tail").substr(0, 3));  // the next frame begins in the same buffer
  FrameDecoder::Next next = decoder.next();
  ASSERT_EQ(next.status, FrameDecoder::Status::Frame);
  EXPECT_EQ(next.bytes, payload);

  // The capacity is measured after another prepare(), once the large frame has been handed out.
  decoder.prepare(kRead);
  EXPECT_LT(decoder.capacity(), FrameDecoder::kRetainedCapacity) << "the large buffer stays";
  // The other five bytes: the last one of the length and the four of the payload.
  decoder.feed(frame("tail").substr(3));
  next = decoder.next();
  ASSERT_EQ(next.status, FrameDecoder::Status::Frame);
  EXPECT_EQ(next.bytes, "tail");
  // With nothing left over, what is missing is the next length field.
  EXPECT_EQ(decoder.missing(), 4u);
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubpartOnce) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // A start that could still have become a character is replaced as one unit, so E2 82 gives one
  // mark. ED cannot be followed by A0, so ED A0 80 falls into three single bytes and gives three.
  const std::vector<Case> cases = {
      {bytes({0x61, 0xFF, 0x62}), "a" + r + "b"},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {bytes({0xE2, 0x82}), r},                          // truncated 3-byte sequence: one U+FFFD
      {bytes({0xE2, 0x82, 0x41}), r + "A"},              // cut short by a new character
      {bytes({0xC0, 0x80}), r + r},                      // overlong NUL: each byte on its own
      {bytes({0xED, 0xA0, 0x80}), r + r + r},            // surrogate
      {bytes({0xF4, 0x90, 0x80, 0x80}), r + r + r + r},  // above U+10FFFF
      {bytes({0xF0, 0x9F, 0x98}), r},
      {bytes({0x80, 0x80}), r + r},  // stray continuation bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_text_replacing_invalid(c.in), c.out);
    // Replacement changes a string exactly when it is invalid, so the two functions must agree on
    // every case.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Utf8, ErrorNamesTheOffendingOffset) {
  EXPECT_EQ(utf8_error("ok"), std::nullopt);
  EXPECT_EQ(utf8_error(bytes({0x61, 0xFF, 0x62})),
            "invalid utf-8 sequence of 1 bytes from index 1");
  // The index is where the broken sequence starts, after "ab", and the count covers its two bytes
  // E2 82.
  EXPECT_EQ(utf8_error(bytes({0x61, 0x62, 0xE2, 0x82})),
            "invalid utf-8 sequence of 2 bytes from index 2");
}

}  // namespace
}  // namespace desktop_core::ipc
