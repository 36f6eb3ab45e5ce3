#include "core/ipc/wire/announcement.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace desktop_core::ipc {
namespace {

// RapidJSON's working memory through operator new and delete rather than malloc and free: in the
// core library these are the wiping allocator's, so the announcement is wiped like every other
// block the core releases.
struct OperatorNewAllocator {
  [[maybe_unused]] static constexpr bool kNeedFree = true;  // part of RapidJSON's allocator concept
  void* Malloc(std::size_t size) { return size == 0 ? nullptr : ::operator new(size); }
  void* Realloc(void* block, std::size_t old_size, std::size_t new_size) {
    void* moved = Malloc(new_size);
    if (block != nullptr && moved != nullptr) {
      std::memcpy(moved, block, std::min(old_size, new_size));
    }
    Free(block);
    return moved;
  }
  static void Free(void* block) { ::operator delete(block); }
};

using Buffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, OperatorNewAllocator>;
using Writer =
    rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, OperatorNewAllocator>;

void write_string(Writer& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

std::string_view client_type_name(ClientType::Kind kind) {
  switch (kind) {
    case ClientType::Kind::Cli:
      return "cli";
    case ClientType::Kind::Chrome:
      return "chrome";
    case ClientType::Kind::Firefox:
      return "firefox";
    case ClientType::Kind::Autofill:
      return "autofill";
    case ClientType::Kind::Unknown:
      return "unknown";
  }
  return "unknown";
}

std::string ClientAnnouncement::to_json() const {
  Buffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  write_string(writer, "clientType");
  write_string(writer, client_type_name(client_type.kind()));
  if (client_type.has_extension_id()) {
    write_string(writer, "extensionId");
    write_string(writer, client_type.extension_id());
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace desktop_core::ipc
