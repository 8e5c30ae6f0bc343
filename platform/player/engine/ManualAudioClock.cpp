#include "vand_pelorin/ManualAudioClock.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "engine/StreamTail.h"

namespace vand::player {

// The stream a held clock keeps: what was written and not yet read, at its
// level, with the tail a rewrite works on. The read position is exact, so a
// rewrite begins at the fixed margin past it.
struct ManualAudioClock::Held final : HeldStream {
  StreamTail tail;
  RenderSource* source = nullptr;
  std::deque<float> queue;      // stream frames [read, writeIndex), interleaved
  std::int64_t read = 0;        // stream frames read: heard
  std::int64_t writeIndex = 0;  // stream frames written
  std::int64_t written = 0;     // output frames rendered into them
  double marginFrames = 0.0;
  bool wasHalted = true;
  std::optional<std::int64_t> haltFrame;
  std::vector<float> scratch;

  StreamTail& Tail() override { return tail; }
  RenderSource* Source() override { return source; }
  bool Position(StreamPosition& at) const override {
    at.read = static_cast<double>(read);
    at.writeIndex = writeIndex;
    at.written = written;
    at.remembered = tail.historyValid;
    at.rate = tail.rate;
    return true;
  }
  std::int64_t Frames() const override { return writeIndex; }
  bool WriteInstead(std::int64_t frames, std::int64_t replaced, std::int64_t first) override {
    replaced = std::clamp<std::int64_t>(replaced, 0, writeIndex - read);
    queue.resize(queue.size() - static_cast<std::size_t>(2 * replaced));
    const auto from = tail.rewrite.begin() + 2 * first;
    queue.insert(queue.end(), from, from + 2 * frames);
    tail.RememberInstead(tail.rewritePre.data() + 2 * first, tail.rewriteGain.data() + first, frames, replaced);
    writeIndex += frames - replaced;
    return true;
  }
  void AppendSilence(std::int64_t frames) override {
    queue.insert(queue.end(), static_cast<std::size_t>(2 * frames), 0.0f);
    writeIndex += frames;
  }
  void Rendered(std::int64_t frames) override { written = frames; }

  // Renders `n` frames onto the end of the stream.
  void Write(std::int64_t n) {
    while (n > 0) {
      const std::int64_t k = std::min<std::int64_t>(n, static_cast<std::int64_t>(scratch.size() / 2));
      if (source) {
        source->Render(scratch.data(), k);
      } else {
        std::fill_n(scratch.begin(), 2 * k, 0.0f);
      }
      tail.RememberAndLevel(scratch.data(), k, writeIndex);
      queue.insert(queue.end(), scratch.begin(), scratch.begin() + 2 * k);
      writeIndex += k;
      written += k;
      n -= k;
    }
  }
  // Reads `n` frames (what is heard) into `out`.
  void Read(float* out, std::int64_t n) {
    const auto samples = static_cast<std::size_t>(2 * std::min<std::int64_t>(n, writeIndex - read));
    std::copy_n(queue.begin(), samples, out);
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(samples));
    read += n;
  }
};

ManualAudioClock::ManualAudioClock(std::int64_t latencyFrames, Stream stream) : latency_(latencyFrames) {
  if (stream == Stream::Held) held_ = std::make_unique<Held>();
}

ManualAudioClock::~ManualAudioClock() = default;

void ManualAudioClock::Start(BlockSink& sink, int sampleRate) {
  sink_ = &sink;
  source_ = sink.Source();
  sampleRate_ = sampleRate;
  blockFrames_ = std::max<std::int64_t>(1, sampleRate / 100);
  if (held_) {
    Held& h = *held_;
    h.source = source_;
    h.tail.rate = sampleRate;
    h.tail.Allocate(latency_ + 2 * blockFrames_ + sampleRate);
    h.scratch.assign(static_cast<std::size_t>(2 * blockFrames_), 0.0f);
    h.marginFrames = RewriteMarginFrames(0.0, sampleRate);
    sink_->RunBlock(0);
    // The stream starts full, of silence.
    RunBlocksTo(latency_ + blockFrames_, true);
    h.Write(latency_);
    return;
  }
  sink_->RunBlock(0);
}

