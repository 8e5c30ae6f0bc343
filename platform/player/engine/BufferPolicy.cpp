#include "engine/BufferPolicy.h"

#include <algorithm>

namespace vand::player {

BufferPolicy::BufferPolicy(double firstMs, double deepestMs, double calmMs)
    : firstMs_(std::max(1.0, firstMs)), deepestMs_(std::max(firstMs_, deepestMs)), calmMs_(std::max(0.0, calmMs)),
      targetMs_(firstMs_) {}

BufferPolicy::Event BufferPolicy::Step(std::uint64_t underruns, std::uint64_t nearMisses, bool playing,
                                       std::int64_t nowNs) {
  if (!started_) {
    started_ = true;
    calmSinceNs_ = nowNs;
  }
  if (underruns != underrunsSeen_) {
    underrunsSeen_ = underruns;
    nearMissesSeen_ = nearMisses;
    calmSinceNs_ = nowNs;
    targetMs_ = std::min(deepestMs_, targetMs_ * 2.0);
    return Event::RanDry;
  }
  if (nearMisses != nearMissesSeen_) {
    nearMissesSeen_ = nearMisses;
    calmSinceNs_ = nowNs;
    targetMs_ = std::min(deepestMs_, targetMs_ * 2.0);
    return Event::RanLow;
  }
  // Only playing counts as calm: a stopped stream tells nothing of the server.
  if (!playing) {
    calmSinceNs_ = nowNs;
    return Event::None;
  }
  if (targetMs_ > firstMs_ && static_cast<double>(nowNs - calmSinceNs_) > calmMs_ * 1e6) {
    calmSinceNs_ = nowNs;
    targetMs_ = std::max(firstMs_, targetMs_ * 0.75);
    return Event::Calm;
  }
  return Event::None;
}

}  // namespace vand::player
