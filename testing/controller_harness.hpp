#pragma once
// The world around the extension's controller in a test: a temporary application bundle with the
// extension inside (the real interface file and strings), the controller with its bundle and,
// optionally, its core replaced, the main run loop on a manual clock (or another clock), the OS
// log captured, and a desktop program that the controller can find running or launch.
//
// For the controller's own tests (which give it a scripted client) and for the tests that drive it
// over the real core. Everything runs on the test's (main) thread unless a test starts another
// thread. Linked as qv::testing_controller, which also provides QV_EXTENSION_RESOURCES (the
// extension's resources folder) and QV_FAKE_DESKTOP (the fake desktop program, fake_desktop.cpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "autofill_extension/controller/controller_log.hpp"
#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "platform/appkit/screen.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/clock.hpp"
#include "platform/foundation/process_info.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/run_loop_test_support.hpp"
#include "platform/os_log/os_log_capture.hpp"
#include "testing/bundle_tree.hpp"
#include "testing/temporary_directory.hpp"

extern char** environ;

namespace autofill_extension::controller_testing {

using namespace std::chrono_literals;
using platform::ASCredentialProviderExtensionContext;

using ClientFactory = std::function<std::shared_ptr<AutofillProviderClientProtocol>()>;

// The controller with its bundle replaced by the test's and, given a factory, its core too
// (without one it uses the real core library).
class TestController : public CredentialProviderViewController {
 public:
  TestController(platform::Bundle bundle, ClientFactory factory)
      : bundle_(std::move(bundle)), factory_(std::move(factory)) {}

  int loggingInstalls = 0;
  std::vector<platform::MonotonicTime> connectTimes;

 protected:
  void initializeCoreLogging() override {
    ++loggingInstalls;
    if (!factory_)
      CredentialProviderViewController::initializeCoreLogging();
  }
  std::shared_ptr<AutofillProviderClientProtocol> connectCore() override {
    connectTimes.push_back(platform::RunLoop::main().now());
    return factory_ ? factory_() : CredentialProviderViewController::connectCore();
  }
  platform::Bundle extensionBundle() const override { return bundle_; }

 private:
  platform::Bundle bundle_;
  ClientFactory factory_;
};

// A temporary Quorvalin.app with the extension inside, laid out as the build lays it out.
class ApplicationBundle {
 public:
  ApplicationBundle() {
    namespace fs = std::filesystem;
    using test_support::string_entry;
    using test_support::write_file;
    using test_support::xml_plist;
    write_file(app() / "Contents/Info.plist",
               xml_plist(string_entry("CFBundleIdentifier", "com.quorvalin.desktop") +
                         string_entry("CFBundleExecutable", "quorvalin-desktop")));
    write_file(
        extension() / "Contents/Info.plist",
        xml_plist(string_entry("CFBundleIdentifier", "com.quorvalin.desktop.autofill-extension") +
                  string_entry("CFBundleDevelopmentRegion", "en")));
    fs::create_directories(extension() / "Contents/MacOS");
    fs::copy(QV_EXTENSION_RESOURCES, extension() / "Contents/Resources",
             fs::copy_options::recursive);
  }

  std::filesystem::path app() const { return dir_ / "Quorvalin.app"; }
  std::filesystem::path extension() const {
    return app() / "Contents/PlugIns/autofill-extension.appex";
  }
  platform::Bundle extensionBundle() const {
    return platform::Bundle::for_executable(extension() / "Contents/MacOS/quorvalin-autofill");
  }
  // Puts the fake desktop program in place as the application's executable.
  std::filesystem::path installDesktopExecutable() const {
    const auto executable = app() / "Contents/MacOS/quorvalin-desktop";
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file(QV_FAKE_DESKTOP, executable,
                               std::filesystem::copy_options::overwrite_existing);
    return executable;
  }
  const test_support::TemporaryDirectory& dir() const { return dir_; }

 private:
  test_support::TemporaryDirectory dir_;
};

// A process started from the bundle's executable, killed and reaped at the end.
class RunningDesktop {
 public:
  explicit RunningDesktop(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
      ADD_FAILURE() << "cannot start " << path;
      pid_ = -1;
    }
  }
  ~RunningDesktop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  RunningDesktop(const RunningDesktop&) = delete;
  RunningDesktop& operator=(const RunningDesktop&) = delete;

