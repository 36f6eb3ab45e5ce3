#pragma once
// The core's logging setup: one process-wide pipeline from the core's events (and the secondary
// facade's records) into the OS log, subsystem "com.quorvalin.desktop.autofill-extension",
// category "default".
//
// The filter admits every target at INFO and above, plus the directives of the QV_LOG environment
// variable, read once at installation, for example
//   QV_LOG=autofill_provider=debug,desktop_core::ipc=trace
// (syntax in core/eventlog/directives.hpp; a directive that does not parse is skipped). The OS log
// itself keeps debug and info lines only when its own setting enables them (QV_OS_LOG_LEVEL, see
// platform/os_log_settings.hpp), as TRACE and DEBUG are written with those types.

#include <stdexcept>
#include <string_view>

#include "core/eventlog/directives.hpp"

namespace autofill_provider {

inline constexpr std::string_view kLogSubsystem = "com.quorvalin.desktop.autofill-extension";
inline constexpr std::string_view kLogCategory = "default";
inline constexpr char kLogDirectivesVariable[] = "QV_LOG";

// The installation's fault: "failed to set global default subscriber: <cause>".
class LoggingSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Installs the pipeline and the facade bridge the first time it is called in the process; every
// later call returns at once without effect, even when QV_LOG has changed. Thread-safe: concurrent
// callers wait until the one installing has finished.
// Throws LoggingSetupError when something else in the process installed a pipeline or a facade
// logger first; the installation is not attempted again.
void initialize_logging();

// The filter installation builds: INFO for every target, then the directives in `directives`
// (nullptr: none).
eventlog::Filter logging_filter(const char* directives);

}  // namespace autofill_provider
