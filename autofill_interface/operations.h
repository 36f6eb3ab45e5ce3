/* The operations and callback interfaces of the call boundary, each declared once. Everything the
 * two halves must agree on is derived from these two lists: the exported prototypes
 * (autofill_provider.h), the core's entry points, the front end's table of entry points, the
 * fingerprints and the order of the front end's first-use check (description.hpp). Adding an
 * operation is one line here, plus what it does in the core and its method in the front end.
 *
 * QV_AUTOFILL_OPERATIONS(X) calls X(name, result, receiver, arguments...) for each operation:
 *   name       the exported function is qv_autofill_<name> (receiver QV_FUNCTION) or
 *              qv_autofill_client_<name> (QV_CLIENT_METHOD), and its fingerprint
 *              qv_autofill_fingerprint_<name>. Every exported operation takes a trailing
 *              CallStatus*.
 *   result     QV_RETURNS_NOTHING; QV_RETURNS_CLIENT, a new client handle with one reference; or
 *              QV_RETURNS(Type), a value serialized into a CoreBuffer that the caller releases.
 *   receiver   QV_FUNCTION, or QV_CLIENT_METHOD: the client handle comes first and the call
 *              consumes the reference it carries.
 *   arguments  QV_VALUE(name, Type), serialized into a CoreBuffer that the callee consumes, or
 *              QV_CALLBACK(name, interface), the handle of a callback object of an interface of
 *              the second list.
 * A Type is a record or enumeration of records.hpp, or std::string for a text; C ignores it.
 *
 * QV_AUTOFILL_CALLBACK_INTERFACES(X) calls X(name, Interface, Response) for each callback
 * interface. Its methods are on_complete(credential: Response) and on_error(error:
 * QuorvalinError), fingerprinted by qv_autofill_fingerprint_<name>_on_complete and
 * qv_autofill_fingerprint_<name>_on_error; its table is registered with
 * qv_autofill_register_<name>_callback_table.
 *
 * The QV_ words of the lists are tags, never defined as macros: each use pastes its own prefix
 * onto them (QV_AUTOFILL_PASTE). This header is C11 and includes nothing. */
#ifndef AUTOFILL_INTERFACE_OPERATIONS_H_
#define AUTOFILL_INTERFACE_OPERATIONS_H_

#define QV_AUTOFILL_OPERATIONS(X)                                                               \
  /* Installs the core's logging pipeline; only the first call in a process has an effect. */   \
  X(initialize_logging, QV_RETURNS_NOTHING, QV_FUNCTION)                                        \
  /* Creates a client whose worker connects to the desktop application in the background. Never \
   * blocks. */                                                                                 \
  X(connect, QV_RETURNS_CLIENT, QV_FUNCTION)                                                    \
  /* The client's status; the caller owns and releases the buffer. */                           \
  X(get_connection_status, QV_RETURNS(ConnectionStatus), QV_CLIENT_METHOD)                      \
  /* Requests: the result reaches the callback; an immediate failure does so before the call    \
   * returns. */                                                                                \
  X(prepare_passkey_registration, QV_RETURNS_NOTHING, QV_CLIENT_METHOD,                         \
    QV_VALUE(request, PasskeyRegistrationRequest), QV_CALLBACK(callback, registration))         \
  X(prepare_passkey_assertion, QV_RETURNS_NOTHING, QV_CLIENT_METHOD,                            \
    QV_VALUE(request, PasskeyAssertionRequest), QV_CALLBACK(callback, assertion))               \
  X(prepare_passkey_assertion_without_user_interface, QV_RETURNS_NOTHING, QV_CLIENT_METHOD,     \
    QV_VALUE(request, PasskeyAssertionWithoutUserInterfaceRequest),                             \
    QV_CALLBACK(callback, assertion))                                                           \
  /* One-way messages. */                                                                       \
  X(cancel_request, QV_RETURNS_NOTHING, QV_CLIENT_METHOD, QV_VALUE(context, std::string))       \
  X(report_credential_signal, QV_RETURNS_NOTHING, QV_CLIENT_METHOD,                             \
    QV_VALUE(signal, CredentialSignal))                                                         \
  X(send_native_status, QV_RETURNS_NOTHING, QV_CLIENT_METHOD, QV_VALUE(key, std::string),       \
    QV_VALUE(value, std::string))

