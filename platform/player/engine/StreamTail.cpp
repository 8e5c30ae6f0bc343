#include "engine/StreamTail.h"

#include <algorithm>
#include <cmath>

namespace vand::player {
namespace {

// A rewrite's first moments go to the server on their own; the rest follows
// while they are on their way. A cut's are longer: they are quick to make
// (past its fade, silence), and a thread held up while the rest is made must
// not let the old sound follow them.
constexpr double kRewriteHeadMs = 40.0;
constexpr double kCutHeadMs = 200.0;

}  // namespace

void StreamTail::Allocate(std::int64_t frames) {
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, frames));
  history.assign(n * 2, 0.0f);
  historyGain.assign(n, 1.0f);
  rewrite.assign(n * 2, 0.0f);
  rewritePre.assign(n * 2, 0.0f);
  rewriteGain.assign(n, 1.0f);
  fresh.assign(n * 2, 0.0f);
  historyEnd = 0;
  historyValid = 0;
}

float StreamTail::GainAt(std::int64_t frame) const {
  const double x = static_cast<double>(frame) - courseOrigin;
  const double gain = course.At(x);
  const double blend = kLevelBlendMs * rate / 1000.0;
  if (x >= blend) return static_cast<float>(gain);
  return static_cast<float>(blendFrom + (gain - blendFrom) * std::max(0.0, x) / blend);
}

void StreamTail::RememberAndLevel(float* out, std::int64_t n, std::int64_t first) {
  const auto size = static_cast<std::int64_t>(history.size() / 2);
  for (std::int64_t i = 0; i < n; ++i) {
    const float gain = GainAt(first + i);
    if (size > 0 && i >= n - size) {
      const std::int64_t at = (historyEnd + i) % size;
      history[static_cast<std::size_t>(2 * at)] = out[2 * i];
      history[static_cast<std::size_t>(2 * at + 1)] = out[2 * i + 1];
      historyGain[static_cast<std::size_t>(at)] = gain;
    }
    out[2 * i] *= gain;
    out[2 * i + 1] *= gain;
  }
  if (size == 0) return;
  historyEnd = (historyEnd + n) % size;
  historyValid = std::min(size, historyValid + n);
}

void StreamTail::RememberInstead(const float* pre, const float* gains, std::int64_t n, std::int64_t replaced) {
  const auto size = static_cast<std::int64_t>(history.size() / 2);
  if (size == 0) return;
  const std::int64_t valid = historyValid;
  historyEnd = ((historyEnd - replaced) % size + size) % size;
  for (std::int64_t i = std::max<std::int64_t>(0, n - size); i < n; ++i) {
    const std::int64_t at = (historyEnd + i) % size;
    history[static_cast<std::size_t>(2 * at)] = pre[2 * i];
    history[static_cast<std::size_t>(2 * at + 1)] = pre[2 * i + 1];
    historyGain[static_cast<std::size_t>(at)] = gains[i];
  }
  historyEnd = (historyEnd + n) % size;
  historyValid = std::min(size, std::max<std::int64_t>(0, valid - replaced) + n);
}

const float* StreamTail::Remembered(std::int64_t back) const {
  const auto size = static_cast<std::int64_t>(history.size() / 2);
  const std::int64_t at = ((historyEnd - back) % size + size) % size;
  return &history[static_cast<std::size_t>(2 * at)];
}

float StreamTail::RememberedGain(std::int64_t back) const {
  const auto size = static_cast<std::int64_t>(historyGain.size());
  if (size == 0 || historyValid < back) return static_cast<float>(blendFrom);
  const std::int64_t at = ((historyEnd - back) % size + size) % size;
  return historyGain[static_cast<std::size_t>(at)];
}

std::int64_t StreamTail::FadeFrames(double ms) const {
  return std::max<std::int64_t>(1, std::llround(ms * rate / 1000.0));
}

float StreamTail::FadeGain(std::int64_t i, double ms) const {
  const std::int64_t fade = FadeFrames(ms);
  if (i >= fade) return 0.0f;
  const double x = static_cast<double>(i) / static_cast<double>(fade);
  return static_cast<float>(0.5 + 0.5 * std::cos(x * 3.14159265358979323846));
}

