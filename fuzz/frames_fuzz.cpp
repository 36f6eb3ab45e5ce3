// The frame decoder fed an arbitrary byte stream in arbitrary chunks. The first bytes choose the
// chunk sizes; the rest is the stream. Whatever the chunking, the decoder must yield the same
// frames and the same ending as when the whole stream arrives at once, every frame must be within
// the limit, and a frame re-encoded must give back exactly the bytes it came from.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipc/wire/frame_codec.hpp"
#include "core/ipc/wire/utf8.hpp"

namespace {

using desktop_core::ipc::FrameDecoder;

struct Decoded {
  std::vector<std::string> frames;
  std::string ending;  // "" for a clean end, otherwise the error text
  bool operator==(const Decoded&) const = default;
};

// Splits `stream` at the sizes that `chunks` cycles through (1 to 256 bytes, or via prepare).
Decoded decode(std::string_view stream, std::string_view chunks) {
  FrameDecoder decoder;
  Decoded out;
  std::size_t turn = 0;
  std::size_t at = 0;
  while (true) {
    const FrameDecoder::Next next = decoder.next();
    if (next.status == FrameDecoder::Status::Frame) {
      if (next.bytes.size() > desktop_core::ipc::kMaxFramePayload) {
        std::abort();
      }
      out.frames.emplace_back(next.bytes);
      continue;
    }
    if (next.status == FrameDecoder::Status::Error) {
      out.ending = std::string(next.bytes);
      return out;
    }
    if (at == stream.size()) {
      break;
    }
    const auto pick =
        chunks.empty() ? 0 : static_cast<unsigned char>(chunks[turn++ % chunks.size()]);
    const std::size_t size = std::min<std::size_t>(stream.size() - at, (pick & 0x7F) + 1u);
    if (pick & 0x80) {
      std::span<char> room = decoder.prepare(size);
      if (room.size() < size) {
        std::abort();
      }
      std::copy_n(stream.data() + at, size, room.data());
      decoder.commit(size);
    } else {
      decoder.feed(stream.substr(at, size));
    }
    at += size;
  }
  if (const auto error = decoder.finish()) {
    out.ending = std::string(*error);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 16;
  const std::string_view chunks =
      input.substr(std::min<std::size_t>(1, input.size()),
                   std::min<std::size_t>(split, input.size() > 0 ? input.size() - 1 : 0));
  const std::string_view stream = input.substr(std::min(input.size(), 1 + chunks.size()));

  const Decoded whole = decode(stream, std::string_view("\x7F\x7F\x7F\x7F", 4));
  const Decoded pieces = decode(stream, chunks);
  if (!(whole == pieces)) {
    std::abort();
  }
  std::string reencoded;
  for (const std::string& frame : whole.frames) {
    if (desktop_core::ipc::encode_frame(frame, reencoded)) {
      std::abort();
    }
    (void)desktop_core::ipc::to_text_replacing_invalid(frame);
  }
  if (stream.substr(0, reencoded.size()) != reencoded) {
    std::abort();
  }
  return 0;
}
