#include "apps/quorvalin_browser_host/request_table.hpp"

#include <cassert>

namespace browser_host {

void RequestTable::add(std::unique_ptr<RequestRun> run) {
  assert(!contains(run->id()) && !full());
  std::string id = run->id();
  runs_.emplace(std::move(id), std::move(run));
}

void RequestTable::answer_finished(const Answer& answer) {
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (!it->second->finished()) {
      ++it;
      continue;
    }
    // Out of the table first: the answer's writer may call back into it.
    std::unique_ptr<RequestRun> run = std::move(it->second);
    it = runs_.erase(it);
    answer(run->finish());
  }
}

bool RequestTable::cancel(const std::string& id, const Answer& answer) {
  const auto found = runs_.find(id);
  if (found == runs_.end()) {
    return false;
  }
  std::unique_ptr<RequestRun> run = std::move(found->second);
  runs_.erase(found);
  // A request that ended before the cancel arrived keeps its answer.
  answer(run->finished() ? run->finish() : run->cancel());
  return true;
}

void RequestTable::drop_all() {
  runs_.clear();
}

}  // namespace browser_host
