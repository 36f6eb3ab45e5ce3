/*
 * Keeps one queue sender per client number under a mutex; insert issues the token that remove must
 * match, while try_send goes by number alone and reaches the current registration.
 */
#include "core/ipc/internal/client_registry.hpp"

#include <utility>

#include <fmt/format.h>

#include "platform/mutex.hpp"

namespace desktop_core::ipc::server {

ClientRegistry::Token ClientRegistry::insert(std::uint32_t client_id, Sender<std::string> queue) {
  Sender<std::string> replaced;  // released after the lock
  platform::MutexLock lock(mutex_);
  // Incremented before use, so the first token is 1 and differs from the default 0.
  const Token token = ++next_token_;
  Entry& entry = entries_[client_id];
  replaced = std::exchange(entry.queue, std::move(queue));
  entry.token = token;
  return token;
}

void ClientRegistry::remove(std::uint32_t client_id, Token token) {
  Sender<std::string> removed;  // released after the lock
  platform::MutexLock lock(mutex_);
  auto it = entries_.find(client_id);
  // If number 7 was registered as token 1, then again as token 2, a late remove(7, 1) changes
  // nothing.
  if (it != entries_.end() && it->second.token == token) {
    removed = std::move(it->second.queue);
    entries_.erase(it);
  }
}

std::optional<std::string> ClientRegistry::try_send(std::uint32_t client_id, std::string text) {
  platform::MutexLock lock(mutex_);
  auto it = entries_.find(client_id);
  if (it == entries_.end()) {
    return fmt::format("Client {} is not connected", client_id);
  }
  // A failed send leaves the entry registered; erasing is left to remove.
  if (auto error = it->second.queue.try_send(text)) {
    return fmt::format("Failed to send to client {}: {}", client_id, send_error_text(*error));
  }
  return std::nullopt;
}

}  // namespace desktop_core::ipc::server
