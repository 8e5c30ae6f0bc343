/*
 * Clocks that run a BlockSink's blocks: NullClock on its own thread at wall-clock pace,
 * ManualClock only when Advance or Pump is called. GainCourse gives an output gain as a linear
 * level ramp times a quarter-cosine fade, and OutputNews hands one listener to any thread under a
 * mutex.
 */
#include "vand_pelorin/OutputClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace vand::player {

// The level moves linearly over levelFrames and then holds; the fade scales it by cos(x·π/2), so
// halfway through the fade the gain is about 0.707 of the level, and at its end zero.
double GainCourse::At(double frame) const {
  frame = std::max(0.0, frame);
  const double level =
      frame >= levelFrames ? levelTo : levelFrom + (levelTo - levelFrom) * frame / std::max(1.0, levelFrames);
  if (fadeFrames <= 0.0) return level * fadeFrom;
  const double x = std::min(1.0, (fadeElapsed + frame) / fadeFrames);
  return level * fadeFrom * std::cos(x * 3.14159265358979323846 / 2.0);
}

double GainCourse::Length() const {
  // Frames until the course stops changing: the longer of the level ramp and what is left of the
  // fade.
  return std::max({0.0, levelFrames, fadeFrames > 0.0 ? fadeFrames - fadeElapsed : 0.0});
}

// Shifts the course by `frames`, so that its At(x) follows this course's At(frames + x).
GainCourse GainCourse::Advanced(double frames) const {
  GainCourse c = *this;
  frames = std::max(0.0, frames);
  if (frames >= levelFrames) {
    c.levelFrom = levelTo;
    c.levelFrames = 0.0;
  } else {
    c.levelFrom = levelFrom + (levelTo - levelFrom) * frames / std::max(1.0, levelFrames);
    c.levelFrames = levelFrames - frames;
  }
  if (fadeFrames > 0.0) c.fadeElapsed = std::min(fadeFrames, fadeElapsed + frames);
  return c;
}

// Compares at eight points over the longer length, one of them at twice that length, within 1e-4.
bool GainCourse::SameAs(const GainCourse& other) const {
  const double length = std::max(Length(), other.Length());
  for (double x : {0.0, 0.125, 0.25, 0.5, 0.75, 0.875, 1.0, 2.0}) {
    if (std::abs(At(x * length) - other.At(x * length)) > 1e-4) return false;
  }
  return true;
}

void OutputNews::Set(OutputListener listener) {
  // Held by shared pointer so that Tell copies it under the lock and calls it outside, and a Set
  // during a call does not destroy the running listener.
  auto next = listener ? std::make_shared<const OutputListener>(std::move(listener)) : nullptr;
  std::lock_guard lock(mutex_);
  listener_ = std::move(next);
}

void OutputNews::Tell(bool lost) const {
  std::shared_ptr<const OutputListener> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) (*listener)(lost);
}

NullClock::NullClock() = default;

NullClock::~NullClock() { Stop(); }

void NullClock::Start(BlockSink& sink, int sampleRate) {
  if (thread_.joinable()) throw std::logic_error("the output clock runs already");
  blockFrames_ = std::max<std::int64_t>(1, sampleRate / 100);
  // Each start has a fresh state, so a detached earlier thread keeps its own, with stop set.
  state_ = std::make_shared<State>();
  thread_ = std::thread(&NullClock::Run, state_, &sink, sampleRate);
}

void NullClock::Stop() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // it sees the stop when the current block returns
  } else {
    thread_.join();
  }
}

void NullClock::Wake() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->woken = true;
  }
  state_->wake.notify_all();
}

// Touches only `state` and, between stops, `sink`: never the clock object.
void NullClock::Run(std::shared_ptr<State> state, BlockSink* sink, int sampleRate) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(10);
  // A stall (a suspended machine) is not made up for beyond a quarter second.
  const std::int64_t maxFrames = sampleRate / 4;
  auto stopped = [&] {
    std::lock_guard lock(state->mutex);
    return state->stop;
  };
  try {
    if (stopped()) return;
    sink->RunBlock(0);
    auto last = Clock::now();
    double pending = 0.0;
    auto nextTick = last + period;
    for (;;) {
      {
        std::unique_lock lock(state->mutex);
        state->wake.wait_until(lock, nextTick, [&] { return state->stop || state->woken; });
        if (state->stop) return;
        state->woken = false;
      }
      auto now = Clock::now();
      // After an oversleep the next tick is set from now, so missed ticks are not run in a burst.
      if (now >= nextTick) nextTick = now + period;
      // Fractions of a frame carry over: at 48000 Hz, 10.4 ms since the last block runs 499 frames
      // and carries 0.2.
      pending += std::chrono::duration<double>(now - last).count() * sampleRate;
      last = now;
      auto frames = static_cast<std::int64_t>(std::floor(pending));
      pending -= static_cast<double>(frames);
      // A failed block is reported and the clock goes on: a show must not
      // stall for good because one block threw.
      try {
        sink->RunBlock(std::min(frames, maxFrames));
      } catch (...) {
        if (stopped()) return;
        sink->OnClockFailure(std::current_exception());
      }
    }
  } catch (...) {
    // A failure outside a block, such as in the first RunBlock(0), is reported unless the clock is
    // stopping.
    if (!stopped()) sink->OnClockFailure(std::current_exception());
  }
}

void ManualClock::Start(BlockSink& sink, int sampleRate) {
  sink_ = &sink;
  sampleRate_ = sampleRate;
  blockFrames_ = std::max<std::int64_t>(1, sampleRate / 100);
  sink_->RunBlock(0);
}

void ManualClock::Stop() { sink_ = nullptr; }

void ManualClock::Advance(double ms) {
  if (!sink_ || !(ms > 0.0)) return;
  // Same carry as NullClock: at 48000 Hz, steps of 0.01 ms give 0.48 frames each, so the third
  // step runs one frame and carries 0.44; the 1e-9 lets a sum just under a whole frame count as
  // one.
  double frames = ms * sampleRate_ / 1000.0 + fraction_;
  auto total = static_cast<std::int64_t>(std::floor(frames + 1e-9));
  fraction_ = std::max(0.0, frames - static_cast<double>(total));
  while (total > 0 && sink_) {
    std::int64_t n = std::min(total, blockFrames_);
    sink_->RunBlock(n);
    total -= n;
  }
}

void ManualClock::Pump() {
  if (sink_) sink_->RunBlock(0);
}

}  // namespace vand::player
