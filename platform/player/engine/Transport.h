#pragma once

// The transport and flow-control state machine. It lives on the engine thread
// (or the thread stepping a manual clock): commands are applied in order at
// the start of each block, then playback advances by the block's output time.
// Nothing here calls out: events, OSC requests and fade completions go to the
// outbox, which the engine delivers after the block with no lock held.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "CL/Events.h"
#include "engine/PlaybackPlan.h"
#include "notify/EventObserver.h"
#include "vand_pelorin/OutputClock.h"

namespace vand::player {

enum class TransportState : int { Stopped = 0, Playing = 1, Paused = 2, Held = 3, Faded = 4 };

struct OutEvent {
  notify::PlayerEvent event;
  int value = 0;
  std::string text;
};

// A timeline OSC event that playback reached, to go out (ExecuteEvent) when
// its place is heard. An event at a rest position goes out with the start
// that leaves it, when that start is heard.
struct OutOsc {
  CL::Osc osc;
  unsigned delayMs = 0;
  // Reached by playback this many ms into the block: it goes out when that
  // place is heard (negative: with the other items of its block).
  double atMs = -1.0;
  // The cursor's pass through the place (Cursor::pass).
  std::uint64_t pass = 0;
};

struct OutCall {
  std::function<void()> fn;
};

// The state playback came to (a hold, a song's end), for queries to see
// once it is heard; `serial` orders it against the states commands publish.
struct OutState {
  TransportState state = TransportState::Stopped;
  std::uint64_t serial = 0;
};

using OutItem = std::variant<OutEvent, OutOsc, OutCall, OutState>;

// Where playback is at one moment of a block: from `atMs` of output time on,
// the audio runs from `tick` of `song` at `factor` ticks per output
// millisecond, transposed by `transpose` half steps (when `sounding`). The
// audio path follows these points; consecutive points on one straight line
// are one stretch of audio.
struct TrajectoryPoint {
  double atMs = 0.0;  // from the start of the block; commands apply at 0
  std::size_t song = 0;
  double tick = 0.0;
  double factor = 1.0;
  int transpose = 0;
  bool sounding = false;
  bool runOn = false;    // the song was entered by attacca: the previous one rings on
  bool command = false;  // placed by a command rather than by playback
};

struct Command {
  enum class Kind {
    Start,  // first block: announce the current song and the volume
    Play,
    Pause,
    Stop,
    Continue,
    FlowExit,
    Load,  // song, tick (or the song's start tick)
    Seek,
    NextMeasure,
    PreviousMeasure,
    NextMarker,
    PreviousMarker,
    Fade,
    FadeTo,
    CancelFade,
    SetVolume,
    Raise,  // publish `event` in order with the others
  };
  Command() = default;
  explicit Command(Kind k) : kind(k) {}

  Kind kind = Kind::Play;
  std::size_t song = 0;
  std::optional<UInt32> tick;
  double seconds = 0.0;
  double level = 0.0;
  // Pause: how far the sound heard lags behind the cursor, in output time.
  double heardLagMs = 0.0;
  std::function<void()> done;
  OutEvent event{notify::PlayerEvent::PlaybackStarted, 0, {}};
  bool countsPending = false;  // a Load or SetVolume whose value the caller already published
  // Play, Pause, Continue: a fade asked for after this command, and carried
  // out while it waited for its audio, runs on, and silence it reached stays.
  bool keepsFade = false;
};

// What queries read, from any thread.
struct TransportShared {
  std::atomic<int> state{static_cast<int>(TransportState::Stopped)};
  // The serial of the state shown: one that playback came to is shown only
  // when no later one was (under songMutex).
  std::uint64_t stateSerial = 0;
  std::atomic<UInt32> tick{0};  // the audible playhead (see Transport::Publish)
  std::atomic<std::size_t> song{0};
  std::atomic<double> master{1.0};
  std::atomic<double> outputGain{1.0};
  // A caller that queues a Load publishes its song (and the stopped state) at
  // once and counts it here; the engine publishes its own song and state only
  // when no such Load is waiting. Volumes set by callers likewise.
  std::mutex songMutex;
  int pendingLoads = 0;
  // Starts, pauses, fades and song loads the engine has done so far; a
  // queued Load is counted here as it leaves pendingLoads (under songMutex),
  // so moves + pendingLoads never goes back.
  std::atomic<std::uint64_t> moves{0};
  int pendingVolumes = 0;
};

// Position of playback within a song's plan.
struct Cursor {
  std::size_t song = 0;
  double tick = 0.0;
  std::size_t next = 0;    // first action not yet applied
  std::uint64_t pass = 0;  // counts jumps, so a loop's second pass differs from its first
  bool flowActive = false;
  std::size_t flowRegion = 0;
  int passesLeft = 0;  // repeat: passes including the current; vamp: 0 = endless
  bool exitPending = false;
  // Rest position whose caesura was dealt with at rest (-1: none).
  std::int64_t restTick = -1;
  // Its markers too: the repositioning announced the position (not so at a hold).
  bool restAnnounced = false;
};

class Transport {
 public:
  static constexpr double kPlayheadPeriodMs = 40.0;
  static constexpr double kVolumePeriodMs = 50.0;
  static constexpr double kPreviousMeasureGraceTicks = 250.0;
  // After a fade that ended in a stop, the level comes back once the sound
  // has had this long to fall silent.
  static constexpr double kQuietBeforeLevelMs = 10.0;

