#include "engine/Transport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "cmn/Keys.h"
#include "engine/Renderer.h"
#include "vand_audio/VolumeType.h"

namespace vand::player {
namespace {

using notify::PlayerEvent;

constexpr double kEpsilon = 1e-9;
static_assert(Transport::kQuietBeforeLevelMs > Renderer::kCrossfadeSeconds * 1000.0,
              "the level comes back after the sound has stopped");

// Loop guards: each bounds one block's work should a plan ever make a loop
// spin without end. Move() gives up after kMaxMoveSteps steps, Run() after
// kMaxSongEndsPerBlock song ends. At either limit the rest of the block's
// output time is dropped: the cursor stays where it stopped, no event is
// lost, and the next block carries on from there.
constexpr std::size_t kMaxMoveSteps = 1000000;
constexpr int kMaxSongEndsPerBlock = 1000;

// Receives what happens while the cursor moves.
class MoveSink {
 public:
  virtual void OnMarker(UInt32 tick) = 0;
  // The plan's OSC event `index` is reached on `pass`, `atMs` into the move.
  virtual void OnOsc(std::uint32_t index, std::uint64_t pass, double atMs) = 0;
  virtual void OnFlowChanged() = 0;
  virtual void OnJump() = 0;
  // The cursor runs on from here at `factor`, `atMs` into the move.
  virtual void OnRun(double /*atMs*/, double /*factor*/) {}

 protected:
  ~MoveSink() = default;
};

enum class MoveStop { None, Hold, SongEnd };

// Moves the cursor without telling anybody.
class QuietMoves final : public MoveSink {
 public:
  void OnMarker(UInt32) override {}
  void OnOsc(std::uint32_t, std::uint64_t, double) override {}
  void OnFlowChanged() override {}
  void OnJump() override {}
};

void JumpTo(const SongPlan& plan, Cursor& c, UInt32 tick, MoveSink& sink) {
  UInt32 target = plan.ResolveCuts(tick);
  c.tick = target;
  c.next = plan.FirstActionAt(target);
  ++c.pass;
  c.restTick = -1;
  sink.OnJump();
}

// Moves the cursor along the plan for up to `outMs` of output time. Applies
// the actions it reaches, in tick order. Returns the output time used; less
// than `outMs` when it stops at a hold, at the song's end or at kMaxMoveSteps.
double Move(const SongPlan& plan, Cursor& c, double outMs, double endTick, MoveSink& sink, MoveStop& stop) {
  stop = MoveStop::None;
  double used = 0.0;
  const auto& actions = plan.actions;
  // Every iteration either applies an action, jumps or consumes time; jumps
  // only go to region starts, which lie behind a stretch of time.
  for (std::size_t step = 0; step < kMaxMoveSteps; ++step) {
    bool jumped = false;
    while (c.next < actions.size() && static_cast<double>(actions[c.next].tick) <= c.tick + kEpsilon) {
      const Action& a = actions[c.next++];
      const bool atRest = c.restTick == static_cast<std::int64_t>(a.tick);
      switch (a.kind) {
        case ActionKind::RegionEnd: {
          if (!c.flowActive || c.flowRegion != a.index) break;
          const FlowRegion& r = plan.regions[a.index];
          bool loop = false;
          if (r.kind == FlowRegion::Kind::Repeat) {
            loop = !c.exitPending && c.passesLeft > 1;
          } else if (r.kind == FlowRegion::Kind::Vamp) {
            loop = !c.exitPending && (r.count == 0 || c.passesLeft > 1);
          }
          if (loop) {
            if (r.count != 0) --c.passesLeft;
            JumpTo(plan, c, r.start, sink);
            // The region stays active: its own entry is not applied again.
            sink.OnFlowChanged();
            jumped = true;
          } else {
            c.flowActive = false;
            c.exitPending = false;
            sink.OnFlowChanged();
          }
          break;
        }
        case ActionKind::CutStart:
          JumpTo(plan, c, a.tick, sink);
          jumped = true;
          break;
        case ActionKind::Caesura:
          if (atRest) break;
          c.restTick = a.tick;
          c.restAnnounced = false;
          stop = MoveStop::Hold;
          return used;
        case ActionKind::RegionStart: {
          if (c.flowActive && c.flowRegion == a.index) break;
          const FlowRegion& r = plan.regions[a.index];
          c.flowActive = true;
          c.flowRegion = a.index;
          c.exitPending = false;
          c.passesLeft = r.kind == FlowRegion::Kind::Skip ? 0 : r.count;
          sink.OnFlowChanged();
          break;
        }
        case ActionKind::Marker:
          if (!(atRest && c.restAnnounced)) sink.OnMarker(a.tick);
          break;
        case ActionKind::Osc: sink.OnOsc(a.index, c.pass, used); break;
      }
      if (jumped) break;
    }
    if (jumped) continue;
    if (c.tick >= endTick - kEpsilon) {
      stop = MoveStop::SongEnd;
      return used;
    }
    const double remaining = outMs - used;
    if (remaining <= kEpsilon) return used;
    const double factor = plan.TempoFactorAt(c.tick);
    sink.OnRun(used, factor);
    double boundary = std::min(endTick, plan.NextParameterBoundary(c.tick));
    if (c.next < actions.size()) boundary = std::min(boundary, static_cast<double>(actions[c.next].tick));
    const double reach = c.tick + remaining * factor;
    if (reach >= boundary - kEpsilon) {
      used += (boundary - c.tick) / factor;
      c.tick = boundary;
    } else {
      c.tick = reach;
      used = outMs;
    }
    if (c.restTick >= 0 && c.tick > static_cast<double>(c.restTick) + kEpsilon) c.restTick = -1;
  }
  return used;
}

// Seconds (often a float) as milliseconds, to the microsecond; at most an hour.
double RampMs(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0) return 0.0;
  return std::round(std::min(seconds, 3600.0) * 1e6) / 1e3;
}

// The last of `points` (ascending by tick) at or before `tick`; the first
// when all lie after it; null when there are none.
template <class Points, class Pred>
auto LastAtOrBefore(const Points& points, double tick, Pred tickOf) -> decltype(&points.front()) {
  if (points.empty()) return nullptr;
  auto it = std::upper_bound(points.begin(), points.end(), tick,
                             [&](double t, const auto& p) { return t < static_cast<double>(tickOf(p)); });
  return it == points.begin() ? &points.front() : &*(it - 1);
}

}  // namespace

