#pragma once
// The type-erased callback that the provider client keeps for each request awaiting an answer.
//
// A `Callback` wraps one of the callback interfaces (callbacks.hpp) together with the knowledge of
// which response record its success payload must convert into, so the client's registry can hold
// every kind of request alike. It holds a shared reference to the wrapped interface object and
// releases it when the `Callback` is destroyed.
//
// Thread-safety: none of its own; the registry's lock serialises the calls. Each call goes
// straight through to the wrapped object on the calling thread.

#include <concepts>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "autofill_provider/messages/json_allocator.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/result_callback.hpp"

namespace autofill_provider {

class Callback {
 public:
  // Wraps `target`, an object implementing one of the callback interfaces. It must not be null
  // (a null target is a programming fault and throws std::invalid_argument).
  template <class Interface>
  requires std::derived_from<Interface, ResultCallback<typename Interface::ResponseType>>
  explicit Callback(std::shared_ptr<Interface> target)
      : target_(std::make_unique<Wrapper<typename Interface::ResponseType>>(std::move(target))) {}

  // A moved-from Callback may only be destroyed or assigned to.
  Callback(Callback&&) noexcept = default;
  Callback& operator=(Callback&&) noexcept = default;

  // Converts `payload` into the wrapped interface's response record and passes it to
  // `on_complete`. If it does not convert, calls nothing and returns the conversion error text.
  std::optional<std::string> complete(const JsonValue& payload) {
    return target_->complete(payload);
  }

  // Passes `error` unchanged to the wrapped `on_error`.
  void error(QuorvalinError error) { target_->error(std::move(error)); }

 private:
  class Target {
   public:
    virtual ~Target() = default;
    virtual std::optional<std::string> complete(const JsonValue& payload) = 0;
    virtual void error(QuorvalinError error) = 0;
  };

  template <class Response>
  class Wrapper final : public Target {
   public:
    explicit Wrapper(std::shared_ptr<ResultCallback<Response>> target)
        : target_(std::move(target)) {
      if (!target_) {
        throw std::invalid_argument("Callback needs a callback object to wrap");
      }
    }

    std::optional<std::string> complete(const JsonValue& payload) override {
      ReadResult<Response> response = convert_payload<Response>(payload);
      if (!response) {
        return response.error();
      }
      target_->on_complete(std::move(response).value());
      return std::nullopt;
    }

    void error(QuorvalinError error) override { target_->on_error(std::move(error)); }

   private:
    std::shared_ptr<ResultCallback<Response>> target_;
  };

  std::unique_ptr<Target> target_;
};

// Wraps `target` as a `Callback`; see the constructor.
template <class Interface>
Callback make_callback(std::shared_ptr<Interface> target) {
  return Callback(std::move(target));
}

}  // namespace autofill_provider
