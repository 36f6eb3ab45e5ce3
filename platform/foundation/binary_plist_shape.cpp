// Measures a binary property list from its trailer and object table: the number of values its top
// object expands to and how deep it nests, counting each shared object once (memoised) and
// walking the references with an explicit stack.
//
// The format: "bplist00", the objects, the offset table (one big-endian offset per object), and a
// 32-byte trailer: 6 unused bytes, the size of an offset, the size of an object reference, then
// the object count, the top object and the offset table's position as 8-byte big-endian numbers.
// An object starts with a marker byte, its type in the high nibble and a count in the low one (15:
// an integer object with the count follows). Arrays (0xA), ordered sets (0xB) and sets (0xC) hold
// `count` references; dictionaries (0xD) hold `count` key references, then `count` value
// references. Every other object is a leaf.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "platform/foundation/internal/plist_guard.hpp"

namespace platform::internal {
namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// `width` (1 to 8) bytes at `at` as a big-endian number. REQUIRES: they lie inside `bytes`.
std::uint64_t big_endian(std::string_view bytes, std::uint64_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

struct Trailer {
  std::size_t offset_size = 0;
  std::size_t ref_size = 0;
  std::uint64_t objects = 0;
  std::uint64_t top = 0;
  std::uint64_t table = 0;
};

// The trailer, or nothing when its sizes are impossible or its table lies outside the file.
std::optional<Trailer> read_trailer(std::string_view bytes) {
  if (bytes.size() < kHeaderSize + kTrailerSize) {
    return std::nullopt;
  }
  const std::uint64_t end = bytes.size() - kTrailerSize;
  Trailer trailer;
  trailer.offset_size = static_cast<unsigned char>(bytes[end + 6]);
  trailer.ref_size = static_cast<unsigned char>(bytes[end + 7]);
  trailer.objects = big_endian(bytes, end + 8, 8);
  trailer.top = big_endian(bytes, end + 16, 8);
  trailer.table = big_endian(bytes, end + 24, 8);
  const auto usable = [](std::size_t size) { return size >= 1 && size <= 8; };
  if (!usable(trailer.offset_size) || !usable(trailer.ref_size) || trailer.objects == 0 ||
      trailer.top >= trailer.objects || trailer.table < kHeaderSize || trailer.table > end ||
      trailer.objects > (end - trailer.table) / trailer.offset_size) {
    return std::nullopt;
  }
  return trailer;
}

// What an object expands to: its values (itself included) and its depth (a leaf is 1 deep).
struct Measure {
  std::uint64_t nodes = 1;
  std::size_t depth = 1;
};

// A container under count: where its references lie and the sum of the children counted so far.
struct Frame {
  std::uint64_t object = 0;
  std::uint64_t refs_at = 0;
  std::uint64_t refs = 0;
  std::uint64_t next = 0;
  Measure sum;
};

class Meter {
 public:
  Meter(std::string_view bytes, const Trailer& trailer)
      : bytes_(bytes), trailer_(trailer), end_(bytes.size() - kTrailerSize) {}

  std::optional<std::string> refusal() {
    if (!enter(trailer_.top, nullptr)) {
      return fault_;
    }
    while (!stack_.empty()) {
      if (!step()) {
        return fault_;
      }
    }
    return std::nullopt;
  }

 private:
  // Counts the next reference of the innermost container, or finishes that container.
  bool step() {
    Frame& frame = stack_.back();
    if (frame.next == frame.refs) {
      const Frame finished = frame;
      stack_.pop_back();
      known_[finished.object] = Entry{finished.sum, false};
      return stack_.empty() || add(stack_.back(), finished.sum);
    }
    const std::uint64_t child =
        big_endian(bytes_, frame.refs_at + frame.next * trailer_.ref_size, trailer_.ref_size);
    ++frame.next;
    if (child >= trailer_.objects) {
      return malformed(fmt::format("object {} refers to a missing object {}", frame.object, child));
    }
    if (const auto found = known_.find(child); found != known_.end()) {
      if (found->second.open) {
        return refuse("a binary property list with an object inside itself");
      }
      return add(frame, found->second.measure);
    }
    return enter(child, &frame);
  }

  // Starts counting object `index`, a child of `parent` (nothing: the top object). A leaf is
  // counted at once; a container goes on the stack.
  bool enter(std::uint64_t index, Frame* parent) {
    Frame frame;
    frame.object = index;
    if (!locate_references(frame)) {
      return false;
    }
    if (frame.refs == 0) {
      return parent == nullptr || add(*parent, Measure{});
    }
    if (stack_.size() >= kMaxPlistDepth) {
      return refuse(fmt::format("a property list nested deeper than {} levels", kMaxPlistDepth));
    }
    known_[index] = Entry{Measure{}, true};
    stack_.push_back(frame);
    return true;
  }

  bool add(Frame& parent, const Measure& child) {
    parent.sum.nodes += child.nodes;
    parent.sum.depth = std::max(parent.sum.depth, child.depth + 1);
    if (parent.sum.nodes > kMaxPlistNodes) {
      return refuse(
          fmt::format("a property list that expands to more than {} values", kMaxPlistNodes));
    }
    if (parent.sum.depth > kMaxPlistDepth) {
      return refuse(fmt::format("a property list nested deeper than {} levels", kMaxPlistDepth));
    }
    return true;
  }

  // Sets where `frame.object`'s references lie and how many there are (0 for a leaf).
  bool locate_references(Frame& frame) {
    const std::uint64_t offset = big_endian(
        bytes_, trailer_.table + frame.object * trailer_.offset_size, trailer_.offset_size);
    if (offset < kHeaderSize || offset >= end_) {
      return malformed(fmt::format("object {} lies outside the file", frame.object));
    }
    const auto marker = static_cast<unsigned char>(bytes_[offset]);
    const unsigned type = marker >> 4;
    if (type < 0xA || type > 0xD) {
      return true;
    }
    std::uint64_t count = marker & 0xF;
    std::uint64_t at = offset + 1;
    if (count == 0xF) {
      // The count is an integer object of 1, 2, 4 or 8 bytes.
      const auto int_marker = at < end_ ? static_cast<unsigned char>(bytes_[at]) : 0;
      const std::size_t width = std::size_t{1} << (int_marker & 0xF);
      if ((int_marker >> 4) != 0x1 || width > 8 || width > end_ - at - 1) {
        return malformed(fmt::format("object {} has a malformed count", frame.object));
      }
      count = big_endian(bytes_, at + 1, width);
      at += 1 + width;
    }
    const std::uint64_t per_entry = type == 0xD ? 2 : 1;
    if (count > (end_ - at) / trailer_.ref_size / per_entry) {
      return malformed(
          fmt::format("object {} holds references past the end of the file", frame.object));
    }
    frame.refs_at = at;
    frame.refs = count * per_entry;
    return true;
  }

  bool malformed(const std::string& detail) {
    fault_ = fmt::format("a malformed binary property list ({})", detail);
    return false;
  }

  bool refuse(std::string reason) {
    fault_ = std::move(reason);
    return false;
  }

  struct Entry {
    Measure measure;
    bool open = false;  // on the stack: reaching it again is a cycle
  };

  std::string_view bytes_;
  Trailer trailer_;
  std::uint64_t end_;
  std::vector<Frame> stack_;
  std::unordered_map<std::uint64_t, Entry> known_;
  std::string fault_;
};

}  // namespace

std::optional<std::string> binary_plist_refusal(std::string_view bytes) {
  const auto trailer = read_trailer(bytes);
  if (!trailer) {
    return "a malformed binary property list (its trailer)";
  }
  return Meter(bytes, *trailer).refusal();
}

}  // namespace platform::internal
