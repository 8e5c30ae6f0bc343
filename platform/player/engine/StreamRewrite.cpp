/*
 * Works out which stream frames a rewrite may replace, from the server's read position and the
 * stream's queued tail. ReadFrames and RewriteMarginFrames yield the read position and margin that
 * Rewritable turns into a span, and SpanFrom trims it to a later output frame. PlanSplice chooses
 * between writing a command's sound and keeping the stream's copy. LandSplice then uses TakenOf to
 * move a written splice later by what the server read meanwhile.
 */
#include "engine/StreamRewrite.h"

#include <algorithm>
#include <cmath>

namespace vand::player {

double ReadFrames(std::int64_t readIndexBytes, std::int64_t frameBytes, bool playing, std::int64_t ageUs, int rate) {
  double read = static_cast<double>(readIndexBytes) / static_cast<double>(frameBytes);
  if (playing) read += static_cast<double>(ageUs) * rate / 1e6;
  return read;
}

double RewriteMarginFrames(double takenMs, int rate) { return (kRewriteMarginMs + takenMs) * rate / 1000.0; }

namespace {

// The first stream frame a rewrite may begin at, as a fraction.
double RewriteStart(const StreamPosition& at, double marginFrames) {
  const double held = std::max(0.0, static_cast<double>(at.writeIndex) - at.read);
  // Frames queued past the read position push the start further by their copy time: 48000 held at
  // 48 kHz adds 48000·50·48000/1e9 = 115.2 frames.
  return at.read + marginFrames + held * kRewriteNsPerFrame * at.rate / 1e9;
}

}  // namespace

RewriteSpan Rewritable(const StreamPosition& at, double marginFrames) {
  RewriteSpan span;
  const double start = RewriteStart(at, marginFrames);
  // Example: writeIndex 1000, start 900.4 gives floor(99.6) = 99 frames, so the span starts at
  // stream frame 901.
  const auto queued = static_cast<std::int64_t>(std::floor(static_cast<double>(at.writeIndex) - start));
  if (queued <= 0 || queued > at.remembered) return span;
  span.from = at.writeIndex - queued;
  span.frames = queued;
  span.outputFrom = at.written - queued;
  return span;
}

RewriteSpan SpanFrom(const RewriteSpan& span, std::int64_t outputFrom) {
  const std::int64_t later = outputFrom - span.outputFrom;
  // Example: outputFrom 500, 100 frames, asked from 530: later = 30, giving 70 frames from output
  // frame 530.
  if (span.frames == 0 || later <= 0) return span;
  if (later >= span.frames) return RewriteSpan{};
  return RewriteSpan{span.from + later, span.frames - later, outputFrom};
}

SplicePlan PlanSplice(const StreamPosition& at, double marginFrames, std::int64_t command,
                      std::optional<std::int64_t> begun, std::optional<std::int64_t> from) {
  SplicePlan plan;
  plan.span = Rewritable(at, marginFrames);
  if (from) plan.span = SpanFrom(plan.span, *from);
  if (plan.span.frames == 0) return plan;
  // The command's sound already began at or before the span's first frame, so it is not written
  // again.
  if (begun && *begun <= plan.span.outputFrom) {
    plan.kind = SplicePlan::Kind::InPlace;
    return plan;
  }
  plan.kind = SplicePlan::Kind::Write;
  plan.soundFrom = command;
  return plan;
}

std::int64_t TakenOf(const RewriteSpan& span, const StreamPosition& now, double marginFrames) {
  // ceil counts a partly read frame as taken; the clamp keeps the result within the span.
  const auto start = static_cast<std::int64_t>(std::ceil(RewriteStart(now, marginFrames)));
  return std::clamp<std::int64_t>(start - span.from, 0, span.frames);
}

SpliceLanding LandSplice(const StreamPosition& now, double marginFrames, const SplicePlan& plan,
                         std::optional<std::int64_t> begun) {
  SpliceLanding landing;
  if (plan.kind != SplicePlan::Kind::Write) return landing;
  landing.later = TakenOf(plan.span, now, marginFrames);
  // The output frame the stream holds where the splice now lands.
  const std::int64_t reached = plan.span.outputFrom + landing.later;
  if (landing.later > 0 && begun && *begun <= reached) {
    landing.skip = std::clamp<std::int64_t>(reached - plan.soundFrom, 0, plan.span.frames);
  }
  return landing;
}

}  // namespace vand::player
