#pragma once

// What a sound stream holds and has not played yet, and the one rewrite of
// it that a turn of the engine asks for.
//
// A clock that rewrites its stream (the PulseAudio clock; the manual audio
// clock of tests, when it holds a stream of its own) keeps a StreamTail: the
// last frames it wrote, as rendered (full level, after any cut) with the
// level each was written at, and the level's course. A turn's commands
// change the engine's state; the clock then gathers what that state asks of
// the sound (TurnChange) and rewrites what the stream holds from a little
// past its read position on, once: the sound from the place the commands
// went to, or the old sound faded out, or the old sound as it was, each
// brought to the level's course over the same frames. So the order of the
// commands within a turn, and what earlier turns wrote, cannot matter.
//
// Threads: the clock's engine thread, holding whatever lock guards its stream
// (the output's loop lock), or whoever renders into the stream under it.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/StreamRewrite.h"
#include "vand_pelorin/OutputClock.h"

namespace vand::player {

// A halt's cut fades out in this long.
inline constexpr double kHaltFadeMs = 2.0;
// A splice crosses over from the old sound to the new in this long.
inline constexpr double kCutFadeMs = 3.0;
// Rendered past a halt before the cut: more than the renderer's own stop
// fade, so that the sound is silent from there on.
inline constexpr double kSinkFadeMs = 8.0;
// A cut after a fade to silence begins this far past the fade's end.
inline constexpr double kFadeTailMs = 2.0;
// A change of level reaches its course over this much, so that a step makes
// no click.
inline constexpr double kLevelBlendMs = 5.0;

struct StreamTail {
  int rate = 48000;
  // The last frames written (a ring ending at historyEnd), of which
  // historyValid were written since the stream last started or was flushed,
  // as rendered (full level; a cut's fade and silence are part of the sound),
  // with the gain each was written at.
  std::vector<float> history;
  std::vector<float> historyGain;
  std::int64_t historyEnd = 0;
  std::int64_t historyValid = 0;
  std::vector<float> rewrite;      // the end of the stream written again, at its level
  std::vector<float> rewritePre;   // the same as rendered
  std::vector<float> rewriteGain;  // its gains
  std::vector<float> fresh;        // the sound rendered for a splice

  // The output level: `course` from frame `courseOrigin` of the stream's own
  // count on, reached from `blendFrom` over the first few milliseconds.
  GainCourse course;
  double courseOrigin = 0.0;
  double blendFrom = 1.0;

  // Room for `frames` frames of history and rewrite (allocates: not on a
  // rendering thread).
  void Allocate(std::int64_t frames);
  // The level at stream frame `frame` (at or after the course's origin).
  float GainAt(std::int64_t frame) const;
  // `n` frames rendered at full level, to be written from stream frame
  // `first` on: remembered, then brought to their level in place.
  void RememberAndLevel(float* out, std::int64_t n, std::int64_t first);
  // The last `replaced` frames remembered are replaced by the `n` frames of
  // `pre` at `gains`.
  void RememberInstead(const float* pre, const float* gains, std::int64_t n, std::int64_t replaced);
  // The remembered frame `back` frames before the last one written, plus one
  // (as rendered), and the gain it was written at.
  const float* Remembered(std::int64_t back) const;
  float RememberedGain(std::int64_t back) const;
  // The fade of `ms` that ends what a rewrite replaces: its length in
  // frames, and frame `i` of it.
  std::int64_t FadeFrames(double ms) const;
  float FadeGain(std::int64_t i, double ms) const;
};

// A stream whose tail can be written again. The clock's engine thread calls
// it holding the stream's lock.
class HeldStream {
 public:
  virtual StreamTail& Tail() = 0;
  // The sound a splice renders; null when the engine makes none.
  virtual RenderSource* Source() = 0;
  // Where the stream stands now; false when that is not known.
  virtual bool Position(StreamPosition& at) const = 0;
  // Frames written so far, in the stream's own count (the level's course is
  // placed by it).
  virtual std::int64_t Frames() const = 0;
  // Replaces the last `replaced` frames written by `frames` frames of the
  // tail's `rewrite` from its frame `first` on (remembered as `rewritePre`
  // at `rewriteGain`).
  virtual bool WriteInstead(std::int64_t frames, std::int64_t replaced, std::int64_t first) = 0;
  // Appends `frames` of silence (what a failed write leaves).
  virtual void AppendSilence(std::int64_t frames) = 0;
  // What was written so far goes to the server now, while the rest of a
  // rewrite is made: the stream's lock is let go of and nothing else writes
  // to the stream until WriteAgain. (The tail is the caller's meanwhile.)
  virtual void SendWritten() {}
  // The lock taken again, after SendWritten.
  virtual void TakeBack() {}
  // Others write to the stream again, what the server asked for meanwhile
  // first.
  virtual void WriteAgain() {}
  // The output frames rendered into the stream now reach `written`.
  virtual void Rendered(std::int64_t written) = 0;
  // A cut's fade was written from stream frame `from` on.
  virtual void CutWritten(std::int64_t from) { (void)from; }
  // A splice wrote these frames of new sound (as rendered).
  virtual void SoundWritten(const float* frames, std::int64_t n) {
    (void)frames;
    (void)n;
  }

