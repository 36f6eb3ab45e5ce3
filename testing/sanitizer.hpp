#pragma once
// What the tests need to know about the sanitizer a build runs under.

namespace qv::testing {

// The sanitizer runtime of the asan preset (with UndefinedBehaviorSanitizer) opens a pipe of its
// own to check memory before a virtual call, and fails the call when it gets no descriptor: a
// program under test that has run out of descriptors is reported for an invalid vptr.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerNeedsDescriptors = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerNeedsDescriptors = true;
#else
inline constexpr bool kSanitizerNeedsDescriptors = false;
#endif
#else
inline constexpr bool kSanitizerNeedsDescriptors = false;
#endif

}  // namespace qv::testing