  Transport(TransportShared& shared, std::shared_ptr<const PlaybackPlan> plan, std::size_t song);

  // A new plan keeps the position; a flow region that no longer exists is left.
  void SetPlan(std::shared_ptr<const PlaybackPlan> plan);
  void SetOscActive(bool active) { oscActive_ = active; }

  void Apply(Command& command);
  // A Load that is not made (its song cannot play, or the caller moved on):
  // the caller's published song and state give way to the transport's own.
  void Drop(const Command& load);
  // While paused since the last block played, with no command since: rests
  // where the sound ended, `lagMs` of playing before the pause's place.
  void SettlePause(double lagMs);
  // Playback moves on by `outputMs` of output; fades and ramps by `rampMs`,
  // the time that passed for what is heard (none for blocks that run ahead
  // of time to make a rewrite's sound). A state playback comes to (a hold, a
  // song's end) goes to the outbox, for queries to see once it is heard; one
  // a fade comes to is theirs at once, a fade running in heard time.
  void Advance(double outputMs, double rampMs);
  void Advance(double outputMs) { Advance(outputMs, outputMs); }
  // Shows a state playback came to, unless a later one was shown.
  void Show(const OutState& state);
  // Where `command` would move playback within the current song, for the
  // commands that jump (seeks, bar and marker steps, leaving a skip while
  // playing); nullopt for the others.
  std::optional<double> Destination(const Command& command) const;

  std::vector<OutItem>& Outbox() { return outbox_; }
  // Where playback went since the last Take (see TrajectoryPoint).
  std::vector<TrajectoryPoint>& Trajectory() { return trajectory_; }
  // A fade or a volume ramp moves on (a fade-out rests while playback does).
  bool Ramping() const { return (fade_.has_value() && state_ == TransportState::Playing) || masterRamp_.has_value(); }
  TransportState State() const { return state_; }
  const Cursor& GetCursor() const { return cursor_; }
  const std::shared_ptr<const PlaybackPlan>& CurrentPlan() const { return plan_; }
  double FadeGain() const { return fadeGain_; }
  // The output gain's course from now on, if no command changes it
  // (`framesPerMs` output frames a millisecond).
  GainCourse Course(double framesPerMs) const;
  double Master() const { return master_; }

 private:
  struct Display {
    std::string key, tempo, meter, scale, barBeat, flowLabel;
    int transpose = 0;
    int flowValue = 0;
    int page = 0;
    bool continueLit = false;
  };
  struct Ramp {
    double from = 1.0, to = 0.0, durationMs = 0.0, elapsedMs = 0.0;
    // The ramp's completion, after those of the ramps it replaced.
    std::vector<std::function<void()>> done;
  };

  const SongPlan& Plan() const { return plan_->songs[cursor_.song]; }
  double EndTick() const;
  void Raise(notify::PlayerEvent event, int value = 0, std::string text = {});
  void SetState(TransportState s);
  // `withState`: the state too (commands, fades); otherwise the rest only.
  void Publish(bool withState = true);

