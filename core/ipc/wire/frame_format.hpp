#pragma once
// The frame format of the IPC socket, shared by the frame encoder and decoder.
//
// Every frame is a 4-byte little-endian unsigned payload length (not counting itself) followed by
// that many payload bytes. No padding, checksum or type field; frames follow back to back. The
// same limit applies to frames written and frames read. See docs/protocol.md.

#include <cstddef>
#include <string_view>

namespace desktop_core::ipc {

inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::size_t kMaxFramePayload = 1048576;  // 1 MiB; exactly this much is allowed

// Display texts of the codec's own errors.
inline constexpr std::string_view kFrameTooBigError = "frame size too big";
inline constexpr std::string_view kBytesRemainingError = "bytes remaining on stream";

}  // namespace desktop_core::ipc
