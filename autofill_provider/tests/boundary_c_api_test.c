/* The core library's flat interface used from plain C, with nothing but its header: the version
 * and fingerprints, buffers, client references, a refused argument, and a callback table that
 * receives an immediate failure and the release of its handle before the request returns. */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "autofill_interface/autofill_provider.h"

static int failures = 0;
static int checks = 0;

/* Records a check and carries on after a failure, so the code below a failed CHECK still runs with
   whatever state that failure left. The condition is evaluated once, and the do/while wrapper
   makes the macro a single statement that can stand under an unbraced if. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    ++checks;                                                                 \
    if (!(condition)) {                                                       \
      ++failures;                                                             \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                         \
  } while (0)

/* Consumes the status's error buffer as well as comparing it, so it may be called only once per
   status. The lengths are compared first, because the buffer carries a length instead of a
   terminating zero and memcmp must not read past it. */
static int error_text_is(CallStatus* status, const char* expected) {
  const size_t length = strlen(expected);
  int same = status->errorBuffer.length == length &&
             memcmp(status->errorBuffer.data, expected, length) == 0;
  CallStatus ignored = {0};
  qv_autofill_buffer_free(status->errorBuffer, &ignored);
  return same;
}

/* What the callback table saw. */
static uint64_t error_handle = 0;
static uint8_t error_bytes[8];
static uint64_t error_length = 0;
static uint64_t freed_handle = 0;

/* The argument buffer belongs to the callee, so it has to be freed here even though its content is
   not looked at. */
static void on_complete(uint64_t handle, CoreBuffer argument, CallStatus* status) {
  (void)handle;
  (void)status;
  CallStatus ignored = {0};
  qv_autofill_buffer_free(argument, &ignored);
}

static void on_error(uint64_t handle, CoreBuffer argument, CallStatus* status) {
  (void)status;
  error_handle = handle;
  error_length = argument.length;
  /* A longer argument is not copied, which leaves error_bytes as it was. The full length is
     recorded before this test, so the later check for a length of 4 would still expose it. */
  if (argument.length <= sizeof error_bytes) {
    memcpy(error_bytes, argument.data, (size_t)argument.length);
  }
  CallStatus ignored = {0};
  qv_autofill_buffer_free(argument, &ignored);
}

static void free_handle(uint64_t handle) {
  freed_handle = handle;
}

/* Visitor for nftw: remove() returns 0 on success, which lets the walk go on, and a non-zero value
   on failure, which ends it. */
static int remove_entry(const char* path, const struct stat* info, int flag, struct FTW* ftw) {
  (void)info;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static void version_and_fingerprints(void) {
  CHECK(qv_autofill_interface_version() == 26);
  const uint16_t all[] = {
      qv_autofill_fingerprint_connect(),
      qv_autofill_fingerprint_initialize_logging(),
      qv_autofill_fingerprint_get_connection_status(),
      qv_autofill_fingerprint_prepare_passkey_registration(),
      qv_autofill_fingerprint_prepare_passkey_assertion(),
      qv_autofill_fingerprint_prepare_passkey_assertion_without_user_interface(),
      qv_autofill_fingerprint_cancel_request(),
      qv_autofill_fingerprint_send_native_status(),
      qv_autofill_fingerprint_registration_on_complete(),
      qv_autofill_fingerprint_registration_on_error(),
      qv_autofill_fingerprint_assertion_on_complete(),
      qv_autofill_fingerprint_assertion_on_error()};
  const size_t count = sizeof all / sizeof all[0];
  /* Starting j at i + 1 compares each pair once and no entry with itself: 12 fingerprints give 66
     checks. */
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      CHECK(all[i] != all[j]);
    }
  }
}

