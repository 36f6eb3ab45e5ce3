#pragma once
// The outcome of a step that can fail on its input: its value, or the text of the error that a
// user of the program reads.

#include "core/encoding/result.hpp"

namespace webauthn {

template <class T>
using Result = desktop_core::encoding::Result<T>;

}  // namespace webauthn