TurnChange GatherTurn(BlockSink& sink, bool& wasHalted, bool corked, const std::function<bool()>& cueGoesOn) {
  TurnChange change;
  change.course = sink.TakeGainCourse();
  const std::optional<std::int64_t> command = sink.TakeCommandFrame();
  const std::optional<std::int64_t> spliceFrom = sink.TakeSpliceFrame();
  const bool halted = sink.Halted();
  const bool haltWaits = halted && !wasHalted && !corked && !sink.HaltIsStop() && cueGoesOn();
  change.cut = halted && !wasHalted && !corked && !haltWaits;
  // A start that a halt in the same turn ends is never heard.
  if (command && !corked && !halted) {
    change.soundFrom = command;
    change.spliceFrom = spliceFrom;
  }
  wasHalted = halted && !haltWaits;
  return change;
}

double FadeToSilenceEnd(const StreamTail& tail, const TurnChange& change) {
  if (change.course && change.course->End() >= 1e-6) return -1.0;
  if (tail.course.End() >= 1e-6) return -1.0;
  return tail.courseOrigin + tail.course.Length() + kFadeTailMs * tail.rate / 1000.0;
}

void RegainFromNext(HeldStream& stream, const GainCourse& course) {
  StreamTail& st = stream.Tail();
  st.blendFrom = st.historyValid > 0 ? st.RememberedGain(1) : st.GainAt(stream.Frames());
  st.course = course;
  st.courseOrigin = static_cast<double>(stream.Frames());
}

