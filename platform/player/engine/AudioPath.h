#pragma once

// The engine thread's side of the sound. It follows the transport's
// trajectory and output gain and tells the renderer what to play (a render
// event at each jump, stop, start or change of tempo or pitch, a gain event
// when the level moves), keeps the songs it needs decoded, and remembers which
// output frame plays which tick (the audible playhead).
//
// Threads: everything here runs on the engine thread (the thread running the
// blocks), except what the renderer's own header says of it.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Renderer.h"
#include "engine/ShowModel.h"
#include "engine/SongAudio.h"
#include "engine/Transport.h"

namespace vand::player {

// Output frame -> tick, from marks placed where playback changed course.
class AudiblePlayhead {
 public:
  // From output frame `frame` on, `song` plays from `tick` on, advancing
  // `ticksPerFrame` a frame. A mark placed by a command is shown at once and
  // stands still until its frame is heard.
  void Mark(double frame, std::size_t song, double tick, double ticksPerFrame, bool command);
  // The song and tick heard at output frame `frame`.
  std::pair<std::size_t, double> At(double frame) const;

 private:
  struct Entry {
    double frame = 0.0;
    std::size_t song = 0;
    double tick = 0.0;
    double ticksPerFrame = 0.0;
    bool command = false;
  };
  static constexpr std::size_t kSize = 128;
  std::array<Entry, kSize> marks_{};
  std::size_t count_ = 0;  // marks held (at most kSize)
  std::size_t next_ = 0;   // where the next mark goes
};

class AudioPath {
 public:
  // `renders`: the clock pulls sound (otherwise only the playhead is kept).
  // `wake` runs on the decoder's thread when decoding made progress; the
  // songs' files are read from `files` (null: the disk).
  AudioPath(std::shared_ptr<const ShowModel> show, bool renders, std::function<void()> wake,
            std::shared_ptr<SongFiles> files = nullptr);

  RenderSource* Source() { return renderer_ ? renderer_.get() : nullptr; }

  // Follows the points of one block that starts at output frame `blockStart`.
  void Follow(const std::vector<TrajectoryPoint>& points, double blockStart);
  // The earliest output frame where a command started sound anew (a render
  // event was published for it) since the last call.
  std::optional<std::int64_t> TakeCommandFrame() { return std::exchange(commandFrame_, std::nullopt); }
  // The output gain reaches `gain` at the end of the block [blockStart, blockStart + frames).
  void SetGain(std::int64_t blockStart, std::int64_t frames, double gain);
  // Keeps the current song and the next playable one decoded, and lets the
  // others go. The current song is decoded from `tick` first, then the next
  // one from its start, then where the current song's plan may jump to, then
  // a little from each of its bar starts, then the rest.
  void Keep(const std::shared_ptr<const PlaybackPlan>& plan, std::size_t current, double tick);
  // Enough of the song is decoded to start playing at `tick`: `heldMs` (what
  // is rendered at once from there, the output's buffer for a jump while it
  // plays) and a reserve beyond it (always true without sound, past the
  // song's audio, and for a song whose decoding ended, even in failure).
  // That place is decoded before anything else until playback goes there
  // (Keep then goes on from it) or nothing waits for it any more.
  bool ReadyAt(std::size_t song, double tick, double heldMs = 0.0);
  // What opening the song's file told: empty when it decodes, why not (naming
  // the file) when it does not, nothing while it is being opened; the song
  // is then kept and opened before anything else is decoded. Opens no file.
  std::optional<std::string> FileAnswer(std::size_t song);
  // No command waits for its audio any more: the place waited for is decoded
  // in its turn, and its song let go unless kept, from the next Keep on.
  void NothingWaits();
  // Opens the song's file on a thread of its own and reads its format,
  // waiting at most `wait`: why it cannot be decoded (naming the file; empty:
  // it can), or nothing when it has not answered by then. An answer, whenever
  // it comes, clears a failure of the file for want of an answer. Any thread.
  std::optional<std::string> Look(std::size_t song, std::chrono::milliseconds wait) const;
  // Where playback may jump to in a song, ascending: its start, the ends of
  // cuts, the starts of vamps and repeats, the ends of skips, the markers.
  static std::vector<double> JumpTargets(const SongPlan& song);
  // Why decoding the song's file failed, naming the file, when it failed
  // before and no answer of the file cleared it since; empty otherwise.
  // Opens no file (one that does not answer must not hold up the caller).
  // Any thread.
  std::string Failure(std::size_t song) const;
  // Nothing sounds.
  bool Silent() const { return !renderer_ || renderer_->Silent(); }
  // Takes back the audio the renderer let go of; the cache's worker frees it.
  void CollectGarbage();

  const AudiblePlayhead& Playhead() const { return playhead_; }
  // Tests and benchmarks: waits until nothing is left to decode; songs held.
  bool WaitForDecoding(std::chrono::milliseconds timeout);
  std::size_t SongsHeld() const { return cache_ ? cache_->Size() : 0; }
  // Tests: the song's audio while it is kept (null without sound).
  std::shared_ptr<const SongAudio> Audio(std::size_t song) const { return cache_ ? cache_->Find(song) : nullptr; }

 private:
  std::shared_ptr<const SongAudio> Handle(std::size_t song);
  void Publish(RenderEvent&& event);
  std::int64_t FrameOf(std::size_t song, double tick) const;
  // Tells the cache the songs kept and the places wanted, when they changed.
  void Refresh();

  std::shared_ptr<const ShowModel> show_;
  const double framesPerMs_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<SongAudioCache> cache_;
  std::shared_ptr<SongFiles> files_;
  std::vector<std::size_t> kept_;  // the current song first
  // The current song's jump targets, with the plan and song they come from.
  std::shared_ptr<const PlaybackPlan> targetsPlan_;
  std::size_t targetsSong_ = 0;
  std::vector<double> targets_;
  // Where the current song plays: where it went last, moved on a second at a time.
  double playheadTick_ = 0.0;
  bool stale_ = false;  // the cache is to be told again at the next Keep
  // A place (song, tick) the engine waits for, decoded before anything else.
  std::optional<std::pair<std::size_t, double>> urgent_;
  std::vector<SongAudioCache::Source> told_;  // what the cache was last told
  AudiblePlayhead playhead_;
  std::optional<TrajectoryPoint> last_;
  double lastFrame_ = 0.0;
  double lastGain_ = -1.0;
  bool resync_ = false;  // an event did not fit: state everything again
  std::optional<std::int64_t> commandFrame_;
};

}  // namespace vand::player