std::string FormatOneDecimal(double value) {
  if (!std::isfinite(value)) return "0";
  long long tenths = std::llround(value * 10.0);
  std::string out = std::to_string(tenths / 10);
  if (tenths < 0 && tenths / 10 == 0) out = "-0";
  if (tenths % 10 != 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + std::llabs(tenths % 10)));
  }
  return out;
}

std::string FormatBarBeat(const std::string& label, int beat) {
  std::string bar = label;
  if (bar.size() < 4) bar.insert(bar.begin(), 4 - bar.size(), '0');
  std::string b = std::to_string(beat);
  if (b.size() < 2) b.insert(b.begin(), 2 - b.size(), '0');
  return bar + " " + b;
}

int TransposeKeySignature(int sharpsFlats, int halfSteps) {
  if (halfSteps == 0) return sharpsFlats;
  int r = ((sharpsFlats + 7 * halfSteps) % 12 + 12) % 12;  // 0..11
  return r > 6 ? r - 12 : r;                               // -5..6
}

Transport::Transport(TransportShared& shared, std::shared_ptr<const PlaybackPlan> plan, std::size_t song)
    : shared_(shared), plan_(std::move(plan)) {
  cursor_.song = song;
  PlaceAtRest(Plan().song->startTick);
  master_ = shared_.master.load();
  Publish();
}

double Transport::EndTick() const {
  const SongPlan& p = Plan();
  if (p.attacca == 1 && plan_->NextPlayable(cursor_.song)) return p.song->length;
  return p.song->SeekLimit();
}

void Transport::Raise(PlayerEvent event, int value, std::string text) {
  if (event == PlayerEvent::PlaybackStarted || event == PlayerEvent::PlaybackPaused ||
      event == PlayerEvent::PlaybackFading) {
    shared_.moves.fetch_add(1);
  }
  outbox_.emplace_back(OutEvent{event, value, std::move(text)});
}

void Transport::SetState(TransportState s) { state_ = s; }

void Transport::Publish(bool withState) {
  {
    std::lock_guard lock(shared_.songMutex);
    if (shared_.pendingLoads == 0) {
      shared_.song.store(cursor_.song);
      // At rest the tick heard is the cursor's; it goes out before the state,
      // so that a reader who sees the state sees its tick. While playing the
      // engine publishes the tick heard.
      if (withState && state_ != TransportState::Playing) {
        shared_.tick.store(static_cast<UInt32>(std::max(0.0, std::floor(cursor_.tick + kEpsilon))));
      }
      if (withState) {
        shared_.state.store(static_cast<int>(state_));
        shared_.stateSerial = ++stateIssued_;
      }
    }
    if (shared_.pendingVolumes == 0) shared_.master.store(master_);
  }
  shared_.outputGain.store(master_ * fadeGain_);
}

