#pragma once
// What wakes a receiver coroutine parked on a channel (`Receiver::ready_or_park`): rung once by
// the thread that brings the next item or the end, after the channel's mutex is released.
//
// `Handover::Now` says the ringing thread hands over an item and may let the receiver run on the
// spot when that is safe (it runs the receiver's executor); `Handover::Later` (the end, which the
// last producer often brings from a destructor) always leaves the receiver to its scheduler.

namespace desktop_core::ipc {

enum class Handover { Now, Later };

class Ringer {
 public:
  virtual ~Ringer() = default;
  virtual void ring(Handover handover) = 0;
};

}  // namespace desktop_core::ipc
