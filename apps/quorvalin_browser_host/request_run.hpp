#pragma once
// One request served as the system serves it: a controller of its own (init, viewDidLoad), its
// view in the requesting window, the system's request handed to the controller's entry point,
// and, once the extension context has ended the request (or the page gave up), viewWillDisappear
// and dealloc. Main thread only, like the controller.

#include <memory>
#include <optional>
#include <string>

#include "apps/quorvalin_browser_host/ceremony.hpp"
#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "platform/appkit/view.hpp"

namespace browser_host {

class RequestRun {
 public:
  // Creates the controller and calls the entry point of `ceremony`. The answers carry `id`.
  RequestRun(std::string id, Ceremony ceremony, std::shared_ptr<platform::Window> window);
  // The view disappears (when it has not yet) and the controller is deallocated.
  ~RequestRun();
  RequestRun(const RequestRun&) = delete;
  RequestRun& operator=(const RequestRun&) = delete;

  const std::string& id() const { return id_; }
  // True once the extension context has ended the request. Thread-safe on the context's side;
  // the context wakes the main run loop when it ends.
  bool finished() const;

  // The answer for the context's outcome; the view disappears and the controller goes.
  // REQUIRES: finished().
  std::string finish();
  // The page gave up: the view disappears, as when the system dismisses the sheet (the
  // controller asks the desktop to cancel the request it holds), the controller goes, and the
  // answer is AbortError.
  std::string cancel();

 private:
  std::string answer_for_outcome() const;
  void end();

  std::string id_;
  Ceremony ceremony_;
  std::shared_ptr<autofill_extension::CredentialProviderViewController> controller_;
  std::shared_ptr<platform::ASCredentialProviderExtensionContext> context_;
  std::optional<std::string> configuration_message_;
  bool desktop_reachable_ = false;
};

}  // namespace browser_host