GainCourse Transport::Course(double framesPerMs) const {
  GainCourse c;
  c.levelFrom = master_;
  c.levelTo = master_;
  if (masterRamp_) {
    c.levelTo = masterRamp_->to;
    c.levelFrames = std::max(0.0, masterRamp_->durationMs - masterRamp_->elapsedMs) * framesPerMs;
  }
  c.fadeFrom = fadeGain_;
  if (fade_ && state_ == TransportState::Playing && fade_->durationMs > 0.0) {
    c.fadeFrom = fade_->from;
    c.fadeFrames = fade_->durationMs * framesPerMs;
    c.fadeElapsed = std::min(fade_->elapsedMs, fade_->durationMs) * framesPerMs;
  }
  return c;
}

void Transport::Record(double atMs, bool command) {
  TrajectoryPoint p;
  p.atMs = atMs;
  p.song = cursor_.song;
  p.tick = cursor_.tick;
  p.factor = Plan().TempoFactorAt(cursor_.tick);
  p.transpose = Plan().TranspositionAt(cursor_.tick);
  p.sounding = state_ == TransportState::Playing;
  p.runOn = runOnPending_;
  p.command = command;
  runOnPending_ = false;
  trajectory_.push_back(p);
}

void Transport::Replace(std::optional<Ramp>& running, Ramp ramp, std::function<void()> done) {
  if (running) ramp.done = std::move(running->done);
  if (done) ramp.done.push_back(std::move(done));
  running = std::move(ramp);
}

void Transport::Complete(Ramp& ramp, std::uint64_t faded) {
  for (auto& fn : ramp.done) {
    if (!fn) continue;
    outbox_.emplace_back(OutCall{std::move(fn)});
    if (answersDue_.size() >= kMaxAnswersDue) answersDue_.pop_front();
    answersDue_.push_back(faded);
  }
  ramp.done.clear();
}

void Transport::SetPlan(std::shared_ptr<const PlaybackPlan> plan) {
  if (!plan || plan->songs.size() != plan_->songs.size()) return;
  ForgetHistory();  // its cursors index the old plan's actions
  const SongPlan& old = Plan();
  const bool processedHere = cursor_.next > old.FirstActionAt(cursor_.tick);
  std::optional<FlowRegion> region;
  if (cursor_.flowActive) region = old.regions[cursor_.flowRegion];
  plan_ = std::move(plan);
  const SongPlan& now = Plan();
  if (state_ != TransportState::Held && processedHere) {
    auto it = std::upper_bound(now.actions.begin(), now.actions.end(), cursor_.tick,
                               [](double t, const Action& a) { return t < static_cast<double>(a.tick); });
    cursor_.next = static_cast<std::size_t>(it - now.actions.begin());
  } else {
    cursor_.next = now.FirstActionAt(cursor_.tick);
  }
  if (region) {
    // The regions holding the cursor (ends count): the last starting at or
    // before it, and the one before that when it ends just there.
    auto after = std::upper_bound(now.regions.begin(), now.regions.end(), cursor_.tick,
                                  [](double t, const FlowRegion& r) { return t < static_cast<double>(r.start); });
    const auto last = static_cast<std::size_t>(after - now.regions.begin());
    bool kept = false;
    for (std::size_t i = last > 2 ? last - 2 : 0; i < last && !kept; ++i) {
      const FlowRegion& r = now.regions[i];
      if (r.kind == region->kind && r.id == region->id && cursor_.tick >= r.start && cursor_.tick <= r.end) {
        cursor_.flowRegion = i;
        if (r.kind == FlowRegion::Kind::Repeat) cursor_.passesLeft = std::min(cursor_.passesLeft, r.count);
        if (r.kind == FlowRegion::Kind::Vamp && r.count != region->count) cursor_.passesLeft = r.count;
        kept = true;
      }
    }
    if (!kept) LeaveFlow();
  }
  UpdateDisplay(false);
  Publish();
}

