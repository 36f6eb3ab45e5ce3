#pragma once
// The outcome of reading outside input: the value read, or the reader's error text.

#include "core/encoding/result.hpp"

namespace autofill_provider {

template <class T>
using ReadResult = desktop_core::encoding::Result<T>;

}  // namespace autofill_provider
