// Where the clock rewrites what its stream holds, worked out from timing of
// the test's own making (no server): the frame mapping of cuts and splices,
// and the order in which a deep rewrite reaches the stream.

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/StreamRewrite.h"
#include "engine/StreamTail.h"

using vand::player::LandSplice;
using vand::player::LandTail;
using vand::player::PlanSplice;
using vand::player::PlanTail;
using vand::player::Rewritable;
using vand::player::RewriteMarginFrames;
using vand::player::Spliced;
using vand::player::SpliceLanding;
using vand::player::SplicePlan;
using vand::player::StreamPosition;
using vand::player::TailPlan;
using vand::player::TurnChange;

namespace {

constexpr int kRate = 48000;

// A stream that took 10000 frames and was written output frames up to 50000
// (output frame 49999 is stream frame 9999), all of it remembered.
StreamPosition At(double read, std::int64_t remembered = 9600) {
  StreamPosition at;
  at.read = read;
  at.writeIndex = 10000;
  at.written = 50000;
  at.remembered = remembered;
  at.rate = kRate;
  return at;
}

// A stream holding `held` frames of a tone, none of them read yet, that
// notes what a rewrite does to it.
class NotedStream final : public vand::player::HeldStream {
 public:
  explicit NotedStream(std::int64_t held) : frames_(held) {
    tail_.rate = kRate;
    tail_.Allocate(held);
    std::vector<float> tone(static_cast<std::size_t>(2 * held));
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(0.0576 * (i / 2)));
    tail_.RememberAndLevel(tone.data(), held, 0);
  }

  QStringList said;
  vand::player::RenderSource* source = nullptr;  // a splice's sound
  std::vector<std::int64_t> writes;              // frames of each write
  std::vector<float> written;                    // their samples, in order

  vand::player::StreamTail& Tail() override { return tail_; }
  vand::player::RenderSource* Source() override { return source; }
  bool Position(StreamPosition& at) const override {
    at.read = 0.0;
    at.writeIndex = frames_;
    at.written = frames_;
    at.remembered = tail_.historyValid;
    at.rate = kRate;
    return true;
  }
  std::int64_t Frames() const override { return frames_; }
  bool WriteInstead(std::int64_t frames, std::int64_t replaced, std::int64_t first) override {
    said << (locked_ ? "write" : "write without the lock");
    writes.push_back(frames);
    written.insert(written.end(), tail_.rewrite.begin() + 2 * first, tail_.rewrite.begin() + 2 * (first + frames));
    tail_.RememberInstead(tail_.rewritePre.data() + 2 * first, tail_.rewriteGain.data() + first, frames, replaced);
    frames_ += frames - replaced;
    return true;
  }
  void AppendSilence(std::int64_t) override { said << "silence"; }
  void Rendered(std::int64_t) override {}
  void CutWritten(std::int64_t) override { said << "ask where the cut landed"; }
  void SendWritten() override {
    said << "send";
    locked_ = false;
  }
  void TakeBack() override {
    said << "lock";
    locked_ = true;
  }
  void WriteAgain() override { said << "others write"; }

 private:
  vand::player::StreamTail tail_;
  std::int64_t frames_;
  bool locked_ = true;
};

// A splice's sound: a steady 0.5 from wherever rendering moves to.
class SteadySource final : public vand::player::RenderSource {
 public:
  void Render(float* out, std::int64_t frames) override { std::fill_n(out, 2 * frames, 0.5f); }
  bool SkipTo(std::int64_t) override { return true; }
};

}  // namespace

class TstPlayerStreamRewrite : public QObject {
  Q_OBJECT

