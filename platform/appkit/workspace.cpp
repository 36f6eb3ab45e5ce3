/*
 * Starts application bundles, each on a thread of its own, so a caller never waits for the program
 * to come up. The thread checks the bundle, starts its executable, waits for readiness, stores a
 * record and then hands the result to the completion handler. Callers and launch threads share one
 * Launches object: its mutex guards the thread list and the records, and its event descriptor lets
 * the destructor cut the waits short. An entry must stay in the list until its thread is joined or
 * detached.
 */
#include "platform/appkit/workspace.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/appkit/internal/detached_launch.hpp"
#include "platform/appkit/internal/launch_log.hpp"
#include "platform/foundation/bundle_dictionary.hpp"
#include "platform/foundation/path_ops.hpp"
#include "platform/mutex.hpp"

namespace platform {

// The launch threads; finished ones are joined when the next launch starts, the rest when the
// workspace goes at exit.
struct Workspace::Launches {
  struct Launch {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  // Readable once the workspace goes: launches stop waiting for their programs.
  internal::OwnedDescriptor stopping{::eventfd(0, EFD_CLOEXEC)};
  platform::Mutex mutex;
  // A list, because each launch thread keeps a reference to its own entry, and list nodes stay put
  // when others are added or removed.
  std::list<Launch> running GUARDED_BY(mutex);
  std::uint64_t launched GUARDED_BY(mutex) = 0;
  std::deque<LaunchRecord> records GUARDED_BY(mutex);

  // Numbers are given here, when a launch has its result, so they follow the order of completion
  // rather than of the calls. With 16 kept, storing number 17 drops number 1 and leaves 2 to 17.
  void record(LaunchRecord launch) {
    platform::MutexLock lock(mutex);
    launch.number = ++launched;
    records.push_back(std::move(launch));
    if (records.size() > kKeptLaunchRecords) {
      records.pop_front();
    }
  }