void ManualAudioClock::Stop() {
  sink_ = nullptr;
  source_ = nullptr;
}

std::int64_t ManualAudioClock::LatencyFrames() const {
  if (!held_) return latency_;
  const Held& h = *held_;
  const std::int64_t heard = h.written - (h.writeIndex - h.read);
  return std::max<std::int64_t>(0, control_ - heard);
}

std::optional<std::int64_t> ManualAudioClock::TakeHaltFrame() {
  if (!held_) return std::nullopt;
  return std::exchange(held_->haltFrame, std::nullopt);
}

std::int64_t ManualAudioClock::HeldFrames() const {
  if (!held_) return latency_;
  return std::max(LatencyFrames(), latency_ + 2 * blockFrames_);
}

void ManualAudioClock::RunBlocksTo(std::int64_t target, bool ahead) {
  // Commands apply at a block's start, before its frames are counted: the
  // latency they see is the sound's behind the place they act at.
  if (!ahead) sink_->RunBlock(0);
  if (target <= control_) return;
  while (control_ < target && sink_) {
    const std::int64_t n = std::min(blockFrames_, target - control_);
    control_ += n;
    if (ahead) {
      sink_->RunBlockAhead(n);
    } else {
      sink_->RunBlock(n);
    }
  }
}

// As the sound server's clock does after the blocks that ran the turn's
// commands: what they ask of the sound, written into what the stream holds
// at once. Commands queued are all that may follow a halt in the same cue.
void ManualAudioClock::Turn() {
  Held& h = *held_;
  TurnChange change = GatherTurn(*sink_, h.wasHalted, false, [this] { return sink_->CommandsWaiting(); });
  if (change.Empty()) return;
  if (change.soundFrom) {
    RunBlocksTo(std::max(control_, *change.soundFrom) + latency_ + 2 * blockFrames_, true);
    if (!sink_) return;
  }
  if (change.cut) {
    const std::int64_t fade = std::llround(kSinkFadeMs * sampleRate_ / 1000.0);
    const std::int64_t ahead = control_ + fade - h.written;
    if (ahead > 0) h.Write(ahead);
    change.notBefore = FadeToSilenceEnd(h.tail, change);
  }
  const TailRewrite done = RewriteTail(h, change, h.marginFrames);
  if (change.cut) h.haltFrame = done.cut ? done.cutFrame : control_;
  if (done.withdrawnFrom) sink_->Withdrawn(*done.withdrawnFrom, change.soundFrom);
}

std::vector<float> ManualAudioClock::Render(double ms) {
  std::vector<float> out;
  if (!sink_ || !(ms > 0.0)) return out;
  const double frames = ms * sampleRate_ / 1000.0 + fraction_;
  auto total = static_cast<std::int64_t>(std::floor(frames + 1e-9));
  fraction_ = std::max(0.0, frames - static_cast<double>(total));
  out.resize(static_cast<std::size_t>(total * 2), 0.0f);
  std::int64_t done = 0;
  while (done < total && sink_) {
    const std::int64_t n = std::min(total - done, blockFrames_);
    if (held_) {
      Held& h = *held_;
      RunBlocksTo(h.written + blockFrames_);
      if (!sink_) break;
      Turn();
      // Kept `latency_` frames ahead of what is read.
      h.Write(latency_ + n - (h.writeIndex - h.read));
      h.Read(out.data() + done * 2, n);
    } else {
      sink_->RunBlock(n);
      if (source_) source_->Render(out.data() + done * 2, n);
    }
    done += n;
    rendered_ += n;
  }
  return out;
}

void ManualAudioClock::Pump() {
  if (!sink_) return;
  if (!held_) {
    sink_->RunBlock(0);
    return;
  }
  sink_->RunBlock(0);
  Turn();
}

}  // namespace vand::player