void Transport::Apply(Command& command) {
  using K = Command::Kind;
  // Playback goes on without a break through a change of level only.
  if (command.kind != K::Pause && command.kind != K::Fade && command.kind != K::FadeTo &&
      command.kind != K::CancelFade && command.kind != K::SetVolume && command.kind != K::Raise) {
    ForgetHistory();
  }
  switch (command.kind) {
    case K::Start: {
      const SongModel& s = *Plan().song;
      Raise(PlayerEvent::SongTitle, 0, s.name);
      Raise(PlayerEvent::SongLoaded, 0, s.number);
      Reposition(true);
      Raise(PlayerEvent::StatusVolume, static_cast<int>(std::lround(master_ * 1000.0)));
      break;
    }
    case K::Play: Play(command.keepsFade); break;
    case K::Pause: Pause(command.heardLagMs, command.keepsFade); break;
    case K::Stop: Stop(); break;
    case K::Continue: Continue(command.keepsFade); break;
    case K::FlowExit: FlowExit(); break;
    case K::Load: {
      // A load counts as a move once it leaves the queue; until then the
      // caller's count of pending loads stands for it (TransportShared).
      std::lock_guard lock(shared_.songMutex);
      if (command.countsPending && shared_.pendingLoads > 0) --shared_.pendingLoads;
      shared_.moves.fetch_add(1);
    }
      if (command.song < plan_->songs.size()) Load(command.song, command.tick);
      break;
    case K::Seek:
    case K::NextMeasure:
    case K::PreviousMeasure:
    case K::NextMarker:
    case K::PreviousMarker:
      if (auto tick = SeekTarget(command)) Seek(*tick);
      break;
    case K::Fade: {
      if (state_ == TransportState::Held) {
        // Held, silence is heard already: the fade ends at once, as any
        // full fade ends, with those of a fade that ran into the hold.
        Ramp ended{};
        if (fade_) ended.done = std::move(fade_->done);
        ended.done.push_back(std::move(command.done));
        CancelFadeRamp();
        Raise(PlayerEvent::PlaybackFading);
        SetState(TransportState::Faded);
        ++fadedSerial_;
        fadeGain_ = 0.0;
        Complete(ended, fadedSerial_);
        break;
      }
      if (state_ != TransportState::Playing) {
        Ramp refused{};
        refused.done.push_back(std::move(command.done));
        Complete(refused);
        break;
      }
      // A fade replacing a running one completes both when it ends.
      Replace(fade_, Ramp{fadeGain_, 0.0, RampMs(command.seconds), 0.0, {}}, std::move(command.done));
      Raise(PlayerEvent::PlaybackFading);
      break;
    }
    case K::FadeTo: {
      double level = std::isfinite(command.level) ? std::clamp(command.level, 0.0, vand_audio::kMaxGain) : master_;
      Replace(masterRamp_, Ramp{master_, level, RampMs(command.seconds), 0.0, {}}, std::move(command.done));
      sinceVolumeMs_ = 0.0;
      Raise(PlayerEvent::PlaybackFading);
      break;
    }
    case K::CancelFade: CancelFade(); break;
    case K::SetVolume:
      // A volume set ends a running ramp: its work is done.
      if (masterRamp_) Complete(*masterRamp_);
      masterRamp_.reset();
      if (command.countsPending) {
        std::lock_guard lock(shared_.songMutex);
        if (shared_.pendingVolumes > 0) --shared_.pendingVolumes;
      }
      master_ = std::isfinite(command.level) ? std::clamp(command.level, 0.0, vand_audio::kMaxGain) : master_;
      Raise(PlayerEvent::StatusVolume, static_cast<int>(std::lround(master_ * 1000.0)));
      break;
    case K::Raise: outbox_.emplace_back(command.event); break;
  }
  Record(0.0, true);
  Publish();
}

void Transport::Drop(const Command& load) {
  {
    std::lock_guard lock(shared_.songMutex);
    if (load.countsPending && shared_.pendingLoads > 0) --shared_.pendingLoads;
    shared_.moves.fetch_add(1);  // what was published moved, and moves back
  }
  Publish();
}

void Transport::CancelFade() {
  // The answer to a completion ends that fade's state only: a fade begun
  // before or after it runs on to its own end.
  if (!answersDue_.empty()) {
    const std::uint64_t faded = answersDue_.front();
    answersDue_.pop_front();
    if (faded != 0 && faded == fadedSerial_ && state_ == TransportState::Faded) Stop();
    return;
  }
  // Otherwise a fade-out stopped part-way gives the level back; a FadeTo
  // level stays where it got to, and the display hears of it.
  if (fade_) CancelFadeRamp();
  if (masterRamp_) Raise(PlayerEvent::StatusVolume, static_cast<int>(std::lround(master_ * 1000.0)));
  masterRamp_.reset();
  // A fade-out that reached silence ends as a song's end does: stopped at the
  // song's start, the level back.
  if (state_ == TransportState::Faded) Stop();
}

void Transport::CancelFadeRamp() {
  fade_.reset();
  fadeRanOn_ = false;
  quietMs_.reset();
  fadeGain_ = 1.0;
}

