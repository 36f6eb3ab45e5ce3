/* Compiled as C so that the glue header stays plain C. Prints one exported function's answer as
 * "label=text size=N" and releases it. */
#include <stdio.h>

#include "objc/glue.h"

void print_glue_answer(const char* label, ObjCString answer);

void print_glue_answer(const char* label, ObjCString answer) {
  printf("%s=%s size=%zu\n", label, answer.data, answer.size);
  freeObjCString(&answer);
  if (answer.data != NULL || answer.size != 0) {
    printf("%s not cleared by freeObjCString\n", label);
  }
}
