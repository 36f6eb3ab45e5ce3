#pragma once
// The callback interfaces as the front end implements them. The core calls at most one of the two
// methods, at most once, on its worker thread or on the requesting thread before the request
// method returns; an implementation returns promptly and never calls the client from inside.

#include "autofill_extension/boundary/quorvalin_error.hpp"
#include "autofill_interface/operations.h"
#include "autofill_interface/records.hpp"

namespace autofill_extension {

using autofill_provider::ConnectionStatus;
using autofill_provider::CredentialSignal;
using autofill_provider::CredentialSignalKind;
using autofill_provider::PasskeyAssertionRequest;
using autofill_provider::PasskeyAssertionResponse;
using autofill_provider::PasskeyAssertionWithoutUserInterfaceRequest;
using autofill_provider::PasskeyRegistrationRequest;
using autofill_provider::PasskeyRegistrationResponse;
using autofill_provider::Position;
using autofill_provider::UserVerification;
using autofill_provider::WindowDetails;

// One protocol per callback interface of operations.h, named after it, e.g.
//   class PreparePasskeyRegistrationCallbackProtocol {
//    public:
//     virtual void onComplete(PasskeyRegistrationResponse credential) = 0;
//     virtual void onError(QuorvalinError error) = 0;
//   };
#define QV_FRONT_END_CALLBACK_PROTOCOL(name, Interface, Response) \
  class Interface##Protocol {                                     \
   public:                                                        \
    virtual ~Interface##Protocol() = default;                     \
    virtual void onComplete(Response credential) = 0;             \
    virtual void onError(QuorvalinError error) = 0;               \
  };
QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_CALLBACK_PROTOCOL)
#undef QV_FRONT_END_CALLBACK_PROTOCOL

}  // namespace autofill_extension