void Transport::Play(bool keepFade) {
  switch (state_) {
    case TransportState::Playing:
      if (fade_ && !keepFade) CancelFadeRamp();
      return;
    case TransportState::Held:
      if (fade_ && !keepFade) CancelFadeRamp();
      Release();
      return;
    case TransportState::Faded:
      if (keepFade) return;
      [[fallthrough]];
    case TransportState::Stopped:
    case TransportState::Paused: {
      if (!keepFade || state_ != TransportState::Paused) CancelFadeRamp();
      // A cue inside a cut plays from the cut's end.
      const SongPlan& p = Plan();
      auto tick = static_cast<UInt32>(std::floor(cursor_.tick + kEpsilon));
      if (p.ResolveCuts(tick) != tick) {
        QuietMoves quiet;
        JumpTo(p, cursor_, tick, quiet);
        repositioned_ = true;
      }
      SetState(TransportState::Playing);
      Raise(PlayerEvent::PlaybackStarted);
      return;
    }
  }
}

void Transport::Pause(double heardLagMs, bool keepFade) {
  if (state_ == TransportState::Playing) {
    // The sound stops where it is heard: playback rests there and goes on
    // from there. The history stays until the next command, for SettlePause.
    const bool back = heardLagMs > 0.0 && RewindBy(heardLagMs);
    SetState(TransportState::Paused);
    Raise(PlayerEvent::PlaybackPaused);
    if (back) Reposition(false, false, false);
  } else if (state_ == TransportState::Faded && !keepFade) {
    CancelFadeRamp();
    SetState(TransportState::Paused);
    Raise(PlayerEvent::PlaybackPaused);
  }
}

void Transport::SettlePause(double lagMs) {
  if (state_ != TransportState::Paused || !RewindBy(std::max(0.0, lagMs))) return;
  Reposition(false, false, false);
  Record(0.0, true);
  Publish();
}

bool Transport::RewindBy(double lagMs) {
  if (!(lagMs >= 0.0) || !std::isfinite(lagMs) || historyCount_ == 0) return false;
  const double target = playedMs_ - lagMs;
  auto at = [&](std::size_t age) -> const Snapshot& {
    return history_[(historyNext_ + kMaxHistory - 1 - age) % kMaxHistory];
  };
  // The newest snapshot at or before the target; the oldest when the history
  // does not reach back that far (nothing before it was heard).
  std::size_t age = 0;
  while (age + 1 < historyCount_ && at(age).atMs > target) ++age;
  const Snapshot& from = at(age);
  QuietMoves quiet;
  Cursor back = from.cursor;
  MoveStop stop = MoveStop::None;
  if (target > from.atMs) Move(Plan(), back, target - from.atMs, EndTick(), quiet, stop);
  if (stop != MoveStop::None) return false;
  cursor_ = back;
  return true;
}

void Transport::Release() {
  SetState(TransportState::Playing);
  Raise(PlayerEvent::PlaybackStarted);
  UpdateDisplay(false);
}

void Transport::Stop() {
  CancelFadeRamp();
  SetState(TransportState::Stopped);
  Raise(PlayerEvent::PlaybackStopped);
  PlaceAtRest(Plan().song->startTick);
  Reposition(false, true);
}

void Transport::Continue(bool keepFade) {
  switch (state_) {
    case TransportState::Playing:
      if (cursor_.flowActive) FlowExit();
      return;
    default: Play(keepFade); return;
  }
}

void Transport::FlowExit() {
  if (state_ == TransportState::Held) {
    Release();
    return;
  }
  if (!cursor_.flowActive) return;
  const FlowRegion& r = Plan().regions[cursor_.flowRegion];
  if (r.kind == FlowRegion::Kind::Skip) {
    cursor_.tick = r.end;
    cursor_.next = Plan().FirstActionAt(r.end);
    ++cursor_.pass;
    cursor_.restTick = -1;
    LeaveFlow();
    repositioned_ = true;
    return;
  }
  cursor_.exitPending = true;
  if (r.kind == FlowRegion::Kind::Repeat) cursor_.passesLeft = 1;
  UpdateDisplay(false);
}

void Transport::Load(std::size_t song, std::optional<UInt32> tick) {
  const bool running = state_ != TransportState::Stopped;
  CancelFadeRamp();
  SetState(TransportState::Stopped);
  if (running) Raise(PlayerEvent::PlaybackStopped);
  cursor_.song = song;
  const SongModel& s = *Plan().song;
  UInt32 at = tick ? std::clamp(*tick, s.audioStart, s.SeekLimit()) : s.startTick;
  PlaceAtRest(at);
  Raise(PlayerEvent::SongTitle, 0, s.name);
  Raise(PlayerEvent::SongLoaded, 0, s.number);
  Reposition(true);
}

