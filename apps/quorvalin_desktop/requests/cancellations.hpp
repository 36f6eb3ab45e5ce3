#pragma once
// What each client's cancels mean for its requests on the vault's thread, so that a cancel racing
// the answer leaves nothing behind:
//   - a cancel that arrives before its request's work begins: the request is refused unasked;
//   - while the work is under way (the prompt is open, or the key is being made): the prompt is
//     ended, and a registration that gets stored all the same is rolled back before its answer;
//   - when the desktop stops: as a cancel of all work under way and of all work not begun yet;
//   - after the registration was stored, and even after its answer was sent: the client cancels
//     only a request whose answer it has not taken (the extension cancels a request in flight,
//     and drops an answer that arrives for it afterwards), so the credential is rolled back.
// Entries live until their client goes; at most kRememberedPerClient finished ones are kept.
//
// Thread-safe: the server loop records cancels, the vault's thread begins and ends the work.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvalin_desktop/secret_bytes.hpp"
#include "platform/mutex.hpp"

namespace quorvalin_desktop {

inline constexpr std::size_t kRememberedPerClient = 64;

class Cancellations {
 public:
  struct Outcome {
    bool under_way = false;                  // its work is under way: end its prompt
    std::optional<Bytes> stored_credential;  // its registration was stored: roll it back
  };
  // The cancel of `context` by `client` has arrived.
  Outcome cancel(std::uint32_t client, std::string_view context);
  // The work of the request begins; false when it was cancelled already (refuse it).
  bool begin(std::uint32_t client, std::string_view context);
  // Its registration stored `credential_id`; false when it was cancelled meanwhile or its client
  // has gone (roll back: the answer reaches nobody).
  bool stored(std::uint32_t client, std::string_view context, const Bytes& credential_id);
  // Its work ended without storing anything.
  void end(std::uint32_t client, std::string_view context);
  // The client is gone: forgets its requests; the contexts of its work under way.
  std::vector<std::string> forget(std::uint32_t client);
  // The desktop is stopping: all work under way counts as cancelled, and no work begins from now
  // on (its prompt would open with no one left to end it). The contexts of the work under way.
  std::vector<std::string> close();

 private:
  enum class State { Cancelled, UnderWay, Stored };
  struct Entry {
    std::string context;
    State state;
    Bytes credential_id;
  };
  Entry* find(std::uint32_t client, std::string_view context) REQUIRES(mutex_);
  void add(std::uint32_t client, Entry entry) REQUIRES(mutex_);
  void erase(std::uint32_t client, std::string_view context) REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  std::map<std::uint32_t, std::deque<Entry>> entries_ GUARDED_BY(mutex_);  // oldest first
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace quorvalin_desktop
