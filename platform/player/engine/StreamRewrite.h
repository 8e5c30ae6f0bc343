#pragma once

// Where a rewrite of what a sound stream holds begins, and which sound goes
// there: the frame mapping behind the cut (a halt) and the splice (a command
// that starts sound anew while the stream plays).
//
// Threads: plain functions of their arguments, without state. The clock's
// engine thread calls them holding the output's loop lock, with the timing
// the server last told; tests call them with timing of their own making.
//
// Frames are counted two ways. Stream frames count what was written to the
// server; its read position is one. Output frames count what the renderer
// rendered; commands are placed at them. The last frame written maps the two:
// stream frame `writeIndex - 1` holds output frame `written - 1`, and so on
// backwards through what the stream holds (a splice moves the output frames
// on, so the mapping holds for what was written since).

#include <cstdint>
#include <optional>

namespace vand::player {

// A rewrite starts past the server's read position by this much, plus the
// time the server took to take the question it answered (what is written
// then takes about as long to reach it; the way back is behind the read
// position told, which is moved on by the time since the server told it).
inline constexpr double kRewriteMarginMs = 2.0;
// Writing a frame again (a copy into the server's memory blocks) takes about
// this long: a long rewrite begins further on by the time it takes. Its first
// moments go out before the rest is made, but the slack stays: a splice held
// up on a busy server needs it.
inline constexpr double kRewriteNsPerFrame = 50.0;

struct StreamPosition {
  double read = 0.0;            // stream frames the server has read, up to now
  std::int64_t writeIndex = 0;  // stream frames written
  std::int64_t written = 0;     // output frames rendered into them
  // The last frames written that are remembered (to fade out over).
  std::int64_t remembered = 0;
  int rate = 48000;
};

// The read position in stream frames: `readIndexBytes` when the server told
// it, `ageUs` ago, moved on since when the stream plays.
double ReadFrames(std::int64_t readIndexBytes, std::int64_t frameBytes, bool playing, std::int64_t ageUs, int rate);

// Frames past the read position where a rewrite may begin, the server having
// taken `takenMs` to take the question.
double RewriteMarginFrames(double takenMs, int rate);

// The stream's tail to rewrite: stream frames [from, from + frames).
struct RewriteSpan {
  std::int64_t from = 0;
  std::int64_t frames = 0;  // none: nothing is queued past the margin, or it is not all remembered
  // The output frame written at `from`.
  std::int64_t outputFrom = 0;
};

// What the stream holds from `marginFrames` past the read position on (and
// the time writing it takes), when all of it is remembered; else none (what
// it holds plays out).
RewriteSpan Rewritable(const StreamPosition& at, double marginFrames);

// The part of `span` from output frame `outputFrom` on, when that lies past
// its start; else `span` as it is.
RewriteSpan SpanFrom(const RewriteSpan& span, std::int64_t outputFrom);

// A splice for a command whose sound starts at output frame `command`.
struct SplicePlan {
  enum class Kind {
    Write,    // the sound from output frame `soundFrom` on replaces the span
    InPlace,  // the stream holds the command's sound already where the span begins
    None,     // nothing to rewrite: what the stream holds plays out
  };
  Kind kind = Kind::None;
  RewriteSpan span;
  std::int64_t soundFrom = 0;
};

// `begun`: the output frame where the command's sound began in what was
// rendered (it begins later than `command` when the renderer came to it
// late); none when it was not rendered yet. Sound the server may already
// have taken is never written again: when the command's sound begins at or
// before the span, the stream plays on as it is. `from`: the command's sound
// goes in no earlier than this output frame (what the stream holds before
// it plays on).
SplicePlan PlanSplice(const StreamPosition& at, double marginFrames, std::int64_t command,
                      std::optional<std::int64_t> begun, std::optional<std::int64_t> from = std::nullopt);

// Where a splice planned as `plan` lands once its sound is made: the read
// position moved on to `now` meanwhile (making the sound takes a while when
// the thread is held up), and the new sound begins no nearer to it than the
// margin. Stream frames [plan.span.from + later, end) are replaced by the
// command's sound from its frame `skip` on, to the end of what was made
// (plan.span.frames of it): the stream grows by `later - skip`.
struct SpliceLanding {
  std::int64_t later = 0;
  // Frames of the command's sound heard already from the stream's own copy
  // of it (`begun` lies before the landing): the new sound goes on from
  // there, without a fade of that copy. All of it: the copy plays on as it is.
  std::int64_t skip = 0;
};
SpliceLanding LandSplice(const StreamPosition& now, double marginFrames, const SplicePlan& plan,
                         std::optional<std::int64_t> begun);

// How many frames of `span` the server may have taken by `now`, with the
// margin: a rewrite planned on it begins that much later (none of it: all).
std::int64_t TakenOf(const RewriteSpan& span, const StreamPosition& now, double marginFrames);

}  // namespace vand::player