std::optional<UInt32> Transport::SeekTarget(const Command& command) const {
  using K = Command::Kind;
  switch (command.kind) {
    case K::Seek: return command.tick;
    case K::NextMeasure: {
      const auto& bars = Plan().song->barStarts;
      auto it = std::upper_bound(bars.begin(), bars.end(), cursor_.tick + kEpsilon,
                                 [](double t, UInt32 b) { return t < static_cast<double>(b); });
      if (it == bars.end()) return std::nullopt;
      return *it;
    }
    case K::PreviousMeasure: {
      const SongModel& song = *Plan().song;
      const auto& bars = song.barStarts;
      auto it = std::upper_bound(bars.begin(), bars.end(), cursor_.tick + kEpsilon,
                                 [](double t, UInt32 b) { return t < static_cast<double>(b); });
      if (it == bars.begin()) return song.startTick;  // before the first full bar: the pickup
      --it;                                           // the current bar's start
      if (cursor_.tick - *it > kPreviousMeasureGraceTicks) return *it;
      if (it == bars.begin()) return std::min(song.startTick, *it);
      return *(it - 1);
    }
    case K::NextMarker: {
      const auto& m = Plan().markers;
      auto it = std::upper_bound(m.begin(), m.end(), cursor_.tick + kEpsilon,
                                 [](double t, UInt32 v) { return t < static_cast<double>(v); });
      if (it == m.end()) return std::nullopt;
      return *it;
    }
    case K::PreviousMarker: {
      const auto& m = Plan().markers;
      auto it = std::lower_bound(m.begin(), m.end(), cursor_.tick - kEpsilon,
                                 [](UInt32 v, double t) { return static_cast<double>(v) < t; });
      if (it == m.begin()) return Plan().song->startTick;
      return *(it - 1);
    }
    default: return std::nullopt;
  }
}

UInt32 Transport::Landing(UInt32 tick) const {
  const SongModel& s = *Plan().song;
  UInt32 at = std::clamp(tick, s.audioStart, s.SeekLimit());
  // While playing, a position inside a cut is left at once (at rest, Play does it).
  if (state_ == TransportState::Playing) at = Plan().ResolveCuts(at);
  return at;
}

std::optional<double> Transport::Destination(const Command& command) const {
  using K = Command::Kind;
  if (command.kind == K::FlowExit || command.kind == K::Continue) {
    if (state_ != TransportState::Playing || !cursor_.flowActive) return std::nullopt;
    const FlowRegion& r = Plan().regions[cursor_.flowRegion];
    if (r.kind != FlowRegion::Kind::Skip) return std::nullopt;
    return r.end;
  }
  auto tick = SeekTarget(command);
  if (!tick) return std::nullopt;
  return Landing(*tick);
}

void Transport::Seek(UInt32 tick) {
  const UInt32 at = Landing(tick);
  if (state_ == TransportState::Held) SetState(TransportState::Paused);
  PlaceAtRest(at);
  Reposition(false);
}

void Transport::PlaceAtRest(UInt32 tick) {
  cursor_.tick = tick;
  cursor_.next = Plan().FirstActionAt(tick);
  ++cursor_.pass;
  cursor_.flowActive = false;
  cursor_.exitPending = false;
  cursor_.passesLeft = 0;
  cursor_.restTick = tick;
  cursor_.restAnnounced = true;
  repositioned_ = false;
}

void Transport::LeaveFlow() {
  cursor_.flowActive = false;
  cursor_.exitPending = false;
  cursor_.passesLeft = 0;
  UpdateDisplay(false);
}

Transport::Display Transport::Compute() const {
  const SongPlan& p = Plan();
  const SongModel& s = *p.song;
  const double t = cursor_.tick;
  Display d;
  const double factor = p.TempoFactorAt(t);
  d.transpose = p.TranspositionAt(t);
  if (auto k = LastAtOrBefore(s.keys, t, [](const KeyPoint& x) { return x.tick; })) {
    d.key = Keys::keyNameFromSig(static_cast<Int16>(TransposeKeySignature(k->sharpsFlats, d.transpose)),
                                 static_cast<UInt16>(k->mode));
  }
  if (auto tp = LastAtOrBefore(s.tempos, t, [](const TempoPoint& x) { return x.tick; })) {
    d.tempo = FormatOneDecimal(tp->bpm * factor);
  }
  if (auto m = LastAtOrBefore(s.meters, t, [](const MeterPoint& x) { return x.tick; })) {
    d.meter = std::to_string(m->num) + "/" + std::to_string(m->den);
  }
  d.scale = FormatOneDecimal(factor * 100.0) + "%";
  if (auto b = LastAtOrBefore(s.grid, t, [](const GridEntry& x) { return x.tick; })) {
    d.barBeat = FormatBarBeat(b->label, b->beat);
  }
  d.page = static_cast<int>(plan_->show->PageAt(s.index, static_cast<UInt32>(std::floor(t + kEpsilon))));
  if (state_ == TransportState::Held) {
    d.flowLabel = "Caesura";
    d.continueLit = true;
  } else if (cursor_.flowActive) {
    const FlowRegion& r = p.regions[cursor_.flowRegion];
    switch (r.kind) {
      case FlowRegion::Kind::Vamp:
        d.flowLabel = "Vamp";
        d.flowValue = r.count;
        d.continueLit = true;
        break;
      case FlowRegion::Kind::Repeat:
        d.flowLabel = "Repeat";
        d.flowValue = cursor_.passesLeft;
        break;
      case FlowRegion::Kind::Skip:
        d.flowLabel = "Skip";
        d.continueLit = true;
        break;
      case FlowRegion::Kind::Cut:
      case FlowRegion::Kind::None: break;
    }
  }
  if (d.flowLabel.empty()) d.flowLabel = "ClearPickupBeat";
  return d;
}

