#pragma once
// The front end's QuorvalinError: the error a request callback receives, as an error of the
// platform's error model. Its localized description is its full debug rendering, e.g.
//   autofill_extension.QuorvalinError.Disconnected
//   autofill_extension.QuorvalinError.Internal("abc")
// It offers no failure reason, recovery suggestion or help anchor.

#include <string>
#include <utility>

#include "autofill_interface/errors.hpp"

namespace autofill_extension {

class QuorvalinError : public autofill_provider::QuorvalinError {
 public:
  using Kind = autofill_provider::QuorvalinError::Kind;

  explicit QuorvalinError(autofill_provider::QuorvalinError error)
      : autofill_provider::QuorvalinError(std::move(error)) {}

  std::string errorDescription() const { return "autofill_extension.QuorvalinError." + debug(); }
};

}  // namespace autofill_extension