  // Joining under the mutex cannot deadlock: a thread sets its flag as its last step, after its
  // last use of the mutex.
  void joinFinished() {
    platform::MutexLock lock(mutex);
    running.remove_if([](Launch& launch) {
      if (!launch.finished.load(std::memory_order_acquire)) {
        return false;
      }
      launch.thread.join();
      return true;
    });
  }
};

namespace {

using Code = WorkspaceErrorCode;

Error launchError(Code code, std::string description) {
  Error error{WorkspaceErrorDomain, static_cast<std::int64_t>(code), {}};
  error.userInfo.emplace(NSLocalizedDescriptionKey, std::move(description));
  return error;
}

// Either the application or the error is set, never both; the log accompanies only a started
// program.
struct LaunchResult {
  std::shared_ptr<RunningApplication> application;
  std::optional<Error> error;
  std::optional<internal::LaunchLog> log;
};

LaunchResult failure(Code code, const std::string& url, std::string_view problem) {
  return {nullptr, launchError(code, fmt::format("Cannot launch {}: {}", url, problem)),
          std::nullopt};
}

std::optional<std::string> stringEntry(const PlistValue& info, const std::string& key) {
  const auto value = info.get(key);
  return value ? value->string() : std::nullopt;
}

// The executable's file name from the bundle information, which must not reach outside
// Contents/MacOS.
std::optional<std::string> executableName(const PlistValue& info) {
  const auto value = info.get("CFBundleExecutable");
  auto name = value ? value->string() : std::nullopt;
  // Refusing every slash also covers names such as "../tool"; "." and ".." have none, so they are
  // tested separately.
  if (!name || name->empty() || *name == "." || *name == ".." ||
      name->find('/') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

// Waits until the started program has finished launching, has exited or has run for the bound.
bool awaitFinishedLaunching(const internal::LaunchReadiness* readiness,
                            const internal::DetachedLaunch& started, int stopping) {
  if (readiness == nullptr) {
    return false;
  }
  using Outcome = internal::LaunchReadiness::Outcome;
  // Exit, timeout and stopping all give false, yet the launch still counts as successful.
  return readiness->await(started.pid, started.process.get(),
                          std::chrono::milliseconds(Workspace::kLaunchBound),
                          stopping) == Outcome::Ready;
}

LaunchResult launch(const std::string& url, int stopping) {
  std::error_code error;
  // The error_code overload turns a failed lookup into false; an exception here would escape the
  // launch thread and terminate the process.
  if (!std::filesystem::is_directory(url, error)) {
    return failure(Code::BundleNotFound, url, "no application bundle there");
  }
  const auto info =
      dictionary_with_contents_of_file(append_path_component(url, "Contents/Info.plist"));
  if (!info) {
    return failure(Code::InfoDictionaryMissing, url,
                   "its Contents/Info.plist is missing or not a property-list dictionary");
  }
  const auto name = executableName(*info);
  if (!name) {
    return failure(Code::ExecutableNotNamed, url,
                   "its Info.plist names no executable (CFBundleExecutable)");
  }
  const auto executable = append_path_component(resolve_symlinks(url), "Contents/MacOS/" + *name);
  const auto bundleId = stringEntry(*info, "CFBundleIdentifier");
  auto log = bundleId ? internal::LaunchLog::open(*bundleId, *name) : std::nullopt;
  // Without a socket of its own the program gets none, and its launch completes once it runs.
  const auto readiness = internal::LaunchReadiness::open();
  const auto started = internal::launchDetached(
      executable, log ? log->descriptor() : -1,
      internal::launchEnvironment(readiness ? std::optional(readiness->address()) : std::nullopt));
  using Outcome = internal::DetachedLaunch::Outcome;
  if (started.outcome == Outcome::Started) {
    const bool finished =
        awaitFinishedLaunching(readiness ? &*readiness : nullptr, started, stopping);
    return {std::make_shared<RunningApplication>(started.pid, executable, resolve_symlinks(url),
                                                 finished),
            std::nullopt, std::move(log)};
  }
  const char* reason = std::strerror(started.error);
  // Tested before the error number, so that an ENOENT from the setup is not blamed on the
  // executable.
  if (started.outcome == Outcome::SetupFailed) {
    return failure(Code::LaunchFailed, url, fmt::format("cannot start a process: {}", reason));
  }
  // ENOTDIR means that a parent in the path is no directory, for example when Contents/MacOS is a
  // plain file.
  if (started.error == ENOENT || started.error == ENOTDIR) {
    return failure(Code::ExecutableMissing, url,
                   fmt::format("its executable {} does not exist", executable));
  }
  return failure(Code::ExecutableNotRunnable, url,
                 fmt::format("its executable {} cannot be run: {}", executable, reason));
}

}  // namespace

Workspace::Workspace() : launches_(std::make_unique<Launches>()) {}

Workspace::~Workspace() {
  const std::uint64_t one = 1;
  // Without a descriptor there is nothing to signal, and the joins below last until the waits end
  // by themselves.
  if (launches_->stopping.get() >= 0) {
    [[maybe_unused]] const auto written = ::write(launches_->stopping.get(), &one, sizeof one);
  }
  std::list<Launches::Launch> remaining;
  {
    platform::MutexLock lock(launches_->mutex);
    // The entries are moved out so that the joins happen without the mutex, which unfinished
    // threads still need to store their records. Splicing keeps their addresses valid.
    remaining.splice(remaining.end(), launches_->running);
  }
  for (auto& launch : remaining) {
    // A completion handler that ends the process runs on its own launch thread.
    if (launch.thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, and destroying a joinable std::thread would terminate the
      // process.
      launch.thread.detach();
    } else {
      launch.thread.join();
    }
  }
}

std::vector<LaunchRecord> Workspace::launchRecords() const {
  platform::MutexLock lock(launches_->mutex);
  return {launches_->records.begin(), launches_->records.end()};
}

Workspace& Workspace::sharedWorkspace() {
  static Workspace workspace;
  return workspace;
}

void Workspace::openApplication(const std::string& url, const OpenConfiguration& /*configuration*/,
                                OpenCompletion completion) {
  // Must precede the lock below, since it takes the same mutex.
  launches_->joinFinished();
  // Held until the thread is assigned, so no other caller can find a finished entry whose thread
  // member is still empty.
  platform::MutexLock lock(launches_->mutex);
  auto& entry = launches_->running.emplace_back();
  try {
    entry.thread = std::thread([this, &entry, url, completion = std::move(completion)] {
      auto result = launch(url, launches_->stopping.get());
      // Copies the error, because the completion call below moves it away.
      LaunchRecord record{0, url, result.error, -1, std::nullopt, 0};
      if (result.application) {
        record.pid = result.application->processIdentifier();
      }
      if (result.log) {
        record.standardErrorLog = result.log->path();
        record.standardErrorOffset = result.log->offset();
      }
      launches_->record(std::move(record));
      completion(std::move(result.application), std::move(result.error));
      entry.finished.store(true, std::memory_order_release);
    });
  } catch (...) {
    // Otherwise the entry would never be finished, and the destructor would try to join an empty
    // thread.
    launches_->running.pop_back();
    throw;
  }
}

}  // namespace platform
