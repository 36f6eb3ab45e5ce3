#pragma once
// The outcome of reading outside input or of a step that can fail on it: the value, or the text
// of the error, which a log or a user of the program reads. Every library that reads such input
// (the provider's messages, the WebAuthn forms) returns this one type.

#include <cassert>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace desktop_core::encoding {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  static Result failure(std::string error) {
    return Result(std::in_place_index<1>, std::move(error));
  }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // REQUIRES: !ok().
  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  template <std::size_t I, class Content>
  Result(std::in_place_index_t<I> index, Content&& content)
      : state_(index, std::forward<Content>(content)) {}

  std::variant<T, std::string> state_;
};

}  // namespace desktop_core::encoding
