/*
 * Tracks each request by client and context through a small set of states, so that a cancel can
 * arrive before, during or after its work. begin() enters the work, then stored() or end()
 * concludes it, while cancel(), forget() and close() may cut in from another thread. One mutex
 * orders them, and the return value tells the caller what is left to do: refuse, end a prompt or
 * roll back.
 */
#include "apps/quorvalin_desktop/requests/cancellations.hpp"

#include <algorithm>

namespace quorvalin_desktop {

// The pointer leads into the client's deque, so use it only under the same lock and before add()
// or erase() changes that deque.
Cancellations::Entry* Cancellations::find(std::uint32_t client, std::string_view context) {
  const auto found = entries_.find(client);
  if (found == entries_.end()) {
    return nullptr;
  }
  for (Entry& entry : found->second) {
    if (entry.context == context) {
      return &entry;
    }
  }
  return nullptr;
}

void Cancellations::add(std::uint32_t client, Entry entry) {
  std::deque<Entry>& entries = entries_[client];
  entries.push_back(std::move(entry));
  // Finished ones go first; work under way is never forgotten while its client stays.
  while (entries.size() > kRememberedPerClient) {
    const auto oldest = std::find_if(entries.begin(), entries.end(),
                                     [](const Entry& e) { return e.state != State::UnderWay; });
    // With nothing finished to drop, the deque may outgrow the limit: 65 requests under way all
    // stay.
    if (oldest == entries.end()) {
      break;
    }
    entries.erase(oldest);
  }
}

void Cancellations::erase(std::uint32_t client, std::string_view context) {
  const auto found = entries_.find(client);
  if (found == entries_.end()) {
    return;
  }
  std::erase_if(found->second, [&](const Entry& e) { return e.context == context; });
}

Cancellations::Outcome Cancellations::cancel(std::uint32_t client, std::string_view context) {
  const platform::MutexLock hold(mutex_);
  Entry* entry = find(client, context);
  if (entry == nullptr) {
    add(client, {std::string(context), State::Cancelled, {}});
    return {};
  }
  switch (entry->state) {
    case State::Cancelled:
      return {};
    case State::UnderWay:
      entry->state = State::Cancelled;
      return {true, std::nullopt};
    case State::Stored: {
      // The id is moved out before erase() destroys the entry. As the entry is then gone, a
      // repeated cancel does not report the same credential twice.
      Outcome outcome{false, std::move(entry->credential_id)};
      erase(client, context);
      return outcome;
    }
  }
  return {};
}

bool Cancellations::begin(std::uint32_t client, std::string_view context) {
  const platform::MutexLock hold(mutex_);
  if (Entry* entry = find(client, context);
      closed_ || (entry != nullptr && entry->state == State::Cancelled)) {
    // Refusing uses up the cancel, so a later request with this context can begin unless the
    // desktop is closing.
    erase(client, context);
    return false;
  }
  erase(client, context);  // a context used again: the newer request counts
  add(client, {std::string(context), State::UnderWay, {}});
  return true;
}

bool Cancellations::stored(std::uint32_t client, std::string_view context,
                           const Bytes& credential_id) {
  const platform::MutexLock hold(mutex_);
  Entry* entry = find(client, context);
  if (entry == nullptr || entry->state == State::Cancelled) {
    // Cancelled, or its client has gone meanwhile: the answer reaches nobody.
    erase(client, context);
    return false;
  }
  // The entry stays so that a late cancel can still find the credential; calling end() after this
  // would lose it.
  entry->state = State::Stored;
  entry->credential_id = credential_id;
  return true;
}

void Cancellations::end(std::uint32_t client, std::string_view context) {
  const platform::MutexLock hold(mutex_);
  erase(client, context);
}

std::vector<std::string> Cancellations::forget(std::uint32_t client) {
  const platform::MutexLock hold(mutex_);
  std::vector<std::string> under_way;
  if (const auto found = entries_.find(client); found != entries_.end()) {
    for (const Entry& entry : found->second) {
      if (entry.state == State::UnderWay) {
        under_way.push_back(entry.context);
      }
    }
    entries_.erase(found);
  }
  return under_way;
}

std::vector<std::string> Cancellations::close() {
  const platform::MutexLock hold(mutex_);
  // Set under the same lock as the sweep below, so no begin() can slip in between and be missed.
  closed_ = true;
  std::vector<std::string> out;
  for (auto& [client, entries] : entries_) {
    for (Entry& entry : entries) {
      if (entry.state == State::UnderWay) {
        // The entry is kept and its context copied, not moved, because stored() must still find it
        // and see the cancel.
        entry.state = State::Cancelled;
        out.push_back(entry.context);
      }
    }
  }
  return out;
}

}  // namespace quorvalin_desktop
