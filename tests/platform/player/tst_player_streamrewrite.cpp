// Where the clock rewrites what its stream holds, worked out from timing of
// the test's own making (no server): the frame mapping of cuts and splices.

#include <QTest>

#include "engine/StreamRewrite.h"

using vand::player::LandSplice;
using vand::player::PlanSplice;
using vand::player::Rewritable;
using vand::player::RewriteMarginFrames;
using vand::player::SpliceLanding;
using vand::player::SplicePlan;
using vand::player::StreamPosition;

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
};

// The read position the server told, moved on by the time since when the
// stream plays; as told when it is paused.
void TstPlayerStreamRewrite::readPositionMovesOnWhilePlaying() {
  QCOMPARE(vand::player::ReadFrames(8000 * 8, 8, true, 2000, kRate), 8096.0);
  QCOMPARE(vand::player::ReadFrames(8000 * 8, 8, false, 2000, kRate), 8000.0);
}

void TstPlayerStreamRewrite::cutBeginsPastTheReadPosition_data() {
  QTest::addColumn<double>("read");
  QTest::addColumn<double>("answerMs");
  QTest::addColumn<std::int64_t>("remembered");
  QTest::addColumn<std::int64_t>("from");  // -1: nothing to rewrite
  // 2 ms (96 frames) past the read position, plus twice the answer's time,
  // plus the time writing what is held takes (2.4 frames for 1000 held).
  QTest::newRow("a quick answer") << 9000.0 << 0.0 << std::int64_t(9600) << std::int64_t(9099);
  QTest::newRow("a 5 ms answer") << 9000.0 << 5.0 << std::int64_t(9600) << std::int64_t(9579);
  QTest::newRow("between two frames") << 9001.5 << 0.0 << std::int64_t(9600) << std::int64_t(9100);
  QTest::newRow("a long span takes longer to write") << 0.0 << 0.0 << std::int64_t(10000) << std::int64_t(120);
  QTest::newRow("the margin passes what is queued") << 9000.0 << 10.0 << std::int64_t(9600) << std::int64_t(-1);
  QTest::newRow("all of it read") << 10000.0 << 0.0 << std::int64_t(9600) << std::int64_t(-1);
  QTest::newRow("more queued than remembered") << 9000.0 << 0.0 << std::int64_t(500) << std::int64_t(-1);
}

// A rewrite begins past what the server may have taken, and covers the rest
// of the stream; the output frame written there follows from the last one.
void TstPlayerStreamRewrite::cutBeginsPastTheReadPosition() {
  QFETCH(double, read);
  QFETCH(double, answerMs);
  QFETCH(std::int64_t, remembered);
  QFETCH(std::int64_t, from);
  const auto span = Rewritable(At(read, remembered), RewriteMarginFrames(answerMs, kRate));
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
  QTest::addColumn<double>("answerMs");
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
      << 9000.0 << 5.0 << std::int64_t(49500) << std::int64_t(49500) << inPlace << std::int64_t(0);
  QTest::newRow("the margin passes what is queued")
      << 9000.0 << 10.0 << std::int64_t(50480) << std::int64_t(-1) << none << std::int64_t(0);
}

// A splice writes the command's sound from its start where the rewrite
// begins, unless the stream holds that sound there already: then what the
// server took of it (and may have played) is left as it is, never written
// again from its start.
void TstPlayerStreamRewrite::spliceNeverWritesWhatWasHeard() {
  QFETCH(double, read);
  QFETCH(double, answerMs);
  QFETCH(std::int64_t, command);
  QFETCH(std::int64_t, began);
  QFETCH(int, kind);
  QFETCH(std::int64_t, soundFrom);
  const std::optional<std::int64_t> begun = began < 0 ? std::nullopt : std::optional<std::int64_t>(began);
  const SplicePlan plan = PlanSplice(At(read), RewriteMarginFrames(answerMs, kRate), command, begun);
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

QTEST_MAIN(TstPlayerStreamRewrite)
#include "tst_player_streamrewrite.moc"
