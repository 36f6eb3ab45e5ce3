#pragma once
// NSWindow, NSView and the two controls the extension's interface uses. A view belongs to a
// window when the host puts it (or an ancestor) into one; the window's frame is what the host says
// it is, and a test may script a frame that changes from one reading to the next.
//
// Thread-safety: main thread only, like AppKit's views.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/geometry.hpp"
#include "platform/export.hpp"

namespace platform {

class PLATFORM_EXPORT Window {
 public:
  explicit Window(CGRect frame);

  // The window's frame in screen coordinates. With a frame sequence, each reading takes the next
  // frame of it and the last one repeats.
  CGRect frame();
  void setFrame(CGRect frame);
  // For hosts and tests that script a moving window. Throws std::invalid_argument when `frames`
  // is empty.
  void setFrameSequence(std::vector<CGRect> frames);
  // How many times frame() was read.
  std::size_t frameReadings() const { return readings_; }

 private:
  std::vector<CGRect> frames_;
  std::size_t next_ = 0;
  std::size_t readings_ = 0;
};

class PLATFORM_EXPORT View : public std::enable_shared_from_this<View> {
 public:
  View() = default;
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Adds `view` at the end and makes this view its superview; a view that had another superview
  // leaves it. Throws std::invalid_argument for no view, this view or one of its ancestors.
  void addSubview(std::shared_ptr<View> view);
  std::shared_ptr<View> superview() const { return superview_.lock(); }

  // The window that holds this view or its nearest ancestor, or nothing.
  std::shared_ptr<Window> window() const;
  // Host: the system put this view into `window` (nothing: took it out).
  void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

 private:
  bool hidden_ = false;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  std::shared_ptr<Window> window_;
};

// NSTextField, as a label.
class PLATFORM_EXPORT TextField : public View {
 public:
  const std::string& stringValue() const { return string_value_; }
  void setStringValue(std::string value) { string_value_ = std::move(value); }

 private:
  std::string string_value_;
};

// NSImageView; the image is named, not drawn.
class PLATFORM_EXPORT ImageView : public View {
 public:
  const std::string& imageName() const { return image_name_; }
  void setImageName(std::string name) { image_name_ = std::move(name); }

 private:
  std::string image_name_;
};

}  // namespace platform