 private slots:
  void readPositionMovesOnWhilePlaying();
  void cutBeginsPastTheReadPosition_data();
  void cutBeginsPastTheReadPosition();
  void spliceNeverWritesWhatWasHeard_data();
  void spliceNeverWritesWhatWasHeard();
  void spliceLandsPastWhereTheServerPlayedTo_data();
  void spliceLandsPastWhereTheServerPlayedTo();
  void deepRewriteIsSentInTime_data();
  void deepRewriteIsSentInTime();
  void rewriteIsPlannedFromWhatItAsks_data();
  void rewriteIsPlannedFromWhatItAsks();
  void rewriteLandsPastWhatTheServerTook_data();
  void rewriteLandsPastWhatTheServerTook();
  void spliceCarriesALevelPlacedFurtherOn();
};

// The read position the server told, moved on by the time since when the
// stream plays; as told when it is paused.
void TstPlayerStreamRewrite::readPositionMovesOnWhilePlaying() {
  QCOMPARE(vand::player::ReadFrames(8000 * 8, 8, true, 2000, kRate), 8096.0);
  QCOMPARE(vand::player::ReadFrames(8000 * 8, 8, false, 2000, kRate), 8000.0);
}

void TstPlayerStreamRewrite::cutBeginsPastTheReadPosition_data() {
  QTest::addColumn<double>("read");
  QTest::addColumn<double>("takenMs");
  QTest::addColumn<std::int64_t>("remembered");
  QTest::addColumn<std::int64_t>("from");  // -1: nothing to rewrite
  // 2 ms (96 frames) past the read position, plus the time the server took
  // to take the question, plus the time writing what is held takes (2.4
  // frames for 1000 held).
  QTest::newRow("a quick answer") << 9000.0 << 0.0 << std::int64_t(9600) << std::int64_t(9099);
  QTest::newRow("a question taken in 10 ms") << 9000.0 << 10.0 << std::int64_t(9600) << std::int64_t(9579);
  QTest::newRow("between two frames") << 9001.5 << 0.0 << std::int64_t(9600) << std::int64_t(9100);
  QTest::newRow("a long span takes longer to write") << 0.0 << 0.0 << std::int64_t(10000) << std::int64_t(120);
  QTest::newRow("the margin passes what is queued") << 9000.0 << 20.0 << std::int64_t(9600) << std::int64_t(-1);
  QTest::newRow("all of it read") << 10000.0 << 0.0 << std::int64_t(9600) << std::int64_t(-1);
  QTest::newRow("more queued than remembered") << 9000.0 << 0.0 << std::int64_t(500) << std::int64_t(-1);
}

// A rewrite begins past what the server may have taken, and covers the rest
// of the stream; the output frame written there follows from the last one.
void TstPlayerStreamRewrite::cutBeginsPastTheReadPosition() {
  QFETCH(double, read);
  QFETCH(double, takenMs);
  QFETCH(std::int64_t, remembered);
  QFETCH(std::int64_t, from);
  const auto span = Rewritable(At(read, remembered), RewriteMarginFrames(takenMs, kRate));
  if (from < 0) {
    QCOMPARE(span.frames, std::int64_t(0));
    return;
  }
  QCOMPARE(span.from, from);
  QCOMPARE(span.frames, 10000 - from);
  QCOMPARE(span.outputFrom, 40000 + from);
}

