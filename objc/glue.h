#ifndef QV_OBJC_GLUE_H_
#define QV_OBJC_GLUE_H_
/* The exported glue functions that read the host bundle's information and the application-group
 * container. Plain C, callable from either half of the extension.
 *
 * Conventions:
 * - Every function returning an ObjCString hands over a buffer allocated with malloc that holds
 *   NUL-terminated UTF-8 text; `size` is the text's byte length plus 1. The receiver releases it
 *   with freeObjCString exactly once. "No value" is the empty string, never a null `data`.
 * - Nothing is cached: each call reads the bundle information afresh. All functions may be called
 *   from any thread.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_GLUE_EXPORT __attribute__((visibility("default")))

typedef struct ObjCString {
  char* data;
  size_t size;
} ObjCString;

/* The host information dictionary's "QuorvalinAppGroupIdentifier", or the empty string. */
QV_GLUE_EXPORT ObjCString appGroupId(void);
/* The host information dictionary's "CFBundleIdentifier", or the empty string. */
QV_GLUE_EXPORT ObjCString appBundleIdentifier(void);
/* The container directory of the application group `identifier` (NUL-terminated UTF-8, not
 * retained), or the empty string when the system has none for it. */
QV_GLUE_EXPORT ObjCString appGroupContainerPath(const char* identifier);
/* Releases value->data and leaves *value empty ({NULL, 0}); a null `value` is ignored. */
QV_GLUE_EXPORT void freeObjCString(ObjCString* value);

#ifdef __cplusplus
}
#endif

#endif /* QV_OBJC_GLUE_H_ */
