/* Linked into every test program that loads the core library. Inside the core, the global
 * operator delete is the wiping one, which ends in free(); blocks that other libraries allocate
 * with the system's operator new (which is malloc) and hand to the core are released that way.
 * On this platform that pairing is sound, but AddressSanitizer reports it as a mismatch, so
 * its check of new/free pairing is turned off for these programs. */
const char* __asan_default_options(void);
__attribute__((visibility("default"), used)) const char* __asan_default_options(void) {
  return "alloc_dealloc_mismatch=0";
}