void TstPlayerStreamRewrite::spliceNeverWritesWhatWasHeard_data() {
  QTest::addColumn<double>("read");
  QTest::addColumn<double>("takenMs");
  QTest::addColumn<std::int64_t>("command");
  QTest::addColumn<std::int64_t>("began");  // -1: not rendered yet
  QTest::addColumn<int>("kind");
  QTest::addColumn<std::int64_t>("soundFrom");
  // The rewrite begins at stream frame 9099: output frame 49099.
  const int write = int(SplicePlan::Kind::Write), inPlace = int(SplicePlan::Kind::InPlace),
            none = int(SplicePlan::Kind::None);
  QTest::newRow("command after what was rendered")
      << 9000.0 << 0.0 << std::int64_t(50480) << std::int64_t(-1) << write << std::int64_t(50480);
  QTest::newRow("command rendered, past where the rewrite begins")
      << 9000.0 << 0.0 << std::int64_t(49500) << std::int64_t(49500) << write << std::int64_t(49500);
  QTest::newRow("command rendered where the rewrite begins")
      << 9000.0 << 0.0 << std::int64_t(49099) << std::int64_t(49099) << inPlace << std::int64_t(0);
  QTest::newRow("command between the read position and the rewrite")
      << 9000.0 << 0.0 << std::int64_t(49050) << std::int64_t(49050) << inPlace << std::int64_t(0);
  QTest::newRow("late engine: command before the read position")
      << 9000.0 << 0.0 << std::int64_t(48000) << std::int64_t(48000) << inPlace << std::int64_t(0);
  QTest::newRow("late renderer: began past where the rewrite begins")
      << 9000.0 << 0.0 << std::int64_t(48000) << std::int64_t(49500) << write << std::int64_t(48000);
  QTest::newRow("late renderer: began before the rewrite")
      << 9000.0 << 0.0 << std::int64_t(48000) << std::int64_t(49000) << inPlace << std::int64_t(0);
  QTest::newRow("a slow answer: the rewrite begins later")
      << 9000.0 << 10.0 << std::int64_t(49500) << std::int64_t(49500) << inPlace << std::int64_t(0);
  QTest::newRow("the margin passes what is queued")
      << 9000.0 << 20.0 << std::int64_t(50480) << std::int64_t(-1) << none << std::int64_t(0);
}

// A splice writes the command's sound from its start where the rewrite
// begins, unless the stream holds that sound there already: then what the
// server took of it (and may have played) is left as it is, never written
// again from its start.
void TstPlayerStreamRewrite::spliceNeverWritesWhatWasHeard() {
  QFETCH(double, read);
  QFETCH(double, takenMs);
  QFETCH(std::int64_t, command);
  QFETCH(std::int64_t, began);
  QFETCH(int, kind);
  QFETCH(std::int64_t, soundFrom);
  const std::optional<std::int64_t> begun = began < 0 ? std::nullopt : std::optional<std::int64_t>(began);
  const SplicePlan plan = PlanSplice(At(read), RewriteMarginFrames(takenMs, kRate), command, begun);
  QCOMPARE(int(plan.kind), kind);
  if (plan.kind != SplicePlan::Kind::Write) return;
  QCOMPARE(plan.soundFrom, soundFrom);
  QCOMPARE(plan.span.from, std::int64_t(9099));
  QCOMPARE(plan.span.frames, std::int64_t(901));
}

void TstPlayerStreamRewrite::spliceLandsPastWhereTheServerPlayedTo_data() {
  QTest::addColumn<std::int64_t>("command");
  QTest::addColumn<std::int64_t>("began");  // -1: not rendered yet
  QTest::addColumn<double>("readNow");      // where the server read to once the sound was made
  QTest::addColumn<std::int64_t>("later");
  QTest::addColumn<std::int64_t>("skip");
  // Planned at read position 9000: the rewrite begins at stream frame 9099
  // (output frame 49099) and runs 901 frames to the end.
  QTest::newRow("made at once: as planned")
      << std::int64_t(50480) << std::int64_t(-1) << 9000.0 << std::int64_t(0) << std::int64_t(0);
  QTest::newRow("the server read on: it lands as far on")
      << std::int64_t(50480) << std::int64_t(-1) << 9200.0 << std::int64_t(199) << std::int64_t(0);
  QTest::newRow("the stream's copy begins past the landing")
      << std::int64_t(49500) << std::int64_t(49500) << 9200.0 << std::int64_t(199) << std::int64_t(0);
  QTest::newRow("the stream's copy begins before the landing: it goes on from there")
      << std::int64_t(49500) << std::int64_t(49500) << 9500.0 << std::int64_t(499) << std::int64_t(98);
  QTest::newRow("all of it read: it follows what is held")
      << std::int64_t(50480) << std::int64_t(-1) << 9990.0 << std::int64_t(901) << std::int64_t(0);
  QTest::newRow("all of it read, the copy in it: it goes on past the copy")
      << std::int64_t(49200) << std::int64_t(49200) << 9990.0 << std::int64_t(901) << std::int64_t(800);
  QTest::newRow("the copy is all the stream holds past the landing")
      << std::int64_t(49099) << std::int64_t(49100) << 9990.0 << std::int64_t(901) << std::int64_t(901);
}

