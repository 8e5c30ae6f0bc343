#pragma once

#include <cstdint>

#include "CL/Events.h"

namespace vand {

// The application's side of timeline OSC events. The engine holds it as a
// shared pointer (possibly empty) and calls it without any engine lock held.
class PlayerOscCallback {
 public:
  PlayerOscCallback() = default;
  virtual ~PlayerOscCallback();

  // Send `osc` after `delayMs`. Called on the engine thread when the event's
  // place is heard (also one heard after a halt's call: the engine answers
  // GetIsPlaying with true meanwhile); an event at a rest position comes with
  // the start that leaves it. Must return at once.
  virtual void ExecuteEvent(const CL::Osc& osc, unsigned delayMs) = 0;
  // Send `osc` when playback runs (this engine sends its events through
  // ExecuteEvent only).
  virtual void EnqueueEvent(const CL::Osc& osc, unsigned delayMs) = 0;
  // The port for destinations that cannot be resolved.
  virtual void SetDefaultPort(std::uint16_t port) = 0;
};

}  // namespace vand
