#pragma once
// NSViewController: owns a root view, loaded on first use from an interface file, whose outlets
// it connects by name through the controller's setters.
//
// Objects are made as the system makes them: allocInit<T>() makes the object and calls its init();
// the C++ destructor is its dealloc. Main thread only, like AppKit.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/view.hpp"
#include "platform/export.hpp"
#include "platform/foundation/bundle.hpp"

namespace platform {

// NSCoder: an archive the system could create a controller from. The stand-in never archives.
struct Coder {};

class PLATFORM_EXPORT ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController() = default;
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // NSObject init: initWithNibName with no name and no bundle.
  virtual void init();
  // initWithNibName:bundle:: records which interface file the view comes from (nothing: the
  // controller has no interface file and gets an empty view).
  virtual void initWithNibName(std::optional<std::string> nibName, std::optional<Bundle> bundle);
  // initWithCoder:. The stand-in has no archives: reaching the base is a programming fault that
  // prints a message on standard error and aborts the process.
  virtual void initWithCoder(const Coder& coder);

  // The root view, loaded on first access (loadView, then viewDidLoad). Throws
  // InterfaceFileError when the interface file cannot be loaded or names an outlet that
  // setOutlet refuses.
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // Sets the root view, as an override of loadView must (view() throws std::logic_error when
  // loadView leaves no view).
  void setView(std::shared_ptr<View> view);

  // Loads the interface file (from the main bundle when initWithNibName named none) and connects
  // its outlets in the file's order, then sets the root view. With no interface file the view is
  // an empty View. Throws InterfaceFileError, leaving no view set.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear() {}
  virtual void viewWillDisappear() {}

  const std::optional<std::string>& nibName() const { return nib_name_; }

 protected:
  // Connects the interface file's outlet `name` to `view`; false when the class has no such
  // outlet or the view is of the wrong class.
  virtual bool setOutlet(std::string_view name, const std::shared_ptr<View>& view);

 private:
  std::optional<std::string> nib_name_;
  std::optional<Bundle> nib_bundle_;
  std::shared_ptr<View> view_;
};

// alloc + init, as the system creates an object.
template <class T>
std::shared_ptr<T> allocInit() {
  auto object = std::make_shared<T>();
  object->init();
  return object;
}

}  // namespace platform