// A splice lands no nearer to where the server read than the margin, taken
// once its sound is made: the command's sound is heard from its start, and
// what the stream's own copy of it played is not played again.
void TstPlayerStreamRewrite::spliceLandsPastWhereTheServerPlayedTo() {
  QFETCH(std::int64_t, command);
  QFETCH(std::int64_t, began);
  QFETCH(double, readNow);
  QFETCH(std::int64_t, later);
  QFETCH(std::int64_t, skip);
  const std::optional<std::int64_t> begun = began < 0 ? std::nullopt : std::optional<std::int64_t>(began);
  const double margin = RewriteMarginFrames(0.0, kRate);
  const SplicePlan plan = PlanSplice(At(9000.0), margin, command, begun);
  QCOMPARE(int(plan.kind), int(SplicePlan::Kind::Write));
  QCOMPARE(plan.span.from, std::int64_t(9099));
  const SpliceLanding landing = LandSplice(At(readNow), margin, plan, begun);
  QCOMPARE(landing.later, later);
  QCOMPARE(landing.skip, skip);
}

void TstPlayerStreamRewrite::deepRewriteIsSentInTime_data() {
  QTest::addColumn<bool>("cut");
  QTest::addColumn<std::int64_t>("held");
  QTest::addColumn<QStringList>("said");
  QTest::addColumn<std::int64_t>("first");  // frames of the first write
  const QStringList split{"write", "send", "lock", "write", "others write"};
  QStringList cutSplit = split;
  cutSplit.insert(1, "ask where the cut landed");
  QTest::newRow("a cut, a second held") << true << std::int64_t{48000} << cutSplit << std::int64_t{9600};
  QTest::newRow("a change of level, a second held") << false << std::int64_t{48000} << split << std::int64_t{1920};
  QTest::newRow("a cut, 30 ms held") << true << std::int64_t{1440} << QStringList{"write", "ask where the cut landed"}
                                     << std::int64_t{0};
  QTest::newRow("a cut, 150 ms held") << true << std::int64_t{7200} << QStringList{"write", "ask where the cut landed"}
                                      << std::int64_t{0};
  QTest::newRow("a change of level, 30 ms held")
      << false << std::int64_t{1440} << QStringList{"write"} << std::int64_t{0};
}

// A deep rewrite takes milliseconds to make, and the stream plays on
// meanwhile: its first moments go to the server (with the question of where
// the cut landed) before the rest is made, and the rest follows under the
// lock, before anything else is written to the stream. A cut's first moments
// are 200 ms (40 ms for other rewrites): a thread held up while the rest is
// made must not let the old sound follow them, and past the cut's fade they
// are only silence, quick to make.
void TstPlayerStreamRewrite::deepRewriteIsSentInTime() {
  QFETCH(bool, cut);
  QFETCH(std::int64_t, held);
  QFETCH(QStringList, said);
  QFETCH(std::int64_t, first);
  NotedStream stream(held);
  TurnChange change;
  change.cut = cut;
  if (!cut) change.course = vand::player::GainCourse{1.0, 0.5, 480.0};
  const auto done = vand::player::RewriteTail(stream, change, 0.0);
  QCOMPARE(stream.said, said);
  QCOMPARE(done.cut, cut);
  QVERIFY(done.framesReplaced > held - 200);
  std::int64_t total = 0;
  for (std::int64_t w : stream.writes) total += w;
  QCOMPARE(total, done.framesReplaced);
  if (stream.writes.size() > 1) QCOMPARE(stream.writes.front(), first);
  if (!cut) return;
  // The tone fades over 2 ms (96 frames), then silence to the end.
  const auto& out = stream.written;
  QCOMPARE(out.size(), static_cast<std::size_t>(2 * total));
  const auto loud = std::find_if(out.begin(), out.end(), [](float v) { return std::abs(v) > 0.01f; });
  QVERIFY(loud != out.end() && loud - out.begin() < 2 * 96);
  QVERIFY(std::all_of(out.begin() + 2 * 96, out.end(), [](float v) { return v == 0.0f; }));
}