  // Transport operations. A start ends a fade under way unless `keepFade`.
  void Play(bool keepFade = false);
  void Pause(double heardLagMs, bool keepFade = false);
  // Takes the cursor back to where it was `lagMs` of playing ago (as far as
  // the history reaches); false when it stays. The OSC events passed since
  // go out again when playback passes them: the output withdrew those whose
  // places it never played.
  bool RewindBy(double lagMs);
  void ForgetHistory() { historyCount_ = 0; }
  void Stop();
  void Continue(bool keepFade = false);
  void FlowExit();
  void Load(std::size_t song, std::optional<UInt32> tick);
  void Seek(UInt32 tick);
  // The tick a seek, bar or marker command seeks to (nullopt: it does not).
  std::optional<UInt32> SeekTarget(const Command& command) const;
  // Where a seek to `tick` lands.
  UInt32 Landing(UInt32 tick) const;
  void Release();
  void CancelFadeRamp();
  // Starts `ramp` in place of `running`, whose completions run when it ends.
  void Replace(std::optional<Ramp>& running, Ramp ramp, std::function<void()> done);
  // Hands out the ramp's completions; each is owed one CancelFade, which then
  // ends the faded state `faded` (0: none) and nothing else.
  void Complete(Ramp& ramp, std::uint64_t faded = 0);
  void CancelFade();
  void Record(double atMs, bool command = false);

  // Places the cursor at rest at `tick` (flow cleared).
  void PlaceAtRest(UInt32 tick);
  // Events after a repositioning; `force` raises every display value.
  void Reposition(bool force, bool forceFlow = false, bool marker = true);
  Display Compute() const;
  void UpdateDisplay(bool force, bool forceFlow = false);
  void LeaveFlow();

  void Run(double outputMs);
  void OnSongEnd();

  TransportShared& shared_;
  std::shared_ptr<const PlaybackPlan> plan_;
  Cursor cursor_;
  TransportState state_ = TransportState::Stopped;
  std::vector<OutItem> outbox_;
  std::uint64_t stateIssued_ = 0;  // serials handed to the states published and raised
  std::vector<TrajectoryPoint> trajectory_;
  bool runOnPending_ = false;
  bool oscActive_ = false;
  std::optional<Display> shown_;
  double sincePlayheadMs_ = 0.0;
  bool repositioned_ = false;

  double master_ = 1.0;
  double fadeGain_ = 1.0;
  std::optional<Ramp> fade_;  // fade gain towards 0
  // A song ended under the running fade and playback ran on into the next
  // by attacca: the fade ends the song it faded, so when it is over the song
  // run on into waits at its start.
  bool fadeRanOn_ = false;
  // The faded state a fade-out left, counted, so that the answer to one
  // fade's completion never ends a later one's.
  std::uint64_t fadedSerial_ = 0;
  // Completions handed out and not yet answered by CancelFade, oldest first:
  // the faded state each one left (0: none). At most kMaxAnswersDue.
  static constexpr std::size_t kMaxAnswersDue = 64;
  std::deque<std::uint64_t> answersDue_;
  // Output time since a fade ended in a stop, while the level is still down.
  std::optional<double> quietMs_;
  std::optional<Ramp> masterRamp_;  // master gain towards a level

  // Where the cursor was at the start of each block played since playback
  // last went on without a break (a command, a hold, a song's end or a new
  // plan breaks it), kMaxHistory blocks at most.
  struct Snapshot {
    double atMs = 0.0;  // playedMs_ then
    Cursor cursor;
  };
  static constexpr std::size_t kMaxHistory = 512;
  std::array<Snapshot, kMaxHistory> history_{};
  std::size_t historyCount_ = 0;
  std::size_t historyNext_ = 0;
  double playedMs_ = 0.0;
  double sinceVolumeMs_ = 0.0;
};

// "120", "92.5": rounded to one decimal, without a trailing ".0".
std::string FormatOneDecimal(double value);
// "0012 03": the bar label padded to at least four characters, the beat to two.
std::string FormatBarBeat(const std::string& label, int beat);
// The key signature moved by `halfSteps`, spelled with at most six accidentals.
int TransposeKeySignature(int sharpsFlats, int halfSteps);

}  // namespace vand::player
