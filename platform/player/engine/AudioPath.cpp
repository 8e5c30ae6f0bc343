#include "engine/AudioPath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vand::player {
namespace {

// Ticks by which a point may miss the line of the previous one and still
// continue it (rounding only; real jumps are at least a tick).
constexpr double kContinuityTicks = 1e-3;
// Audio decoded beyond what is rendered at once from a start position
// before playback may start (or jump there): what the decoder, which goes on
// at many times real time, may fall behind by on a busy machine.
constexpr double kStartReserveMs = 150.0;
// And before it: what a stretched voice reads ahead of its start (1024 frames).
constexpr double kPreRollMs = 25.0;
// Decoded early: from where playback goes, this far; from where the plan may
// take it, this far.
constexpr double kAheadMs = 10000.0;
constexpr double kTargetMs = 2000.0;
// Jump targets and bar starts decoded early, nearest to the playhead first.
constexpr std::size_t kMaxTargets = 64;
constexpr std::size_t kMaxBars = 1024;

}  // namespace

// ---------------------------------------------------------------------------

void AudiblePlayhead::Mark(double frame, std::size_t song, double tick, double ticksPerFrame, bool command) {
  marks_[next_] = Entry{frame, song, tick, ticksPerFrame, command};
  next_ = (next_ + 1) % kSize;
  count_ = std::min(count_ + 1, kSize);
}

std::pair<std::size_t, double> AudiblePlayhead::At(double frame) const {
  if (count_ == 0) return {0, 0.0};
  auto at = [&](std::size_t age) -> const Entry& { return marks_[(next_ + kSize - 1 - age) % kSize]; };
  // The newest command's mark stands until it is heard.
  for (std::size_t age = 0; age < count_; ++age) {
    const Entry& m = at(age);
    if (!m.command) continue;
    if (m.frame > frame) return {m.song, m.tick};
    break;
  }
  for (std::size_t age = 0; age < count_; ++age) {
    const Entry& m = at(age);
    if (m.frame <= frame) return {m.song, m.tick + (frame - m.frame) * m.ticksPerFrame};
  }
  const Entry& oldest = at(count_ - 1);
  return {oldest.song, oldest.tick};
}

// ---------------------------------------------------------------------------

AudioPath::AudioPath(std::shared_ptr<const ShowModel> show, bool renders, std::function<void()> wake,
                     std::shared_ptr<SongFiles> files)
    : show_(std::move(show)), framesPerMs_(show_->sampleRate / 1000.0), files_(files ? files : DiskSongFiles()) {
  if (!renders) return;
  renderer_ = std::make_unique<Renderer>(show_->sampleRate);
  cache_ = std::make_unique<SongAudioCache>(show_->sampleRate, std::move(wake), files_);
}

std::shared_ptr<const SongAudio> AudioPath::Handle(std::size_t song) {
  if (auto handle = cache_->Find(song)) return handle;
  // A song reached within a block (attacca) before the next Keep.
  kept_.insert(kept_.begin(), song);
  Refresh();
  return cache_->Find(song);
}

std::int64_t AudioPath::FrameOf(std::size_t song, double tick) const {
  const double frame = (tick - static_cast<double>(show_->songs[song].audioStart)) * framesPerMs_;
  return std::max<std::int64_t>(0, std::llround(frame));
}