namespace {

// What a turn asks, in a table's words: `kind` one of "halt", "level",
// "start", "start and level"; `notBefore` the end of a fade to silence the
// halt spares (negative: none); `command` the start's output frame.
TurnChange Asked(const QString& kind, double notBefore, std::int64_t command) {
  TurnChange change;
  change.cut = kind == "halt";
  change.notBefore = notBefore;
  if (kind.startsWith("start")) change.soundFrom = command;
  if (kind == "level" || kind == "start and level") change.course = vand::player::GainCourse{1.0, 0.5, 480.0};
  return change;
}

std::optional<std::int64_t> Began(std::int64_t began) {
  return began < 0 ? std::nullopt : std::optional<std::int64_t>(began);
}

}  // namespace

void TstPlayerStreamRewrite::rewriteIsPlannedFromWhatItAsks_data() {
  QTest::addColumn<double>("read");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<double>("notBefore");
  QTest::addColumn<std::int64_t>("command");
  QTest::addColumn<std::int64_t>("began");  // -1: not rendered yet
  QTest::addColumn<bool>("makesSound");
  QTest::addColumn<std::int64_t>("replaced");  // -1: nothing past the margin
  QTest::addColumn<int>("spliced");
  QTest::addColumn<bool>("writesNothing");
  QTest::addColumn<std::int64_t>("head");
  const int written = int(Spliced::Written), inPlace = int(Spliced::InPlace), no = int(Spliced::Not);
  // At read position 9000 the rewrite begins at stream frame 9099 (output
  // frame 49099) and runs 901 frames to the end; at 0, at 120, 9880 frames.
  QTest::newRow("a halt: all past the margin fades out")
      << 9000.0 << "halt" << -1.0 << std::int64_t(0) << std::int64_t(-1) << true << std::int64_t(901) << no << false
      << std::int64_t(901);
  QTest::newRow("a halt after a fade to silence ending in the span: only past its end")
      << 9000.0 << "halt" << 9500.0 << std::int64_t(0) << std::int64_t(-1) << true << std::int64_t(500) << no << false
      << std::int64_t(500);
  QTest::newRow("a halt after a fade to silence ending past all held: the fade is heard whole")
      << 9000.0 << "halt" << 10500.0 << std::int64_t(0) << std::int64_t(-1) << true << std::int64_t(901) << no << true
      << std::int64_t(901);
  QTest::newRow("a change of level: all past the margin again at the new level")
      << 9000.0 << "level" << -1.0 << std::int64_t(0) << std::int64_t(-1) << true << std::int64_t(901) << no << false
      << std::int64_t(901);
  QTest::newRow("a start not rendered yet: its sound over all past the margin")
      << 9000.0 << "start" << -1.0 << std::int64_t(50480) << std::int64_t(-1) << true << std::int64_t(901) << written
      << false << std::int64_t(901);
  QTest::newRow("a start the stream holds already: it plays on as it is")
      << 9000.0 << "start" << -1.0 << std::int64_t(49050) << std::int64_t(49050) << true << std::int64_t(901) << inPlace
      << true << std::int64_t(901);
  QTest::newRow("a start the stream holds already, and a new level: only the level")
      << 9000.0 << "start and level" << -1.0 << std::int64_t(49050) << std::int64_t(49050) << true << std::int64_t(901)
      << inPlace << false << std::int64_t(901);
  QTest::newRow("a start with no sound to render: nothing is written")
      << 9000.0 << "start" << -1.0 << std::int64_t(50480) << std::int64_t(-1) << false << std::int64_t(901) << no
      << true << std::int64_t(901);
  QTest::newRow("nothing held past the margin: nothing to plan")
      << 9990.0 << "halt" << -1.0 << std::int64_t(0) << std::int64_t(-1) << true << std::int64_t(-1) << no << false
      << std::int64_t(0);
  QTest::newRow("a halt over a deep span: its first 200 ms first")
      << 0.0 << "halt" << -1.0 << std::int64_t(0) << std::int64_t(-1) << true << std::int64_t(9880) << no << false
      << std::int64_t(9600);
  QTest::newRow("a change of level over a deep span: its first 40 ms first")
      << 0.0 << "level" << -1.0 << std::int64_t(0) << std::int64_t(-1) << true << std::int64_t(9880) << no << false
      << std::int64_t(1920);
}