#define QV_AUTOFILL_CALLBACK_INTERFACES(X)                                         \
  X(registration, PreparePasskeyRegistrationCallback, PasskeyRegistrationResponse) \
  X(assertion, PreparePasskeyAssertionCallback, PasskeyAssertionResponse)

/* ---- The little preprocessor machinery the lists are read with ---- */

#define QV_AUTOFILL_PASTE(a, b) QV_AUTOFILL_PASTE_(a, b)
#define QV_AUTOFILL_PASTE_(a, b) a##b
/* The first of one or more arguments (the trailing argument keeps `...` non-empty for C11). */
#define QV_AUTOFILL_FIRST(...) QV_AUTOFILL_FIRST_(__VA_ARGS__, unused)
#define QV_AUTOFILL_FIRST_(first, ...) first
/* The number of arguments, one to six. */
#define QV_AUTOFILL_COUNT(...) QV_AUTOFILL_COUNT_(__VA_ARGS__, 6, 5, 4, 3, 2, 1, 0)
#define QV_AUTOFILL_COUNT_(a1, a2, a3, a4, a5, a6, n, ...) n
/* F(argument) for each of one to six arguments, in order. */
#define QV_AUTOFILL_FOR_EACH(F, ...) \
  QV_AUTOFILL_PASTE(QV_AUTOFILL_FOR_EACH_, QV_AUTOFILL_COUNT(__VA_ARGS__))(F, __VA_ARGS__)
#define QV_AUTOFILL_FOR_EACH_1(F, a) F(a)
#define QV_AUTOFILL_FOR_EACH_2(F, a, ...) F(a) QV_AUTOFILL_FOR_EACH_1(F, __VA_ARGS__)
#define QV_AUTOFILL_FOR_EACH_3(F, a, ...) F(a) QV_AUTOFILL_FOR_EACH_2(F, __VA_ARGS__)
#define QV_AUTOFILL_FOR_EACH_4(F, a, ...) F(a) QV_AUTOFILL_FOR_EACH_3(F, __VA_ARGS__)
#define QV_AUTOFILL_FOR_EACH_5(F, a, ...) F(a) QV_AUTOFILL_FOR_EACH_4(F, __VA_ARGS__)
#define QV_AUTOFILL_FOR_EACH_6(F, a, ...) F(a) QV_AUTOFILL_FOR_EACH_5(F, __VA_ARGS__)

/* The exported name of an operation, from its name and its receiver (the first of `...`). */
#define QV_AUTOFILL_SYMBOL(name, ...) \
  QV_AUTOFILL_PASTE(QV_AUTOFILL_SYMBOL_, QV_AUTOFILL_FIRST(__VA_ARGS__))(name)
#define QV_AUTOFILL_SYMBOL_QV_FUNCTION(name) qv_autofill_##name
#define QV_AUTOFILL_SYMBOL_QV_CLIENT_METHOD(name) qv_autofill_client_##name

/* The C result type of an operation. */
#define QV_AUTOFILL_C_RESULT(result) QV_AUTOFILL_C_RESULT_##result
#define QV_AUTOFILL_C_RESULT_QV_RETURNS_NOTHING void
#define QV_AUTOFILL_C_RESULT_QV_RETURNS_CLIENT QvAutofillClient*
#define QV_AUTOFILL_C_RESULT_QV_RETURNS(type) CoreBuffer

/* The C parameter of a receiver or an argument, followed by a comma (none for QV_FUNCTION). */
#define QV_AUTOFILL_C_PARAMETER(argument) QV_AUTOFILL_C_PARAMETER_##argument
#define QV_AUTOFILL_C_PARAMETER_QV_FUNCTION
#define QV_AUTOFILL_C_PARAMETER_QV_CLIENT_METHOD QvAutofillClient *client,
#define QV_AUTOFILL_C_PARAMETER_QV_VALUE(name, type) CoreBuffer name,
#define QV_AUTOFILL_C_PARAMETER_QV_CALLBACK(name, interface) uint64_t name,

/* The signature of an operation's exported function, after its result type. */
#define QV_AUTOFILL_C_SIGNATURE(name, ...) \
  QV_AUTOFILL_SYMBOL(name, __VA_ARGS__)    \
  (QV_AUTOFILL_FOR_EACH(QV_AUTOFILL_C_PARAMETER, __VA_ARGS__) CallStatus * status)

#endif /* AUTOFILL_INTERFACE_OPERATIONS_H_ */