static void buffers(void) {
  const uint8_t bytes[] = {9, 8, 7};
  CallStatus status = {0};
  CoreBuffer buffer = qv_autofill_buffer_from_bytes(3, bytes, &status);
  CHECK(status.code == QV_CALL_SUCCESS);
  /* The pointer comparison shows that the buffer holds a copy, so the caller's array need not
     outlive the call. */
  CHECK(buffer.length == 3 && buffer.data != bytes && memcmp(buffer.data, bytes, 3) == 0);
  qv_autofill_buffer_free(buffer, &status);
  CHECK(status.code == QV_CALL_SUCCESS);

  CallStatus refused = {0};
  buffer = qv_autofill_buffer_from_bytes(-5, bytes, &refused);
  CHECK(buffer.data == NULL);
  CHECK(refused.code == QV_CALL_UNEXPECTED);
  CHECK(error_text_is(&refused, "buffer_from_bytes: invalid byte count or null data"));
}

static void client_and_callbacks(void) {
  /* The table is a local, and the client that reports through it is connected, used and freed
     within this function, so the table stays alive for each of those calls. */
  const CallbackTable table = {on_complete, on_error, free_handle};
  qv_autofill_register_registration_callback_table(&table);

  CallStatus status = {0};
  QvAutofillClient* client = qv_autofill_connect(&status);
  CHECK(status.code == QV_CALL_SUCCESS && client != NULL);

  /* The operation consumes the reference it is given. Passing a clone keeps `client` usable for
     the calls below and for the final free. */
  CoreBuffer result =
      qv_autofill_client_get_connection_status(qv_autofill_client_clone(client, &status), &status);
  CHECK(status.code == QV_CALL_SUCCESS);
  /* Any of the three statuses is accepted, because the worker thread may already have moved on
     from the initial one when this call reads it. */
  CHECK(result.length == 4 && result.data[0] == 0 && result.data[3] < 3);
  qv_autofill_buffer_free(result, &status);

  /* A request on a client that is not connected: Disconnected (variant 1) reaches the table, and
   * the handle is released, before the call returns. Every field of the empty request is an empty
   * count, variant 0 or an absent optional. */
  static const uint8_t empty_request[41] = {0};
  CoreBuffer request = qv_autofill_buffer_from_bytes(41, empty_request, &status);
  /* The request buffer is handed over with the call and is not freed here. Handle 77 differs from
     the initial zero of error_handle and freed_handle, so the checks below cannot pass unless both
     callbacks ran. */
  qv_autofill_client_prepare_passkey_registration(qv_autofill_client_clone(client, &status),
                                                  request, 77, &status);
  CHECK(status.code == QV_CALL_SUCCESS);
  CHECK(error_handle == 77 && error_length == 4);
  CHECK(memcmp(error_bytes, "\0\0\0\1", 4) == 0);
  CHECK(freed_handle == 77);

  /* A big-endian count of 1 followed by 0xFF, a byte that never occurs in UTF-8. The count matches
     the data, so only the text check can refuse it. */
  static const uint8_t not_text[] = {0, 0, 0, 1, 0xFF};
  CoreBuffer context = qv_autofill_buffer_from_bytes(5, not_text, &status);
  CallStatus refused = {0};
  qv_autofill_client_cancel_request(qv_autofill_client_clone(client, &status), context, &refused);
  CHECK(refused.code == QV_CALL_UNEXPECTED);
  CHECK(error_text_is(&refused,
                      "Failed to convert arg 'context': Text in the buffer is not valid UTF-8"));

  qv_autofill_client_free(client, &status);
  CHECK(status.code == QV_CALL_SUCCESS);
}

int main(void) {
  char home[] = "/tmp/qvXXXXXX";
  /* mkdtemp rewrites the X characters in place, which is why `home` is an array and not a pointer
     to a literal. HOME is changed before the first core call, so that the client looks for its
     endpoint inside the temporary directory. */
  if (mkdtemp(home) == NULL || setenv("HOME", home, 1) != 0) {
    perror("temporary home");
    return 1;
  }
  version_and_fingerprints();
  buffers();
  client_and_callbacks();
  /* FTW_DEPTH visits a directory after its contents, so it is empty when remove() reaches it.
     FTW_PHYS does not follow symbolic links, which keeps the deletion inside the temporary home. */
  nftw(home, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