void AudioPath::Refresh() {
  std::vector<SongAudioCache::Source> sources;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    const std::size_t song = kept_[i];
    SongAudioCache::Source source{song, show_->songs[song].audioFile, {}};
    auto want = [&](double tick, double ms) {
      const std::int64_t from = FrameOf(song, tick - kPreRollMs);
      source.wanted.push_back({from, std::max<std::int64_t>(0, FrameOf(song, tick + ms) - from)});
    };
    // Ahead of the playhead first, then behind it, the nearest first.
    auto around = [&](const auto& ticks, double ms, std::size_t most) {
      auto ahead = std::upper_bound(ticks.begin(), ticks.end(), playheadTick_,
                                    [](double t, auto x) { return t < static_cast<double>(x); });
      std::size_t count = 0;
      for (auto it = ahead; it != ticks.end() && count < most; ++it, ++count) want(*it, ms);
      for (auto it = ahead; it != ticks.begin() && count < most; ++count) want(*--it, ms);
    };
    if (urgent_ && urgent_->first == song) want(urgent_->second, kAheadMs);
    if (targetsPlan_ && targetsSong_ == song) {
      want(playheadTick_, kAheadMs);
      around(targets_, kTargetMs, kMaxTargets);
      // Jump to Bar and the bar steps land on bar starts.
      around(targetsPlan_->songs[song].song->barStarts, kStartReserveMs, kMaxBars);
    } else {
      want(show_->songs[song].startTick, kAheadMs);
    }
    sources.push_back(std::move(source));
  }
  if (sources == told_) return;
  cache_->Keep(sources);
  told_ = std::move(sources);
}

