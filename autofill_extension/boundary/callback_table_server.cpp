/*
 * Lets the core reach front-end callback objects through plain function tables. The core passes a
 * handle and an argument buffer; serve looks the object up, decodes and releases the buffer, then
 * calls onComplete or onError on it. A stale handle or an undecodable argument goes back through
 * the call status instead. Each callback interface gets its own TableServer, and so its own handle
 * map and table, generated from the list in operations.h.
 */
#include "autofill_extension/boundary/callback_table_server.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "autofill_extension/boundary/boundary_error.hpp"
#include "autofill_extension/boundary/core_entry_points.hpp"
#include "autofill_interface/boundary_codec.hpp"

namespace autofill_extension {

namespace {

namespace codec = autofill_provider::boundary_codec;

// Releases a buffer the core handed to a callback method. A failing release cannot be reported
// from here (the status belongs to the method's own outcome), so its status is dropped.
void release_argument(CoreBuffer buffer) {
  CallStatus ignored{};
  core_entry_points().buffer_free(buffer, &ignored);
}

// Hands the fault text over in a buffer allocated by the core, since the core is the side that
// receives it.
void report_fault(CallStatus* status, std::string_view interface, const BoundaryError& fault) {
  const std::string text = std::string(interface) + ": " + fault.description();
  CallStatus made{};
  CoreBuffer buffer = core_entry_points().buffer_from_bytes(
      static_cast<std::int32_t>(text.size()), reinterpret_cast<const std::uint8_t*>(text.data()),
      &made);
  // The fault code is set even if the text buffer could not be made; the core then gets code 2
  // with an empty buffer.
  status->code = QV_CALL_UNEXPECTED;
  status->errorBuffer = made.code == QV_CALL_SUCCESS ? buffer : CoreBuffer{};
}

// The three table functions of one callback interface.
template <class Protocol, class Response, const char* kInterfaceName>
struct TableServer {
  static CallbackHandleMap<Protocol>& handles() {
    static CallbackHandleMap<Protocol> map;  // process-wide, one per interface
    return map;
  }

  template <class Value, class Deliver>
  static void serve(std::uint64_t handle, CoreBuffer argument, CallStatus* status,
                    Deliver deliver) noexcept {
    // The extra reference keeps the object alive through the call even if `free` runs meanwhile.
    std::shared_ptr<Protocol> object = handles().get(handle);
    // Decoding must come before the release, because it reads the core's memory. Both run before
    // the handle is checked, so a stale handle doesn't leak the argument.
    auto lifted = codec::lift<Value>({argument.data, static_cast<std::size_t>(argument.length)});
    release_argument(argument);
    // Tested ahead of the decoding result: if both went wrong, the stale handle is what gets
    // reported.
    if (object == nullptr) {
      report_fault(status, kInterfaceName, BoundaryError::stale_handle());
      return;
    }
    if (!lifted) {
      report_fault(status, kInterfaceName, BoundaryError::decoding(lifted.error));
      return;
    }
    // Runs without the map's lock held. An exception leaving the callback would end the process,
    // as serve is noexcept.
    deliver(*object, std::move(*lifted.value));
  }

  static void on_complete(std::uint64_t handle, CoreBuffer argument, CallStatus* status) noexcept {
    serve<Response>(handle, argument, status, [](Protocol& object, Response response) {
      object.onComplete(std::move(response));
    });
  }

  static void on_error(std::uint64_t handle, CoreBuffer argument, CallStatus* status) noexcept {
    serve<autofill_provider::QuorvalinError>(
        handle, argument, status, [](Protocol& object, autofill_provider::QuorvalinError error) {
          // Wraps the decoded core record in the front end's own error type, which the protocol
          // expects.
          object.onError(QuorvalinError(std::move(error)));
        });
  }

  static void free(std::uint64_t handle) noexcept {
    // Only the map's reference goes away; a serve call in progress on another thread still holds
    // its own.
    if (!handles().remove(handle)) {
      std::printf("%s: callback handle %llu was missing at release\n", kInterfaceName,
                  static_cast<unsigned long long>(handle));
      std::fflush(stdout);
    }
  }

  static const CallbackTable& table() {
    // A static instance, so the returned reference stays valid after the call.
    static const CallbackTable instance{on_complete, on_error, free};
    return instance;
  }
};

// The name is a namespace-scope array because a string literal cannot be a template argument.
#define QV_FRONT_END_SERVER(name, Interface, Response) \
  constexpr char k_##name##_interface[] = #Interface;  \
  using name##_server = TableServer<Interface##Protocol, Response, k_##name##_interface>;
QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_SERVER)
#undef QV_FRONT_END_SERVER

}  // namespace

// Expanded outside the unnamed namespace so that other source files can link to these accessors.
#define QV_FRONT_END_SERVER_ACCESS(name, Interface, Response)       \
  CallbackHandleMap<Interface##Protocol>& name##CallbackHandles() { \
    return name##_server::handles();                                \
  }                                                                 \
  const CallbackTable& name##CallbackTable() {                      \
    return name##_server::table();                                  \
  }
QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_SERVER_ACCESS)
#undef QV_FRONT_END_SERVER_ACCESS

}  // namespace autofill_extension