// A turn's rewrite is planned from what it asks and where the stream stands,
// before any of it is made: what it writes over, whether a start's sound is
// written or plays on from the stream's own copy, and what goes first.
void TstPlayerStreamRewrite::rewriteIsPlannedFromWhatItAsks() {
  QFETCH(double, read);
  QFETCH(QString, kind);
  QFETCH(double, notBefore);
  QFETCH(std::int64_t, command);
  QFETCH(std::int64_t, began);
  QFETCH(bool, makesSound);
  QFETCH(std::int64_t, replaced);
  QFETCH(int, spliced);
  QFETCH(bool, writesNothing);
  QFETCH(std::int64_t, head);
  const StreamPosition at = At(read, 10000);
  const TailPlan plan =
      PlanTail(at, 10000, RewriteMarginFrames(0.0, kRate), Asked(kind, notBefore, command), Began(began), makesSound);
  if (replaced < 0) {
    QCOMPARE(plan.span.frames, std::int64_t(0));
    return;
  }
  QCOMPARE(plan.replaced, replaced);
  QCOMPARE(int(plan.spliced), spliced);
  QCOMPARE(plan.writesNothing, writesNothing);
  if (writesNothing) return;
  QCOMPARE(plan.head, head);
  QCOMPARE(plan.cut, kind == "halt");
  if (plan.Fresh()) QCOMPARE(plan.soundFrom, command);
}

void TstPlayerStreamRewrite::rewriteLandsPastWhatTheServerTook_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<double>("notBefore");
  QTest::addColumn<std::int64_t>("command");
  QTest::addColumn<std::int64_t>("began");
  QTest::addColumn<double>("readNow");
  QTest::addColumn<std::int64_t>("replaced");  // -1: nothing left to rewrite
  QTest::addColumn<std::int64_t>("count");
  QTest::addColumn<int>("spliced");
  // Planned at read position 9000: from stream frame 9099, 901 frames. At
  // 9200 the server may have taken up to 9298.
  const int written = int(Spliced::Written), inPlace = int(Spliced::InPlace), no = int(Spliced::Not);
  QTest::newRow("a halt, the server read no further: as planned")
      << "halt" << -1.0 << std::int64_t(0) << std::int64_t(-1) << 9000.0 << std::int64_t(901) << std::int64_t(901)
      << no;
  QTest::newRow("a halt, the server read on before it was written: it begins past that")
      << "halt" << -1.0 << std::int64_t(0) << std::int64_t(-1) << 9200.0 << std::int64_t(702) << std::int64_t(702)
      << no;
  QTest::newRow("a halt after a fade to silence, the server read past the fade's end: past what it took")
      << "halt" << 9200.0 << std::int64_t(0) << std::int64_t(-1) << 9200.0 << std::int64_t(702) << std::int64_t(702)
      << no;
  QTest::newRow("a halt after a fade to silence, the server read on within the fade: the fade whole")
      << "halt" << 9500.0 << std::int64_t(0) << std::int64_t(-1) << 9200.0 << std::int64_t(500) << std::int64_t(500)
      << no;
  QTest::newRow("a change of level, the server read past all held: nothing left to rewrite")
      << "level" << -1.0 << std::int64_t(0) << std::int64_t(-1) << 9990.0 << std::int64_t(-1) << std::int64_t(0) << no;
  QTest::newRow("a start, the server read on: its sound lands as far on, whole")
      << "start" << -1.0 << std::int64_t(50480) << std::int64_t(-1) << 9200.0 << std::int64_t(702) << std::int64_t(901)
      << written;
  QTest::newRow("a start whose copy in the stream is all that is left: the copy plays on")
      << "start" << -1.0 << std::int64_t(49099) << std::int64_t(49100) << 9990.0 << std::int64_t(901)
      << std::int64_t(901) << inPlace;
}

