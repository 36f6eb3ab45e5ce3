#pragma once
// The callback interfaces through which the core reports a request's result.
//
// Contract: for each request the core calls at most one of on_complete and on_error, at most once,
// and possibly neither (no answer, connection lost, payload that does not convert, client
// released). Answers arrive on the core's worker thread with its callback registry locked; an
// immediate failure arrives on the requesting thread before the request operation returns. An
// implementation must return promptly and must not call the client from inside the callback.

#include "autofill_interface/errors.hpp"
#include "autofill_interface/records.hpp"

namespace autofill_provider {

template <class Response>
class ResultCallback {
 public:
  using ResponseType = Response;
  virtual ~ResultCallback() = default;
  virtual void on_complete(Response response) = 0;
  virtual void on_error(QuorvalinError error) = 0;
};

using PreparePasskeyRegistrationCallback = ResultCallback<PasskeyRegistrationResponse>;
using PreparePasskeyAssertionCallback = ResultCallback<PasskeyAssertionResponse>;
// Internal: used only between the core and the desktop application.
using GetLockStatusCallback = ResultCallback<LockStatusResponse>;
using GetWindowHandleQueryCallback = ResultCallback<WindowHandleQueryResponse>;

}  // namespace autofill_provider