void Transport::UpdateDisplay(bool force, bool forceFlow) {
  Display d = Compute();
  const bool all = force || !shown_;
  const Display old = shown_ ? *shown_ : Display{};
  if (all || d.scale != old.scale) Raise(PlayerEvent::TempoScale, 0, d.scale);
  if (all || d.transpose != old.transpose) Raise(PlayerEvent::Transposition, d.transpose);
  if (all || d.key != old.key) Raise(PlayerEvent::Key, 0, d.key);
  if (all || d.tempo != old.tempo) Raise(PlayerEvent::Tempo, 0, d.tempo);
  if (all || d.meter != old.meter) Raise(PlayerEvent::Meter, 0, d.meter);
  if (all || forceFlow || d.flowLabel != old.flowLabel || d.flowValue != old.flowValue) {
    Raise(PlayerEvent::StatusFlowControl, d.flowValue, d.flowLabel);
  }
  if (all || forceFlow || d.continueLit != old.continueLit) {
    Raise(d.continueLit ? PlayerEvent::VampOn : PlayerEvent::VampOff);
  }
  if (all || d.page != old.page) Raise(PlayerEvent::PageNum, d.page);
  if (all || d.barBeat != old.barBeat) Raise(PlayerEvent::BarBeat, 0, d.barBeat);
  shown_ = d;
}

void Transport::Reposition(bool force, bool forceFlow, bool marker) {
  UpdateDisplay(force, forceFlow);
  auto tick = static_cast<int>(std::floor(cursor_.tick + kEpsilon));
  if (marker) Raise(PlayerEvent::Marker, tick);
  Raise(PlayerEvent::Playhead, tick);
  sincePlayheadMs_ = 0.0;
  repositioned_ = false;
}

void Transport::Show(const OutState& state) {
  std::lock_guard lock(shared_.songMutex);
  if (shared_.pendingLoads != 0 || state.serial <= shared_.stateSerial) return;
  if (state.state != TransportState::Playing) {
    shared_.tick.store(static_cast<UInt32>(std::max(0.0, std::floor(cursor_.tick + kEpsilon))));
  }
  shared_.state.store(static_cast<int>(state.state));
  shared_.stateSerial = state.serial;
}

