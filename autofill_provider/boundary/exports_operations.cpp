// The exported operations, one per entry of operations.h. Each hands its C parameters to
// run_operation (entry_point.hpp), which rebuilds the typed arguments, runs the client's method
// or the function of the same name (functions.hpp) and reports faults through the trailing
// CallStatus.

#include <utility>

#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/description.hpp"
#include "autofill_provider/autofill_provider_client.hpp"
#include "autofill_provider/boundary/entry_point.hpp"
#include "autofill_provider/boundary/functions.hpp"

namespace b = autofill_provider::boundary;
namespace d = autofill_provider::description;

// What an operation runs: the client method, or the function, of its name.
#define QV_CORE_IMPLEMENTATION(name, ...) \
  QV_AUTOFILL_PASTE(QV_CORE_IMPLEMENTATION_, QV_AUTOFILL_FIRST(__VA_ARGS__))(name)
#define QV_CORE_IMPLEMENTATION_QV_CLIENT_METHOD(name)                        \
  [](autofill_provider::AutofillProviderClient& self, auto&&... arguments) { \
    return self.name(std::forward<decltype(arguments)>(arguments)...);       \
  }
#define QV_CORE_IMPLEMENTATION_QV_FUNCTION(name)                                \
  [](auto&&... arguments) {                                                     \
    return b::functions::name(std::forward<decltype(arguments)>(arguments)...); \
  }

// The C parameters after the status, each preceded by a comma.
#define QV_CORE_FORWARD(argument) QV_CORE_FORWARD_##argument
#define QV_CORE_FORWARD_QV_FUNCTION
#define QV_CORE_FORWARD_QV_CLIENT_METHOD , client
#define QV_CORE_FORWARD_QV_VALUE(name, type) , name
#define QV_CORE_FORWARD_QV_CALLBACK(name, interface) , name

#define QV_CORE_DEFINE_OPERATION(name, result, ...)                         \
  QV_AUTOFILL_C_RESULT(result) QV_AUTOFILL_C_SIGNATURE(name, __VA_ARGS__) { \
    return b::run_operation<d::operations::name>(                           \
        status, QV_CORE_IMPLEMENTATION(name, __VA_ARGS__)                   \
                    QV_AUTOFILL_FOR_EACH(QV_CORE_FORWARD, __VA_ARGS__));    \
  }

extern "C" {
QV_AUTOFILL_OPERATIONS(QV_CORE_DEFINE_OPERATION)
}  // extern "C"
