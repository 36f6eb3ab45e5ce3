/*
 * Creates a controller's root view on demand. init() and initWithNibName() only note where the
 * view is to come from; the first call of view() runs loadView(), which reads the interface file
 * or makes an empty view, and then viewDidLoad(). Subclasses take part through the virtual
 * methods, such as setOutlet() for the views they want to keep.
 */
#include "platform/appkit/view_controller.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/appkit/interface_file.hpp"
#include "platform/appkit/internal/interface_reader.hpp"

namespace platform {

ViewController::~ViewController() = default;

void ViewController::init() {
  initWithNibName(std::nullopt, std::nullopt);
}

void ViewController::initWithNibName(std::optional<std::string> nibName,
                                     std::optional<Bundle> bundle) {
  nib_name_ = std::move(nibName);
  nib_bundle_ = std::move(bundle);
}

void ViewController::initWithCoder(const Coder& /*coder*/) {
  std::fputs(
      "platform: ViewController::initWithCoder: controllers are never created from an archive "
      "on this platform; create them with allocInit\n",
      stderr);
  std::abort();
}

std::shared_ptr<View> ViewController::view() {
  if (view_ == nullptr) {
    loadView();
    if (view_ == nullptr) {
      throw std::logic_error("ViewController::loadView did not set a view");
    }
    // The view is already set here, so an override may call view() without starting another load.
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  view_ = std::move(view);
}

void ViewController::loadView() {
  if (!nib_name_) {
    setView(std::make_shared<View>());
    return;
  }
  const Bundle bundle = nib_bundle_ ? *nib_bundle_ : Bundle::main_bundle();
  auto loaded = loadInterfaceFile(bundle, *nib_name_);
  for (const auto& [name, outlet] : loaded.outlets) {
    if (!setOutlet(name, outlet)) {
      throw InterfaceFileError(fmt::format(
          "interface file \"{}\": its owner has no outlet \"{}\" for an {}",
          interfaceFilePath(bundle, *nib_name_), name, internal::viewClassName(*outlet)));
    }
  }
  // Set only after the outlets are connected: if one is refused, no view is set and the next
  // view() loads again.
  setView(std::move(loaded.root));
}

bool ViewController::setOutlet(std::string_view /*name*/, const std::shared_ptr<View>& /*view*/) {
  return false;
}

}  // namespace platform