void Transport::Advance(double outputMs, double rampMs) {
  if (!(outputMs >= 0.0) || !std::isfinite(outputMs)) outputMs = 0.0;
  if (!(rampMs >= 0.0) || !std::isfinite(rampMs)) rampMs = 0.0;
  if (quietMs_) {
    if (*quietMs_ >= kQuietBeforeLevelMs) {
      quietMs_.reset();
      fadeGain_ = 1.0;
    } else {
      *quietMs_ += rampMs;
    }
  }

  const TransportState before = state_;
  if (state_ == TransportState::Playing && outputMs > 0.0) {
    history_[historyNext_] = Snapshot{playedMs_, cursor_};
    historyNext_ = (historyNext_ + 1) % kMaxHistory;
    historyCount_ = std::min(historyCount_ + 1, kMaxHistory);
    Run(outputMs);
    playedMs_ += outputMs;
  }
  // What playback came to is heard when the place is: it goes out with the
  // block's events, ordered after every state published before it.
  if (state_ != before) outbox_.emplace_back(OutState{state_, ++stateIssued_});

  // The fade ramp runs with playback; at its end the output is silent and
  // playback rests where it got to, or, when the song the fade began in ran
  // on into another, that one waits at its start.
  const TransportState beforeRamps = state_;
  if (fade_ && state_ == TransportState::Playing) {
    fade_->elapsedMs += rampMs;
    double x = fade_->durationMs > 0.0 ? std::min(1.0, fade_->elapsedMs / fade_->durationMs) : 1.0;
    fadeGain_ = fade_->from * std::cos(x * std::numbers::pi / 2.0);
    if (x >= 1.0) {
      Ramp ended = std::move(*fade_);
      if (fadeRanOn_) {
        Stop();
        quietMs_ = 0.0;  // silent while the sound stops
      } else {
        fade_.reset();
        SetState(TransportState::Faded);
        ++fadedSerial_;
      }
      fadeGain_ = 0.0;
      Complete(ended, state_ == TransportState::Faded ? fadedSerial_ : 0);
    }
  }
  if (masterRamp_) {
    masterRamp_->elapsedMs += rampMs;
    sinceVolumeMs_ += rampMs;
    double x = masterRamp_->durationMs > 0.0 ? std::min(1.0, masterRamp_->elapsedMs / masterRamp_->durationMs) : 1.0;
    master_ = masterRamp_->from + (masterRamp_->to - masterRamp_->from) * x;
    if (x >= 1.0) {
      master_ = masterRamp_->to;
      Raise(PlayerEvent::StatusVolume, static_cast<int>(std::lround(master_ * 1000.0)));
      Complete(*masterRamp_);
      masterRamp_.reset();
    } else if (sinceVolumeMs_ >= kVolumePeriodMs) {
      sinceVolumeMs_ = 0.0;
      Raise(PlayerEvent::StatusVolume, static_cast<int>(std::lround(master_ * 1000.0)));
    }
  }

  if (repositioned_) {
    Reposition(false);
  } else {
    UpdateDisplay(false);
    if (state_ == TransportState::Playing) {
      sincePlayheadMs_ += outputMs;
      if (sincePlayheadMs_ >= kPlayheadPeriodMs - kEpsilon) {
        sincePlayheadMs_ = std::fmod(sincePlayheadMs_, kPlayheadPeriodMs);
        Raise(PlayerEvent::Playhead, static_cast<int>(std::floor(cursor_.tick + kEpsilon)));
      }
    }
  }
  Record(outputMs);
  // A fade's end is heard now; a state playback came to, when its place is.
  Publish(state_ != beforeRamps);
}

void Transport::Run(double outputMs) {
  class RealSink final : public MoveSink {
   public:
    explicit RealSink(Transport& t) : t_(t) {}
    void OnMarker(UInt32 tick) override { t_.Raise(PlayerEvent::Marker, static_cast<int>(tick)); }
    void OnOsc(std::uint32_t index, std::uint64_t pass, double atMs) override {
      if (t_.oscActive_) t_.outbox_.emplace_back(OutOsc{t_.Plan().oscs[index], 0, base + atMs, pass});
    }
    void OnFlowChanged() override { t_.UpdateDisplay(false); }
    void OnJump() override { t_.repositioned_ = true; }
    void OnRun(double atMs, double) override { t_.Record(base + atMs); }

    double base = 0.0;  // output time of the block before this move

   private:
    Transport& t_;
  } sink(*this);

  double remaining = outputMs;
  for (int songEnds = 0; songEnds < kMaxSongEndsPerBlock && state_ == TransportState::Playing; ++songEnds) {
    MoveStop stop = MoveStop::None;
    sink.base = outputMs - remaining;
    remaining -= Move(Plan(), cursor_, remaining, EndTick(), sink, stop);
    if (stop != MoveStop::None) ForgetHistory();
    if (stop == MoveStop::Hold) {
      SetState(TransportState::Held);
      Record(outputMs - remaining);
      Raise(PlayerEvent::PlaybackPaused);
      Reposition(false, false, false);  // its markers and cues are reached on release
      return;
    }
    if (stop != MoveStop::SongEnd) return;
    OnSongEnd();
    if (state_ != TransportState::Playing) Record(outputMs - remaining);
    if (remaining <= kEpsilon) return;
  }
}

void Transport::OnSongEnd() {
  auto next = plan_->NextPlayable(cursor_.song);
  if (Plan().attacca == 1 && next) {
    // Run on into the next song without a gap; a fade-out goes on over it.
    if (fade_) fadeRanOn_ = true;
    cursor_.song = *next;
    const SongModel& s = *Plan().song;
    PlaceAtRest(s.startTick);
    cursor_.restTick = -1;  // arriving while playing: its events at the start apply
    runOnPending_ = true;
    shared_.moves.fetch_add(1);
    Raise(PlayerEvent::SongTitle, 0, s.name);
    Raise(PlayerEvent::SongLoaded, 0, s.number);
    Reposition(true);
    Raise(PlayerEvent::PlaybackStarted);
    return;
  }
  CancelFadeRamp();
  SetState(TransportState::Stopped);
  Raise(PlayerEvent::PlaybackStopped);
  if (next) {
    shared_.moves.fetch_add(1);
    Load(*next, std::nullopt);
  } else {
    PlaceAtRest(Plan().song->startTick);
    Reposition(false, true);
  }
}

}  // namespace vand::player
