/*
 * Keeps one process-wide logger pointer and routes records to it. A record goes to the logger if
 * one is installed; otherwise log converts it with to_event and hands it to the live captures, or
 * drops it when there are none. Once a logger is in place, later attempts to install another are
 * refused.
 */
#include "core/eventlog/facade.hpp"

#include "core/eventlog/internal/receivers.hpp"

namespace eventlog::facade {
namespace {

std::atomic<Logger*> g_logger{nullptr};

void add_field(Event& event, std::string_view name, std::optional<std::string_view> value) {
  if (value) {
    event.fields.push_back(Field{std::string(name), std::string(*value)});
  }
}

}  // namespace

bool set_logger(Logger* logger, Threshold max_level) {
  Logger* expected = nullptr;
  if (!g_logger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel)) {
    return false;
  }
  // Reached only after a successful exchange, so a refused call leaves the level as it was.
  eventlog::detail::set_facade_max_level(max_level);
  return true;
}

void log(const Record& record) {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) {
    logger->log(record);  // the bridge also reaches the captures, through emit
  } else if (eventlog::detail::capturing()) {
    eventlog::detail::emit_to_captures(to_event(record));
  }
}

Event to_event(const Record& record) {
  Event event{std::string(record.target), record.level, record.text, {}};
  event.fields.reserve(4);
  add_field(event, "log.target", record.target);
  add_field(event, "log.module_path", record.module_path);
  add_field(event, "log.file", record.file);
  if (record.line) {
    event.fields.push_back(Field{"log.line", std::to_string(*record.line)});
  }
  return event;
}

}  // namespace eventlog::facade