 private:
  pid_t pid_ = -1;
};

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() { setUpPlatform(); }
  // With another clock than the manual one, e.g. the steady clock against the real core.
  explicit ControllerTest(std::shared_ptr<platform::Clock> clock) : guard_(std::move(clock)) {
    setUpPlatform();
  }
  void setUpPlatform() {
    platform::ProcessInfo::processInfo().setOperatingSystemVersion({15, 0, 0});
    platform::Display::setMainScreenFrame(platform::CGRect{{0, 0}, {1920, 1080}});
    platform::Display::setMouseLocation({0, 0});
  }
  ~ControllerTest() override {
    controller_.reset();
    platform::RunLoop::main().runUntilIdle();
  }

  // The desktop application counts as running for the rest of the test.
  void startDesktop() { desktop_.emplace(bundle_.installDesktopExecutable()); }

  // Creates the controller as the system does: init, then its view is loaded (viewDidLoad).
  std::shared_ptr<TestController> makeController(ClientFactory factory) {
    controller_ = std::make_shared<TestController>(bundle_.extensionBundle(), std::move(factory));
    controller_->init();
    controller_->view();
    return controller_;
  }
  // A controller whose every connection attempt gets `client`.
  std::shared_ptr<TestController> makeController(
      std::shared_ptr<AutofillProviderClientProtocol> client) {
    return makeController([client] { return client; });
  }

  void runFor(std::chrono::nanoseconds duration) { platform::RunLoop::main().runFor(duration); }
  // Runs the loop (manual time stands still) until `done`, for at most ten seconds of real time.
  bool runUntil(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, std::chrono::seconds(10));
  }
  platform::MonotonicTime now() const { return guard_.clock().now(); }
  // Waits in real time, without running the loop, until `done` holds (at most ten seconds), for
  // what other processes do.
  static bool waitFor(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The controller's lines, in order, without the "[autofill-extension] " prefix.
  std::vector<std::string> lines(platform::OsLogType type) const {
    std::vector<std::string> out;
    for (const auto& record : log_.records()) {
      if (record.category == kControllerLogCategory && record.type == type) {
        out.push_back(record.line.substr(std::string("[autofill-extension] ").size()));
      }
    }
    return out;
  }
  std::vector<std::string> lines() const { return lines(platform::OsLogType::Default); }
  std::vector<std::string> errorLines() const { return lines(platform::OsLogType::Error); }
  bool logged(const std::string& line) const {
    for (const auto& each : lines()) {
      if (each == line)
        return true;
    }
    for (const auto& each : errorLines()) {
      if (each == line)
        return true;
    }
    return false;
  }

  ASCredentialProviderExtensionContext& context() const { return *controller_->extensionContext(); }
  // The error the request was cancelled with, if it was.
  std::optional<platform::Error> cancellation() const {
    const auto outcome = context().outcome();
    if (!outcome)
      return std::nullopt;
    if (const auto* cancelled =
            std::get_if<ASCredentialProviderExtensionContext::Cancelled>(&*outcome)) {
      return cancelled->error;
    }
    return std::nullopt;
  }

  // First, so that it goes last: the loop is cleared after the controller and its flows went.
  platform::RunLoopTestGuard guard_;
  platform::ScopedOsLogCapture log_{platform::OsLogType::Default};
  ApplicationBundle bundle_;
  std::optional<RunningDesktop> desktop_;
  std::shared_ptr<TestController> controller_;
};

// The errors the system receives.
inline platform::Error quorvalinError(std::int64_t code, const std::string& description) {
  platform::Error error;
  error.domain = "autofill_extension.QuorvalinError";
  error.code = code;
  error.userInfo.emplace(platform::NSLocalizedDescriptionKey,
                         "autofill_extension.QuorvalinError." + description);
  return error;
}
inline platform::Error extensionError(std::int64_t code) {
  platform::Error error;
  error.domain = "ASExtensionErrorDomain";
  error.code = code;
  return error;
}

}  // namespace autofill_extension::controller_testing