  // Where the last `frames` frames written begin.
  std::int64_t TailFrom(std::int64_t frames) const { return Frames() - frames; }

 protected:
  ~HeldStream() = default;
};

// What a turn's commands ask of the sound, once they have run.
struct TurnChange {
  // Playback halted: what the stream holds fades out, then silence.
  bool cut = false;
  // The cut spares what lies before this stream frame (a fade to silence
  // is heard to its end); negative: nothing.
  double notBefore = -1.0;
  // A command started sound anew at this output frame (a start, a jump, a
  // song change, a continue): that sound replaces what the stream holds.
  std::optional<std::int64_t> soundFrom;
  // The level took a new course: what is written from the rewrite on follows it.
  std::optional<GainCourse> course;

  bool Empty() const { return !cut && !soundFrom && !course; }
};

// After a turn's commands: what they ask of the stream (TurnChange), from
// what the sink tells. `wasHalted` carries the halt already cut from turn to
// turn. A halt other than a stop, with a start of sound queued or coming
// within a moment (`cueGoesOn`: the rest of one cue, such as the seek and
// continue after a pause), is not cut: the start is written over the old
// sound in its own turn, so that the cue leaves no silence. A clock whose
// stream is paused (`corked`) has nothing to rewrite but the level.
TurnChange GatherTurn(BlockSink& sink, bool& wasHalted, bool corked, const std::function<bool()>& cueGoesOn);

// Where the cut that `change` asks for begins at the earliest: past the end
// of the fade to silence that the level's course ends in, when the halt is
// that fade's end (negative otherwise: a halt that gives the level a new
// course, such as a pause or a stop during a fade, is cut at once).
double FadeToSilenceEnd(const StreamTail& tail, const TurnChange& change);

enum class Spliced { Written, InPlace, Not };

// What a rewrite did.
struct TailRewrite {
  bool cut = false;                 // the cut was written
  Spliced spliced = Spliced::Not;   // the new sound was written (or was there already)
  bool regained = false;            // what the stream held was written again at the new level
  std::int64_t framesReplaced = 0;  // stream frames written over
  // The first output frame that is no longer heard (what the stream held
  // from there was written over; a cut's fade is heard); none when the
  // sound heard stays.
  std::optional<std::int64_t> withdrawnFrom;
  // The output frame where the cut's fade begins.
  std::int64_t cutFrame = 0;
};

// What a turn's rewrite writes over, and with what, from where the stream
// stands (`at`, `streamFrames` written in its own count): worked out before
// any of it is made (PlanTail), and again just before it is written, from
// where the stream stands then (LandTail): what the server may have taken
// meanwhile is left as it is, and the rewrite begins that much later.
struct TailPlan {
  // What the stream holds past the margin; none: nothing is rewritten (only
  // the level changes, from the next frame written).
  RewriteSpan span;
  // The stream's last `replaced` frames are written over by `count` frames:
  // the new sound from its frame `skip` on, or the old sound's frames again.
  std::int64_t replaced = 0;
  std::int64_t count = 0;
  std::int64_t skip = 0;
  bool cut = false;
  // A start: what becomes of it; when written, its sound is rendered from
  // output frame `soundFrom` on, span.frames of it.
  Spliced spliced = Spliced::Not;
  std::int64_t soundFrom = 0;
  // Written at once; the rest is made and written after them.
  std::int64_t head = 0;
  // Nothing is written: the sound and its level stay as they are, or a cut
  // spares all the stream holds (a fade to silence heard to its end).
  bool writesNothing = false;

  bool Fresh() const { return spliced == Spliced::Written; }
};

// `begun`: where the start's sound began in what was rendered (as
// RenderSource::SoundBegan); `makesSound`: a start's sound can be rendered.
TailPlan PlanTail(const StreamPosition& at, std::int64_t streamFrames, double marginFrames, const TurnChange& change,
                  std::optional<std::int64_t> begun, bool makesSound);
TailPlan LandTail(const TailPlan& plan, const StreamPosition& now, std::int64_t streamFrames, double marginFrames,
                  const TurnChange& change, std::optional<std::int64_t> begun);

// The one rewrite of a turn: what the stream holds from `marginFrames` past
// its read position on is written again, once, as `change` asks (its plan,
// then its write).
// - The sound: after a halt, the same sound fading out (kHaltFadeMs), then
//   silence (part of the sound: a later change of level leaves it silent);
//   after a start, the sound from `soundFrom` on, the old sound fading out
//   over it (kCutFadeMs); otherwise the sound as it was. A start's sound is
//   rendered first; when the stream played on meanwhile, it lands that much
//   later, whole, and the stream grows by as much. When the stream holds the
//   start's sound there already (the renderer came to it first), it plays on
//   as it is: what may have been played of it is never written again.
// - The level: all of it at the level's course, the new one from the
//   rewrite's first frame on when the turn gave one.
// The first moments are written at once (a cut's first 200 ms, any other
// rewrite's first 40 ms), the rest after them; the plan is landed on where
// the stream stands just before they are. When nothing lies past the
// margin, only the level changes, from the next frame written.
TailRewrite RewriteTail(HeldStream& stream, const TurnChange& change, double marginFrames);

// The level follows `course` from the next frame written on.
void RegainFromNext(HeldStream& stream, const GainCourse& course);

}  // namespace vand::player