std::vector<double> AudioPath::JumpTargets(const SongPlan& song) {
  std::vector<double> targets{static_cast<double>(song.song->startTick)};
  for (const FlowRegion& cut : song.cuts) targets.push_back(song.ResolveCuts(cut.start));
  for (const FlowRegion& region : song.regions) {
    targets.push_back(region.kind == FlowRegion::Kind::Skip ? region.end : region.start);
  }
  targets.insert(targets.end(), song.markers.begin(), song.markers.end());
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

void AudioPath::Publish(RenderEvent&& event) {
  if (!renderer_->Publish(std::move(event))) resync_ = true;
}

void AudioPath::Follow(const std::vector<TrajectoryPoint>& points, double blockStart) {
  // The first block, before anything is published: the engine's builder
  // (the GUI thread) does not wait for this.
  if (renderer_) renderer_->PrepareStretchers(show_->sampleRate);
  for (const TrajectoryPoint& p : points) {
    const double frame = blockStart + p.atMs * framesPerMs_;
    if (last_ && !resync_ && !p.runOn && p.song == last_->song && p.sounding == last_->sounding &&
        p.factor == last_->factor && p.transpose == last_->transpose) {
      const double perFrame = last_->sounding ? last_->factor / framesPerMs_ : 0.0;
      const double expected = last_->tick + (frame - lastFrame_) * perFrame;
      if (std::abs(p.tick - expected) < kContinuityTicks) continue;
    }
    const bool resync = resync_;
    resync_ = false;
    playhead_.Mark(frame, p.song, p.tick, p.sounding ? p.factor / framesPerMs_ : 0.0, p.command);
    last_ = p;
    lastFrame_ = frame;
    if (!renderer_) continue;
    if (resync) lastGain_ = -1.0;
    RenderEvent e;
    e.frame = static_cast<std::int64_t>(std::llround(frame));
    if (p.sounding) {
      const SongModel& song = show_->songs[p.song];
      e.kind = RenderEvent::Kind::Play;
      e.entry = p.runOn ? RenderEvent::Entry::RunOn : RenderEvent::Entry::Crossfade;
      e.audio = Handle(p.song);
      e.position = (p.tick - static_cast<double>(song.audioStart)) * framesPerMs_;
      e.speed = p.factor;
      e.transpose = p.transpose;
      if (p.command && (!commandFrame_ || e.frame < *commandFrame_)) commandFrame_ = e.frame;
    } else {
      e.kind = RenderEvent::Kind::Silence;
    }
    Publish(std::move(e));
  }
}

void AudioPath::SetGain(std::int64_t blockStart, std::int64_t frames, double gain) {
  if (!renderer_ || std::abs(gain - lastGain_) < 1e-7) return;
  lastGain_ = gain;
  RenderEvent e;
  e.kind = RenderEvent::Kind::Gain;
  e.frame = blockStart;
  e.gain = static_cast<float>(gain);
  // At least a few milliseconds, so that a volume step makes no zipper noise.
  e.rampFrames = std::max<std::int64_t>(frames, std::llround(5.0 * framesPerMs_));
  Publish(std::move(e));
}

void AudioPath::Keep(const std::shared_ptr<const PlaybackPlan>& plan, std::size_t current, double tick) {
  if (!cache_) return;
  // The place wanted first starts where playback is: a jump is decoded on
  // from where it landed, not from the start of its second.
  const bool moved =
      targetsPlan_ != plan || targetsSong_ != current || tick < playheadTick_ || tick >= playheadTick_ + 1000.0;
  if (!moved && !stale_) return;  // every block, mostly
  const double playhead = moved ? tick : playheadTick_;
  std::vector<std::size_t> songs{current};
  if (auto next = plan->NextPlayable(current)) songs.push_back(*next);
  // The song a waiting song change goes to stays kept while it is decoded.
  if (urgent_ && std::find(songs.begin(), songs.end(), urgent_->first) == songs.end()) {
    songs.insert(songs.begin(), urgent_->first);
  }
  if (targetsPlan_ != plan || targetsSong_ != current) {
    targetsPlan_ = plan;
    targetsSong_ = current;
    targets_ = JumpTargets(plan->songs[current]);
  }
  kept_ = std::move(songs);
  playheadTick_ = playhead;
  stale_ = false;
  Refresh();
}

bool AudioPath::ReadyAt(std::size_t song, double tick, double heldMs) {
  if (!cache_) return true;
  auto handle = Handle(song);
  if (!handle || handle->Done()) return true;
  const std::int64_t from = FrameOf(song, tick - kPreRollMs);
  if (handle->Samples()) {
    if (from >= handle->Frames()) return true;
    const std::int64_t need =
        std::min(FrameOf(song, tick + std::max(0.0, heldMs) + kStartReserveMs) - from, handle->Frames() - from);
    // Ready, the place stays first: the stretch decoding it goes on until
    // playback is there.
    if (handle->ReadyFrom(from, need) >= need) return true;
  }
  if (!urgent_ || *urgent_ != std::make_pair(song, tick)) {
    urgent_ = std::make_pair(song, tick);
    Refresh();
  }
  return false;
}

std::optional<std::string> AudioPath::FileAnswer(std::size_t song) {
  if (!cache_) return std::string();
  auto handle = Handle(song);
  if (handle && handle->Failed()) {
    // The reason is stored just after the song is marked failed.
    std::string why = cache_->Failure(handle->File());
    if (!why.empty()) return why;
  } else if (!handle || handle->Samples()) {
    return std::string();
  }
  const std::pair<std::size_t, double> place{song, static_cast<double>(show_->songs[song].startTick)};
  if (!urgent_ || urgent_->first != song) {
    urgent_ = place;
    Refresh();
  }
  return std::nullopt;
}

void AudioPath::NothingWaits() {
  if (!urgent_) return;
  urgent_.reset();
  // Told at the next Keep, with where playback went: told now, the cache
  // would turn to the old place for a moment.
  stale_ = true;
}

std::optional<std::string> AudioPath::Look(std::size_t song, std::chrono::milliseconds wait) const {
  const auto& file = show_->songs[song].audioFile;
  return cache_ ? cache_->Look(file, wait) : LookAt(files_, file, wait);
}

std::string AudioPath::Failure(std::size_t song) const {
  return cache_ ? cache_->Failure(show_->songs[song].audioFile) : std::string();
}

void AudioPath::CollectGarbage() {
  if (renderer_) renderer_->CollectGarbage();
  if (cache_) cache_->Collect();
}

bool AudioPath::WaitForDecoding(std::chrono::milliseconds timeout) { return !cache_ || cache_->WaitIdle(timeout); }

}  // namespace vand::player
