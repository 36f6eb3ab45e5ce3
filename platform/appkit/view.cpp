/*
 * Implements the scripted window frames and the view tree. Parents own their subviews and children
 * refer back weakly, so both the cycle check and the window lookup walk upwards through
 * superview(). The frame list is never empty and its index stays within it, which lets frame()
 * read without a check.
 */
#include "platform/appkit/view.hpp"

#include <algorithm>
#include <stdexcept>

namespace platform {

Window::Window(CGRect frame) : frames_{frame} {}

CGRect Window::frame() {
  ++readings_;
  const CGRect current = frames_[next_];
  if (next_ + 1 < frames_.size()) {
    ++next_;
  }
  return current;
}

void Window::setFrame(CGRect frame) {
  frames_ = {frame};
  next_ = 0;
}

void Window::setFrameSequence(std::vector<CGRect> frames) {
  if (frames.empty()) {
    throw std::invalid_argument("Window::setFrameSequence needs at least one frame");
  }
  frames_ = std::move(frames);
  next_ = 0;
}

View::~View() = default;

void View::addSubview(std::shared_ptr<View> view) {
  if (view == nullptr) {
    throw std::invalid_argument("View::addSubview: no view");
  }
  if (view.get() == this) {
    throw std::invalid_argument("View::addSubview: a view cannot contain itself");
  }
  // Without this check a cycle would make the upward walks endless.
  for (auto ancestor = superview(); ancestor != nullptr; ancestor = ancestor->superview()) {
    if (ancestor == view) {
      throw std::invalid_argument("View::addSubview: a view cannot contain its ancestor");
    }
  }
  // As in AppKit, a view that has a superview moves from it to this one.
  if (const auto previous = view->superview()) {
    auto& siblings = previous->subviews_;
    // Erasing first also covers a view added again to the same parent: it moves to the end instead
    // of appearing twice. The parameter keeps it alive meanwhile.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
  }
  view->superview_ = weak_from_this();
  subviews_.push_back(std::move(view));
}

std::shared_ptr<Window> View::window() const {
  if (window_ != nullptr) {
    return window_;
  }
  for (auto ancestor = superview(); ancestor != nullptr; ancestor = ancestor->superview()) {
    if (ancestor->window_ != nullptr) {
      return ancestor->window_;
    }
  }
  return nullptr;
}

}  // namespace platform