// Just before it is written, a rewrite is placed again from where the stream
// stands then: what the server may have taken meanwhile (the engine thread
// was held up, or the server's answer came late) is never written over,
// and a fade to silence that a halt spares stays whole.
void TstPlayerStreamRewrite::rewriteLandsPastWhatTheServerTook() {
  QFETCH(QString, kind);
  QFETCH(double, notBefore);
  QFETCH(std::int64_t, command);
  QFETCH(std::int64_t, began);
  QFETCH(double, readNow);
  QFETCH(std::int64_t, replaced);
  QFETCH(std::int64_t, count);
  QFETCH(int, spliced);
  const TurnChange change = Asked(kind, notBefore, command);
  const double margin = RewriteMarginFrames(0.0, kRate);
  const TailPlan plan = PlanTail(At(9000.0), 10000, margin, change, Began(began), true);
  QCOMPARE(plan.replaced, plan.span.frames - (notBefore > 9099.0 ? std::int64_t(notBefore) - 9099 : 0));
  const TailPlan landed = LandTail(plan, At(readNow), 10000, margin, change, Began(began));
  if (replaced < 0) {
    QCOMPARE(landed.span.frames, std::int64_t(0));
    return;
  }
  QCOMPARE(landed.replaced, replaced);
  QCOMPARE(landed.count, count);
  QCOMPARE(int(landed.spliced), spliced);
  QCOMPARE(landed.writesNothing, landed.spliced == Spliced::InPlace);
}

// Guards a splice that follows a change of level the clock could only
// place from the next frame written (the server did not say where it read):
// all it writes is heard after the level was asked for, and is at that
// level, not at the one before (a jump's landing was heard at full level
// after a volume change).
void TstPlayerStreamRewrite::spliceCarriesALevelPlacedFurtherOn() {
  constexpr std::int64_t kHeld = 9600;
  constexpr float kLevel = 0.25f;
  NotedStream stream(kHeld);
  SteadySource sound;
  stream.source = &sound;
  vand::player::RegainFromNext(stream, vand::player::GainCourse{kLevel, kLevel, 0.0});
  TurnChange change;
  change.soundFrom = kHeld;
  const auto done = vand::player::RewriteTail(stream, change, 0.0);
  QVERIFY(done.spliced == vand::player::Spliced::Written);
  // Past the blend from the level the old sound was written at (5 ms).
  const auto& out = stream.written;
  QVERIFY(out.size() > 2 * 480);
  for (std::size_t i = 2 * 240; i < out.size(); ++i) {
    QVERIFY2(std::abs(out[i]) <= kLevel * 0.5f + 1e-4f,
             qPrintable(QString("frame %1 of the splice is written at %2").arg(i / 2).arg(out[i])));
  }
}

QTEST_MAIN(TstPlayerStreamRewrite)
#include "tst_player_streamrewrite.moc"
