#pragma once
// The outcome of reading outside input: the value read, or the reader's error text.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace autofill_provider {

template <class T>
class [[nodiscard]] ReadResult {
 public:
  ReadResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  static ReadResult failure(std::string error) {
    return ReadResult(std::in_place_index<1>, std::move(error));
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
  // REQUIRES: !ok().
  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  template <std::size_t I>
  ReadResult(std::in_place_index_t<I> index, auto&& content)
      : state_(index, std::forward<decltype(content)>(content)) {}

  std::variant<T, std::string> state_;
};

}  // namespace autofill_provider
