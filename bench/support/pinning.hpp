// Pinning benchmark threads to one CPU. On these shared virtual machines a thread woken on another
// CPU costs far more than a request's own work, so latency benchmarks run both pinned and free.
// A thread inherits its creator's mask: threads started while a pin is held stay on that CPU too.
#pragma once

#include <pthread.h>
#include <sched.h>

namespace bench_support {

// Restricts the calling thread to `cpu`. Returns false when the system refuses (no such CPU, or
// one outside the process's allowed set).
inline bool pin_calling_thread(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

// Pins the calling thread to the CPU it is running on for the guard's lifetime, then restores the
// mask it had. With `pin` false it does nothing, so that one benchmark body serves both variants.
// Must be destroyed on the thread that created it.
class ScopedPin {
 public:
  explicit ScopedPin(bool pin) {
    if (pin && pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) == 0) {
      const int cpu = sched_getcpu();
      pinned_ = cpu >= 0 && pin_calling_thread(cpu);
    }
  }
  ~ScopedPin() {
    if (pinned_) {
      pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
    }
  }
  ScopedPin(const ScopedPin&) = delete;
  ScopedPin& operator=(const ScopedPin&) = delete;

  // Whether the thread is pinned now; false if pinning was asked for and refused.
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

}  // namespace bench_support
