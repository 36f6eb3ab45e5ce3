#pragma once
// The server's client registry: client number -> sending end of that client's targeted queue.
//
// Thread-safe; the lock is held only for one insert, removal or lookup-and-try-send, never across
// a suspension point, and no queue is released while it is held.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/ipc/async/channel.hpp"
#include "platform/mutex.hpp"

namespace desktop_core::ipc::server {

inline constexpr std::size_t kTargetedCapacity = 32;

class ClientRegistry {
 public:
  // Identifies one registration, so that a connection that ends removes only its own entry and
  // never that of a later connection that was given the same number.
  using Token = std::uint64_t;

  // Registers `queue` under `client_id`, replacing any entry with that number (the replaced
  // connection then sees its targeted queue close).
  Token insert(std::uint32_t client_id, Sender<std::string> queue);

  // Removes the entry of `client_id` if it still is the registration `token`.
  void remove(std::uint32_t client_id, Token token);

  // Puts `text` into the client's targeted queue without waiting. nullopt on success; otherwise
  // "Client {id} is not connected" or "Failed to send to client {id}: {reason}".
  std::optional<std::string> try_send(std::uint32_t client_id, std::string text);

 private:
  struct Entry {
    Sender<std::string> queue;
    Token token = 0;
  };

  platform::Mutex mutex_;
  std::map<std::uint32_t, Entry> entries_ GUARDED_BY(mutex_);
  Token next_token_ GUARDED_BY(mutex_) = 0;
};

}  // namespace desktop_core::ipc::server