TailRewrite RewriteTail(HeldStream& stream, const TurnChange& change, double marginFrames) {
  const bool later = change.soundFrom && change.spliceFrom && !change.cut;
  if (later && change.course) {
    // The new level from the margin on, the new sound from where it goes in.
    TurnChange level = change;
    level.soundFrom.reset();
    level.spliceFrom.reset();
    const TailRewrite regained = RewriteTail(stream, level, marginFrames);
    TurnChange sound = change;
    sound.course.reset();
    TailRewrite done = RewriteTail(stream, sound, marginFrames);
    done.regained = regained.regained;
    return done;
  }
  StreamTail& st = stream.Tail();
  TailRewrite done;
  StreamPosition at;
  RewriteSpan span = stream.Position(at) ? Rewritable(at, marginFrames) : RewriteSpan{};
  if (later) span = SpanFrom(span, *change.spliceFrom);
  if (span.frames == 0) {
    if (change.course) RegainFromNext(stream, *change.course);
    return done;
  }
  // What the stream holds past the margin, `replaced` frames, is written
  // over by `count` frames: the new sound from its frame `skip` on, or the
  // old sound's last `replaced` frames again.
  std::int64_t replaced = span.frames;
  std::int64_t count = span.frames;
  std::int64_t skip = 0;
  bool fresh = false;
  std::int64_t renderedTo = 0;  // the output frames rendered, with the new sound
  RenderSource* source = stream.Source();
  if (change.soundFrom && !change.cut && source) {
    const std::optional<std::int64_t> begun = source->SoundBegan(*change.soundFrom);
    const SplicePlan plan =
        PlanSplice(at, marginFrames, *change.soundFrom, begun, later ? change.spliceFrom : std::nullopt);
    if (plan.kind == SplicePlan::Kind::InPlace) {
      done.spliced = Spliced::InPlace;
    } else if (plan.kind == SplicePlan::Kind::Write && source->SkipTo(plan.soundFrom)) {
      source->Render(st.fresh.data(), span.frames);
      // Making the sound takes a while when this thread is held up, and the
      // stream plays on meanwhile: the new sound lands past the read position
      // as it stands now, so that it is heard from its start.
      StreamPosition now;
      const SpliceLanding landing = stream.Position(now) ? LandSplice(now, marginFrames, plan, begun) : SpliceLanding{};
      replaced = span.frames - landing.later;
      count = span.frames - landing.skip;
      skip = landing.skip;
      if (count == 0) {
        // The stream's own copy of the command's sound plays on as it is.
        source->SkipTo(at.written);
        done.spliced = Spliced::InPlace;
        replaced = count = span.frames;
      } else {
        fresh = true;
        done.spliced = Spliced::Written;
        renderedTo = plan.soundFrom + span.frames;
      }
    }
  }
  const bool cut = change.cut;
  if (cut && change.notBefore >= 0.0) {
    // The fade to silence is heard whole: only what lies past its end goes.
    const auto spared = static_cast<std::int64_t>(std::ceil(change.notBefore)) - stream.TailFrom(replaced);
    if (spared >= replaced) {
      done.cut = true;
      done.cutFrame = at.written;
      return done;
    }
    if (spared > 0) replaced = count = replaced - spared;
  }
  if (!cut && !fresh && !change.course) return done;  // the sound and its level stay as they are

  const std::int64_t first = stream.TailFrom(replaced);
  if (change.course) {
    st.blendFrom = st.RememberedGain(replaced);
    st.course = *change.course;
    st.courseOrigin = static_cast<double>(first);
  } else if (static_cast<double>(first) < st.courseOrigin) {
    // The level's course was placed further on (from the next frame written,
    // the read position unknown then): what is written here is heard after
    // it was asked for, and carries it.
    st.blendFrom = st.RememberedGain(replaced);
    st.courseOrigin = static_cast<double>(first);
  }
  const float* made = fresh ? st.fresh.data() + 2 * skip : nullptr;
  const double oldFadeMs = cut ? kHaltFadeMs : kCutFadeMs;
  // Past a cut's fade lies silence, at whatever level: only the level is kept.
  const std::int64_t silentFrom = cut ? std::min(count, st.FadeFrames(oldFadeMs)) : count;
  // The old sound's frame `i` lies `back - i` frames before the end of what
  // is remembered: `replaced` before the first write, `head` after it (the
  // ring still holds the frames past its new end).
  const auto compose = [&](std::int64_t from, std::int64_t to, std::int64_t back) {
    if (const std::int64_t quiet = std::max(from, silentFrom); quiet < to) {
      std::fill(st.rewritePre.begin() + 2 * quiet, st.rewritePre.begin() + 2 * to, 0.0f);
      std::fill(st.rewrite.begin() + 2 * quiet, st.rewrite.begin() + 2 * to, 0.0f);
      for (std::int64_t i = quiet; i < to; ++i) st.rewriteGain[static_cast<std::size_t>(i)] = st.GainAt(first + i);
    }
    to = std::min(to, silentFrom);
    for (std::int64_t i = from; i < to; ++i) {
      // The old sound fades out under a cut or the new sound, unless the new
      // sound goes on from the stream's own copy of it.
      float oldGain = 1.0f;
      if (cut || fresh) oldGain = skip == 0 ? st.FadeGain(i, oldFadeMs) : 0.0f;
      // What was not remembered (written before the stream last started, or
      // its silence ahead of the sound) is silence.
      const bool remembered = back - i <= st.historyValid;
      const float* old = i < replaced && oldGain > 0.0f && remembered ? st.Remembered(back - i) : nullptr;
      const float gain = st.GainAt(first + i);
      for (int c = 0; c < 2; ++c) {
        const auto k = static_cast<std::size_t>(2 * i + c);
        const float pre = (old ? old[c] * oldGain : 0.0f) + (made ? made[k] : 0.0f);
        st.rewritePre[k] = pre;
        st.rewrite[k] = pre * gain;
      }
      st.rewriteGain[static_cast<std::size_t>(i)] = gain;
    }
  };
  // The first moments go out at once: composing a deep stream's span takes
  // longer than the margin allows, and the stream plays on meanwhile. The
  // rest is made while they are on their way, and follows them well before
  // the stream is read that far.
  const double headMs = cut ? kCutHeadMs : kRewriteHeadMs;
  const std::int64_t head = std::min<std::int64_t>(count, std::llround(headMs * st.rate / 1000.0));
  compose(0, head, replaced);
  const bool ok = stream.WriteInstead(head, replaced, 0);
  // Whether the cut came in time is told by where the server read when the
  // first moments reached it.
  if (ok && cut) stream.CutWritten(first);
  if (ok && head < count) {
    stream.SendWritten();
    compose(head, count, head);
    stream.TakeBack();
    if (!stream.WriteInstead(count - head, 0, head)) stream.AppendSilence(count - head);
  } else if (!ok && fresh) {
    // The renderer went on to the new sound: the stream holds that many frames, silent.
    stream.AppendSilence(count);
  }
  if (fresh) {
    stream.SoundWritten(made, count);
    stream.Rendered(renderedTo);
  }
  if (ok && head < count) stream.WriteAgain();
  if (!ok) {
    done.spliced = fresh ? Spliced::Not : done.spliced;
    return done;
  }
  done.framesReplaced = replaced;
  done.regained = change.course.has_value();
  if (cut || fresh) done.withdrawnFrom = at.written - span.frames + (span.frames - replaced);
  if (cut) {
    done.cut = true;
    done.cutFrame = at.written - replaced;
  }
  return done;
}

}  // namespace vand::player
