#pragma once
// The requests in flight, by id: several at once (one per tab), each answered when its own
// context ends, in whatever order that happens. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "apps/quorvalin_browser_host/request_run.hpp"

namespace browser_host {

// How many create, get and status requests the host serves at once. Each holds a controller, its
// connection to the desktop and a handful of descriptors; a browser has one consent window per
// tab open, so this is far above use and far below the descriptors a process may open.
inline constexpr std::size_t kMaxRequestsInFlight = 64;

class RequestTable {
 public:
  using Answer = std::function<void(const std::string& answer)>;

  bool contains(const std::string& id) const { return runs_.count(id) != 0; }
  bool empty() const { return runs_.empty(); }
  std::size_t size() const { return runs_.size(); }
  bool full() const { return runs_.size() >= kMaxRequestsInFlight; }

  // REQUIRES: !contains(run->id()) and !full().
  void add(std::unique_ptr<RequestRun> run);
  // Hands the answer of every request whose context has ended to `answer` and removes it.
  void answer_finished(const Answer& answer);
  // The page gave up on `id`: hands its AbortError answer (or, when its context has ended
  // already, the answer of that end) to `answer` and removes it. False when no such request is
  // in flight (it was answered already, or never was).
  bool cancel(const std::string& id, const Answer& answer);
  // The port closed: every request's view disappears and its controller goes, unanswered.
  void drop_all();

 private:
  std::map<std::string, std::unique_ptr<RequestRun>, std::less<>> runs_;
};

}  // namespace browser_host
