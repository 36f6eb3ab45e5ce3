#include "autofill_provider/logging.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core/eventlog/event.hpp"
#include "core/eventlog/facade.hpp"
#include "core/eventlog/os_log_sink.hpp"
#include "platform/mutex.hpp"
#include "platform/os_log/os_log.hpp"

namespace autofill_provider {
namespace {

// The installed chain and bridge. Events may arrive from any thread until the process ends, so
// it is built once in static storage and never destroyed.
struct InstalledPipeline {
  eventlog::FilteredSink sink;
  eventlog::facade::Bridge bridge;
};

InstalledPipeline& build_pipeline(eventlog::Filter filter) {
  const platform::os_log_t log = platform::os_log_create(kLogSubsystem, kLogCategory);
  alignas(InstalledPipeline) static unsigned char storage[sizeof(InstalledPipeline)];
  return *::new (static_cast<void*>(storage)) InstalledPipeline{
      eventlog::FilteredSink(std::move(filter), std::make_unique<eventlog::OsLogSink>(log)), {}};
}

[[noreturn]] void fail(std::string_view cause) {
  throw LoggingSetupError("failed to set global default subscriber: " + std::string(cause));
}

void install() {
  eventlog::Filter filter = logging_filter(std::getenv(kLogDirectivesVariable));
  const eventlog::Threshold max_level = filter.max_threshold();
  InstalledPipeline& pipeline = build_pipeline(std::move(filter));
  if (!eventlog::install_pipeline(&pipeline.sink, max_level)) {
    fail("a logging pipeline is already installed in this process");
  }
  // The facade starts at the pipeline's maximum level: a record the pipeline would drop is
  // never formatted.
  if (!eventlog::facade::set_logger(&pipeline.bridge, max_level)) {
    fail("a facade logger is already installed in this process");
  }
}

}  // namespace

eventlog::Filter logging_filter(const char* directives) {
  std::vector<eventlog::Directive> all{
      eventlog::Directive{"", static_cast<eventlog::Threshold>(eventlog::Level::Info)}};
  if (directives != nullptr) {
    for (eventlog::Directive& directive : eventlog::parse_directives(directives)) {
      all.push_back(std::move(directive));
    }
  }
  return eventlog::Filter(std::move(all));
}

void initialize_logging() {
  // The once-only guard. A plain flag under a mutex rather than std::call_once: the attempt
  // counts even when it throws, so that a failed installation is reported once, not retried.
  static std::atomic<bool> attempted{false};
  static platform::Mutex installing;
  if (attempted.load(std::memory_order_acquire)) {
    return;
  }
  platform::MutexLock lock(installing);
  if (attempted.load(std::memory_order_relaxed)) {
    return;
  }
  struct MarkAttempted {
    ~MarkAttempted() { attempted.store(true, std::memory_order_release); }
  } mark;
  install();
}

}  // namespace autofill_provider
