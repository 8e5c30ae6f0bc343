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

namespace {

// A cut after a fade to silence spares the fade: only what lies past its end
// is written over.
void Spare(TailPlan& plan, std::int64_t streamFrames, const TurnChange& change) {
  if (!plan.cut || change.notBefore < 0.0) return;
  const auto spared = static_cast<std::int64_t>(std::ceil(change.notBefore)) - (streamFrames - plan.replaced);
  if (spared >= plan.replaced) {
    plan.writesNothing = true;
  } else if (spared > 0) {
    plan.replaced = plan.count = plan.replaced - spared;
  }
}

// What is written first: a cut's first moments are quick to make (past its
// fade, silence), and a thread held up while the rest is made must not let
// the old sound follow them.
void Head(TailPlan& plan, int rate) {
  const double ms = plan.cut ? kCutHeadMs : kRewriteHeadMs;
  plan.head = std::min<std::int64_t>(plan.count, std::llround(ms * rate / 1000.0));
}

}  // namespace

TailPlan PlanTail(const StreamPosition& at, std::int64_t streamFrames, double marginFrames, const TurnChange& change,
                  std::optional<std::int64_t> begun, bool makesSound) {
  TailPlan plan;
  // A sound that goes in where the sound heard comes to leaves what lies before it.
  const std::optional<std::int64_t> from =
      change.soundFrom && change.spliceFrom && !change.cut ? change.spliceFrom : std::nullopt;
  plan.span = Rewritable(at, marginFrames);
  if (from) plan.span = SpanFrom(plan.span, *from);
  if (plan.span.frames == 0) return plan;
  plan.replaced = plan.count = plan.span.frames;
  plan.cut = change.cut;
  if (change.soundFrom && !change.cut && makesSound) {
    const SplicePlan splice = PlanSplice(at, marginFrames, *change.soundFrom, begun, from);
    if (splice.kind == SplicePlan::Kind::InPlace) {
      plan.spliced = Spliced::InPlace;
    } else if (splice.kind == SplicePlan::Kind::Write) {
      plan.spliced = Spliced::Written;
      plan.soundFrom = splice.soundFrom;
    }
  }
  Spare(plan, streamFrames, change);
  plan.writesNothing = plan.writesNothing || (!plan.cut && !plan.Fresh() && !change.course);
  Head(plan, at.rate);
  return plan;
}

TailPlan LandTail(const TailPlan& planned, const StreamPosition& now, std::int64_t streamFrames, double marginFrames,
                  const TurnChange& change, std::optional<std::int64_t> begun) {
  TailPlan plan = planned;
  if (plan.span.frames == 0 || plan.writesNothing) return plan;
  if (plan.Fresh()) {
    SplicePlan splice;
    splice.kind = SplicePlan::Kind::Write;
    splice.span = plan.span;
    splice.soundFrom = plan.soundFrom;
    const SpliceLanding landing = LandSplice(now, marginFrames, splice, begun);
    plan.replaced = plan.span.frames - landing.later;
    plan.count = plan.span.frames - landing.skip;
    plan.skip = landing.skip;
    if (plan.count == 0) {
      // The stream's own copy of the command's sound plays on as it is.
      plan.spliced = Spliced::InPlace;
      plan.replaced = plan.count = plan.span.frames;
      plan.skip = 0;
      plan.writesNothing = !change.course;
    }
  } else {
    // Written only past where the server may have read by now.
    plan.replaced = plan.count = plan.span.frames - TakenOf(plan.span, now, marginFrames);
    if (plan.replaced == 0) {
      plan.span = RewriteSpan{};
      return plan;
    }
    Spare(plan, streamFrames, change);
  }
  Head(plan, now.rate);
  return plan;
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
  RenderSource* source = stream.Source();
  const bool start = change.soundFrom && !change.cut && source;
  if (!stream.Position(at)) {
    if (change.course) RegainFromNext(stream, *change.course);
    return done;
  }
  const std::optional<std::int64_t> begun = start ? source->SoundBegan(*change.soundFrom) : std::nullopt;
  TailPlan plan = PlanTail(at, stream.Frames(), marginFrames, change, begun, source != nullptr);
  if (plan.span.frames == 0) {
    if (change.course) RegainFromNext(stream, *change.course);
    return done;
  }
  const bool rendered = plan.Fresh() && source->SkipTo(plan.soundFrom);
  if (plan.Fresh() && !rendered) {
    plan.spliced = Spliced::Not;
    plan.writesNothing = !plan.cut && !change.course;
  }
  // Making the sound takes a while when this thread is held up, and the
  // stream plays on meanwhile: the rewrite lands past the read position as
  // it stands just before it is written (a new sound is heard from its
  // start).
  if (rendered) source->Render(st.fresh.data(), plan.span.frames);
  if (StreamPosition now; stream.Position(now)) {
    plan = LandTail(plan, now, stream.Frames(), marginFrames, change, begun);
  }
  if (plan.span.frames == 0) {
    if (change.course) RegainFromNext(stream, *change.course);
    return done;
  }
  // The stream's own copy of the command's sound plays on as it is.
  if (rendered && !plan.Fresh()) source->SkipTo(at.written);
  done.spliced = plan.spliced;
  if (plan.writesNothing) {
    if (plan.cut) {
      done.cut = true;
      done.cutFrame = at.written;
    }
    return done;
  }
  const std::int64_t replaced = plan.replaced;
  const std::int64_t count = plan.count;
  const std::int64_t skip = plan.skip;
  const bool fresh = plan.Fresh();
  const bool cut = plan.cut;
  const std::int64_t renderedTo = plan.soundFrom + plan.span.frames;  // the output frames rendered, with the new sound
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
  const std::int64_t head = plan.head;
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
  // A cut's fade is heard: what lies past it is not.
  if (cut || fresh) done.withdrawnFrom = at.written - replaced + (cut ? silentFrom : 0);
  if (cut) {
    done.cut = true;
    done.cutFrame = at.written - replaced;
  }
  return done;
}

}  // namespace vand::player
