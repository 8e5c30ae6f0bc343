// show.json: the reader's checks, the grid it lays over the audio, and what a
// bad show folder gives the engine.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <QRegularExpression>
#include <QTest>

#include "AudioFixture.h"
#include "PlayerFixture.h"
#include "engine/ShowFile.h"
#include "engine/ShowModel.h"
#include "engine/SongGrid.h"
#include "kit/File.h"

using namespace player_test;
using vand::player::ParseShowDefinition;

namespace {

// Builds one song object for show.json; `extra` is spliced in right after `"barCount": 2`, so it
// must start with a comma, as in `Song(R"(, "pickupBeats": 4)")`. The number defaults to "1", so
// `Song("") + "," + Song("")` gives two songs with the same number.
QString Song(const QString& extra, const QString& number = "1") {
  return QString(R"({"number": "%1", "name": "A", "audio": "a.wav", "barCount": 2%2})").arg(number, extra);
}

// Wraps comma-joined song objects in a show named "S"; `Show("")` gives an empty song list.
QString Show(const QString& songs) { return QString(R"({"showName": "S", "songs": [%1]})").arg(songs); }

// A song of `bars` generated bars with meters "bar:num/den" and a pickup.
QString GridSong(const QString& number, int bars, const QStringList& meters = {}, int pickup = 0) {
  // Each meter string is split on ':' or '/', so "201:32/32" becomes bar "201", num 32, den 32;
  // every entry needs all three parts.
  QStringList marks;
  for (const QString& meter : meters) {
    const QStringList parts = meter.split(QRegularExpression("[:/]"));
    marks << QString(R"({"bar": "%1", "num": %2, "den": %3})").arg(parts[0], parts[1], parts[2]);
  }
  // The tempo is fixed at 1000 bpm from bar 1, the top of the accepted range, and an empty
  // `meters` list gives `"meters": []`.
  return QString(R"({"number": "%1", "name": "A", "audio": "a.wav", "barCount": %2, "pickupBeats": %3,)"
                 R"( "tempos": [{"bar": "1", "bpm": 1000}], "meters": [%4]})")
      .arg(number)
      .arg(bars)
      .arg(pickup)
      .arg(marks.join(", "));
}

// A song of `beats` explicit beats.
QString ExplicitSong(const QString& number, int beats) {
  // Beat i gets tick i * 10, bar label i / 4 + 1 and beat i % 4 + 1; for example i = 5 gives [50,
  // "2", 2]. The ticks rise strictly, as the reader requires.
  QStringList list;
  for (int i = 0; i < beats; ++i) list << QString(R"([%1, "%2", %3])").arg(i * 10).arg(i / 4 + 1).arg(i % 4 + 1);
  return QString(R"({"number": "%1", "name": "A", "audio": "a.wav", "beats": [%2]})").arg(number, list.join(","));
}

// Returns the text of the first std::runtime_error thrown while parsing or while building any
// song's grid, or an empty string when all of it succeeds. Building the grids lets refusals raised
// past parsing show up too. Other exception types are not caught.
std::string Error(const std::string& json) {
  try {
    auto def = ParseShowDefinition(json);
    for (const auto& s : def.songs) vand::player::BuildSongGrid(s);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}

}  // namespace

// A Qt Test class: each private slot runs as a test function, and a slot named X_data supplies the
// rows that X runs once each.
class TstPlayerShowFile : public QObject {
  Q_OBJECT

 private slots:
  void refusals_data();
  void refusals();
  void beatLimits_data();
  void beatLimits();
  void roundTrip();
  void generatedGrid();
  void compoundMeterTicksIncrease();
  void containedPaths_data();
  void containedPaths();
  void barLabels_data();
  void barLabels();
  void badShowFolders();
  void unreadableAudioLeavesTheSongListed_data();
  void unreadableAudioLeavesTheSongListed();
  void eachSongGetsItsOwnAudioHeader();
  void cutOffOggPlaysWhatItHolds_data();
  void cutOffOggPlaysWhatItHolds();
  void showWithoutPlayableSongsStartsAndSaysWhy();
};

// Each row pairs a show.json text with a fragment that the refusal's message must contain.
void TstPlayerShowFile::refusals_data() {
  QTest::addColumn<QString>("json");
  QTest::addColumn<QString>("error");

  QTest::newRow("not json") << "{\"showName\": "
                            << "not valid JSON";
  // A complete document followed by more text is refused as a whole, not read up to its end.
  QTest::newRow("text after the document") << Show(Song("")) + " {}"
                                           << "not valid JSON";
  QTest::newRow("not an object") << "[]"
                                 << "top level must be an object";
  QTest::newRow("no song list") << R"({"showName": "S"})"
                                << "\"songs\" must be a list";
  QTest::newRow("no songs") << Show("") << "the show has no songs";
  QTest::newRow("newer format") << R"({"formatVersion": "2.0", "showName": "S", "songs": []})"
                                << "format version 2.0 is not supported";
  // Both songs get the default number "1".
  QTest::newRow("number twice") << Show(Song("") + "," + Song("")) << "song number \"1\" is used twice";
  QTest::newRow("number missing") << Show(R"({"name": "A", "audio": "a.wav", "barCount": 2})")
                                  << "song 1: \"number\" is missing";
  QTest::newRow("audio escapes") << Show(R"({"number": "1", "name": "A", "audio": "../x.wav", "barCount": 2})")
                                 << "relative path inside the show folder";
  QTest::newRow("audio absolute") << Show(R"({"number": "1", "name": "A", "audio": "/etc/x.wav", "barCount": 2})")
                                  << "relative path inside the show folder";
  QTest::newRow("zero tempo") << Show(Song(R"(, "tempos": [{"bar": "1", "bpm": 0}])"))
                              << "\"bpm\" must lie between 1 and 1000";
  // Only the start of the message is checked, because 1e300 is refused on range without naming the
  // bounds here.
  QTest::newRow("huge number") << Show(Song(R"(, "startTick": 1e300)")) << "\"startTick\" must";
  QTest::newRow("negative tick") << Show(Song(R"(, "startTick": -5)")) << "\"startTick\" must lie between";
  QTest::newRow("fractional count") << Show(Song(R"(, "pickupBeats": 1.5)"))
                                    << "\"pickupBeats\" must be a whole number";
  QTest::newRow("odd denominator") << Show(Song(R"(, "meters": [{"bar": "1", "num": 4, "den": 3}])"))
                                   << "\"den\" must be 1, 2, 4, 8, 16 or 32";
  QTest::newRow("no bar count") << Show(R"({"number": "1", "name": "A", "audio": "a.wav"})")
                                << "\"barCount\" is missing";
  // The replace turns the helper's bar count of 2 into 100001, one over the 100000 limit.
  QTest::newRow("too many bars") << Show(Song("").replace("\"barCount\": 2", "\"barCount\": 100001"))
                                 << "\"barCount\" must lie between 1 and 100000";
  QTest::newRow("pickup too long") << Show(Song(R"(, "pickupBeats": 4)")) << "the pickup must be shorter than a bar";
  QTest::newRow("tempo on a missing bar")
      << Show(Song(R"(, "tempos": [{"bar": "9", "bpm": 90}])")) << "names bar 9, which the song does not have";
  QTest::newRow("label not a bar") << Show(Song(R"(, "barLabels": {"x": "2A"})")) << "not a bar number";
  QTest::newRow("label with zeros") << Show(Song(R"(, "barLabels": {"2": "012"})"))
                                    << "\"012\" is not a valid bar label";
  // Page numbers must be unique across the whole show, not just within one song: song 1 and song 2
  // both list page 3.
  QTest::newRow("page twice") << Show(Song(R"(, "pages": [[3, 0]])") + "," + Song(R"(, "pages": [[3, 10]])", "2"))
                              << "page 3 is listed twice";
  QTest::newRow("page zero") << Show(Song(R"(, "pages": [[0, 0]])")) << "\"page number\" must lie between";
  // Two beats at tick 0 are refused, so equal ticks count as not increasing.
  QTest::newRow("beats not increasing") << Show(Song(R"(, "beats": [[0, "1", 1], [0, "1", 2]])"))
                                        << "beat ticks must increase strictly";
  QTest::newRow("beat not a triple") << Show(Song(R"(, "beats": [[0, "1"]])"))
                                     << "a beat must be [tick, \"label\", beat]";
  QTest::newRow("ends before it starts") << Show(Song(R"(, "startTick": 5000, "lengthTicks": 4000)"))
                                         << "must end after its start tick";
  QTest::newRow("sample rate") << R"({"showName": "S", "sampleRate": 100, "songs": []})"
                               << "\"sampleRate\" must lie";
  QTest::newRow("wrong type") << Show(Song(R"(, "keys": {"bar": "1"})")) << "\"keys\" must be a list";
  // Nesting far deeper than any stack allows for a recursive parser.
  QTest::newRow("deep nesting") << QString("{\"showName\": ") + QString(200000, '[') << "not valid JSON";
}

// Every refusal must carry the "show.json: " prefix. An accepted text returns an empty string,
// which fails the first check.
void TstPlayerShowFile::refusals() {
  QFETCH(QString, json);
  QFETCH(QString, error);
  const QString what = QString::fromStdString(Error(json.toStdString()));
  QVERIFY2(what.startsWith("show.json: "), qPrintable(what));
  QVERIFY2(what.contains(error), qPrintable(what));
}

// What a show may ask of memory is bounded by the beats its grids lay, per
// song and per show, counted exactly at the edges (meters and pickups
// included); a show over either limit is refused like one that does not
// parse, before a beat is laid, also when the engine loads it (guards against
// a 3 KB show.json that needs gigabytes at every start).
void TstPlayerShowFile::beatLimits_data() {
  QTest::addColumn<QString>("json");
  QTest::addColumn<qulonglong>("beats");  // of an accepted show
  QTest::addColumn<QString>("error");     // empty: accepted
  // The limits go into the expected messages as numbers, so these rows keep following the
  // constants.
  const QString song = QString::number(vand::player::kMaxSongBeats);
  const QString show = QString::number(vand::player::kMaxShowBeats);
  // 3125 bars of 32/32 are the most beats a song may have.
  QTest::newRow("a song at the limit") << Show(GridSong("1", 3125, {"1:32/32"})) << qulonglong(100000) << "";
  // The one pickup beat on top of 3125 bars of 32 beats gives 100001 beats.
  QTest::newRow("a song one pickup beat over")
      << Show(GridSong("1", 3125, {"1:32/32"}, 1)) << qulonglong(0)
      << "song 1: the song has 100001 beats, more than the " + song + " a song may have";
  // Bars 1–200 of 4/4 give 800 beats and bars 201–3300 give 3100 × 32 = 99200, exactly 100000.
  QTest::newRow("a meter change counted at the limit")
      << Show(GridSong("1", 3300, {"1:4/4", "201:32/32"})) << qulonglong(100000) << "";
  // Moving the change to bar 202 gives 201 × 4 = 804 plus 3100 × 32 = 99200, which is 100004.
  QTest::newRow("a bar of 4/4 more before the change")
      << Show(GridSong("1", 3301, {"1:4/4", "202:32/32"})) << qulonglong(0) << "song 1: the song has 100004 beats";
  // A meter at bar "0" sets the pickup's meter and carries on from bar 1, so the count is 1 + 3125
  // × 32 = 100001.
  QTest::newRow("the pickup's meter goes on into the song")
      << Show(GridSong("1", 3125, {"0:32/32"}, 1)) << qulonglong(0) << "song 1: the song has 100001 beats";
  QTest::newRow("explicit beats at the limit") << Show(ExplicitSong("1", 100000)) << qulonglong(100000) << "";
  QTest::newRow("explicit beats one over")
      << Show(ExplicitSong("1", 100001)) << qulonglong(0) << "song 1: the song has 100001 beats";
  // Five songs, each exactly at the per-song limit of 100000, make 500000 for the show.
  const QString five =
      QStringList{GridSong("1", 3125, {"1:32/32"}), GridSong("2", 3125, {"1:32/32"}), GridSong("3", 3125, {"1:32/32"}),
                  GridSong("4", 3125, {"1:32/32"}), GridSong("5", 3125, {"1:32/32"})}
          .join(",");
  QTest::newRow("a show at the limit") << Show(five) << qulonglong(500000) << "";
  // A sixth song of one 1/4 bar adds a single beat. The message names the song at which the
  // running total went over.
  QTest::newRow("a show one beat over") << Show(five + "," + GridSong("6", 1, {"1:1/4"})) << qulonglong(0)
                                        << "the show has 500001 beats by song 6, more than the " + show +
                                               " a show may have";
  // A publish that typed 100000 for 100: 8 songs of 100000 bars in 32/32.
  QStringList typo;
  // Each song would have 100000 × 32 = 3200000 beats. The expected text names song 1, so the
  // per-song check stops the load at the first song.
  for (int n = 1; n <= 8; ++n) typo << GridSong(QString::number(n), 100000, {"1:32/32"});
  QTest::newRow("every song of 100000 bars in 32/32")
      << Show(typo.join(",")) << qulonglong(0) << "song 1: the song has 3200000 beats";
}

// For an accepted row, the count from CountSongBeats and the beats BuildSongGrid actually lays
// must both equal the row's number. For a refused row, LoadShowModel on a folder holding only that
// show.json must throw exactly the parser's text.
void TstPlayerShowFile::beatLimits() {
  QFETCH(QString, json);
  QFETCH(qulonglong, beats);
  QFETCH(QString, error);
  const std::string text = json.toStdString();
  if (error.isEmpty()) {
    const auto definition = ParseShowDefinition(text);
    std::uint64_t counted = 0;
    std::uint64_t laid = 0;
    for (const auto& s : definition.songs) {
      counted += vand::player::CountSongBeats(s);
      laid += vand::player::BuildSongGrid(s).beats.size();
    }
    QCOMPARE(counted, std::uint64_t(beats));
    QCOMPARE(laid, std::uint64_t(beats));
    return;
  }
  const QString parsed = QString::fromStdString(Error(text));
  QVERIFY2(parsed.startsWith("show.json: ") && parsed.contains(error), qPrintable(parsed));
  // The engine's load refuses it the same way.
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  // The temporary stream is flushed and closed at the end of this statement, before LoadShowModel
  // reads the file.
  std::ofstream(folder / "show.json") << text;
  try {
    vand::player::LoadShowModel(folder);
    QFAIL("loaded");
  } catch (const std::runtime_error& e) {
    QCOMPARE(QString::fromStdString(e.what()), parsed);
  }
}

// Writing, parsing and writing again must give identical text, so the writer's output parses back
// to a definition that writes the same. The demo has 5 songs, and the second one labels bar 9 as
// "8A".
void TstPlayerShowFile::roundTrip() {
  auto demo = vand::demo::DemoShowDefinition();
  const std::string text = vand::player::WriteShowDefinition(demo);
  auto again = ParseShowDefinition(text);
  QCOMPARE(vand::player::WriteShowDefinition(again), text);
  QCOMPARE(again.songs.size(), std::size_t(5));
  QCOMPARE(again.songs[1].barLabels.at("9"), std::string("8A"));
}

// At 120 bpm a beat is 60000 / 120 = 500 ticks. The one-beat pickup at tick 1000 is labelled "0"
// and counted as beat 4, and bar 1 starts at 1500. Bar 9 is beat index 1 + 8 × 4 = 33, at tick
// 1500 + 8 × 2000. From there, 96 bpm makes beats 625 ticks apart and bars 2500, and four such
// bars end the song.
void TstPlayerShowFile::generatedGrid() {
  auto demo = vand::demo::DemoShowDefinition();
  const auto& overture = demo.songs[0];  // pickup of one beat, 120 then 96 bpm from bar 9
  auto grid = vand::player::BuildSongGrid(overture);
  QCOMPARE(grid.beats.front().tick, 1000u);
  QCOMPARE(grid.beats.front().label, std::string("0"));
  QCOMPARE(grid.beats.front().beat, 4);
  QCOMPARE(grid.beats[1].tick, 1500u);
  QCOMPARE(grid.beats[1].label, std::string("1"));
  QCOMPARE(grid.beats[1].beat, 1);
  const std::size_t bar9 = 1 + 8 * 4;
  QCOMPARE(grid.beats[bar9].label, std::string("9"));
  QCOMPARE(grid.beats[bar9].tick, 1500u + 8 * 2000u);
  QCOMPARE(grid.beats[bar9 + 1].tick - grid.beats[bar9].tick, 625u);
  QCOMPARE(grid.length, 1500u + 8 * 2000u + 4 * 2500u);
  QCOMPARE(grid.tempos.size(), std::size_t(2));
  QCOMPARE(grid.tempos[1].tick, grid.beats[bar9].tick);
  QCOMPARE(grid.keys.size(), std::size_t(2));
  QCOMPARE(grid.keys[0].tick, 1000u);  // the pickup carries the first key

  // Only the first beat of each bar is collected. Bar 9 shows its label "8A", and the bar after it
  // still reads "10", so a label does not renumber the bars that follow.
  const auto& waltz = demo.songs[1];
  auto w = vand::player::BuildSongGrid(waltz);
  std::vector<std::string> labels;
  for (const auto& b : w.beats) {
    if (b.beat == 1) labels.push_back(b.label);
  }
  QCOMPARE(labels[7], std::string("8"));
  QCOMPARE(labels[8], std::string("8A"));
  QCOMPARE(labels[9], std::string("10"));

  // Bars are named by number, however the number is written.
  auto song = SimpleSong("1", 3);
  // The key "02" is taken as bar 2. Its first beat is index 4, after the four beats of bar 1.
  song.barLabels = {{"02", "1A"}};
  auto g = vand::player::BuildSongGrid(song);
  QCOMPARE(g.beats[4].label, std::string("1A"));
}

// At 90 bpm a quarter note lasts 666.67 ticks and an eighth 333.33. A 6/8 bar then spans 2000
// ticks and a 9/8 bar 3000, so the length is 2000 + 2000 + 3000 = 7000. The rounded ticks 333 and
// 667 must still rise strictly from one beat to the next.
void TstPlayerShowFile::compoundMeterTicksIncrease() {
  auto song = SimpleSong("1", 3);
  song.tempos = {{"1", 90.0}};
  song.meters = {{"1", 6, 8}, {"3", 9, 8}};
  auto grid = vand::player::BuildSongGrid(song);
  QCOMPARE(grid.beats.size(), std::size_t(6 + 6 + 9));
  QCOMPARE(grid.beats[1].tick, 333u);
  QCOMPARE(grid.beats[2].tick, 667u);
  QCOMPARE(grid.beats[6].tick, 2000u);
  for (std::size_t i = 1; i < grid.beats.size(); ++i) QVERIFY(grid.beats[i].tick > grid.beats[i - 1].tick);
  QCOMPARE(grid.length, 7000u);
}

// ".." is refused only as a whole path component ("a..b" passes). Backslashes count as separators,
// and drive prefixes, empty paths and control characters are refused.
void TstPlayerShowFile::containedPaths_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("ok");
  QTest::newRow("plain") << "a.wav" << true;
  QTest::newRow("folder") << "audio/01 overture.flac" << true;
  QTest::newRow("dots in names") << "a..b/c.wav" << true;
  QTest::newRow("parent") << "../a.wav" << false;
  QTest::newRow("parent inside") << "audio/../../a.wav" << false;
  QTest::newRow("backslash parent") << "audio\\..\\..\\a.wav" << false;
  QTest::newRow("absolute") << "/a.wav" << false;
  QTest::newRow("drive") << "C:/a.wav" << false;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("control") << "a\nb.wav" << false;
}

void TstPlayerShowFile::containedPaths() {
  QFETCH(QString, path);
  QFETCH(bool, ok);
  QCOMPARE(vand::player::IsContainedRelativePath(path.toStdString()), ok);
}

// Accepted labels are an integer, optionally negative, without a leading zero (except "0"),
// followed by at most three letters, with no blanks. The ten-character "1234567890" is refused.
void TstPlayerShowFile::barLabels_data() {
  QTest::addColumn<QString>("label");
  QTest::addColumn<bool>("ok");
  QTest::newRow("number") << "12" << true;
  QTest::newRow("zero") << "0" << true;
  QTest::newRow("suffix") << "16A" << true;
  QTest::newRow("negative") << "-1" << true;
  QTest::newRow("three letters") << "3abc" << true;
  QTest::newRow("four letters") << "3abcd" << false;
  QTest::newRow("leading zero") << "012" << false;
  QTest::newRow("no number") << "A" << false;
  QTest::newRow("blank") << "1 A" << false;
  QTest::newRow("too long") << "1234567890" << false;
}

void TstPlayerShowFile::barLabels() {
  QFETCH(QString, label);
  QFETCH(bool, ok);
  QCOMPARE(vand::player::IsValidBarLabel(label.toStdString()), ok);
  if (ok) {
    // The label survives the trip through the 16-byte grid record.
    auto record = vand::player::ToBarsBeats({0, label.toStdString(), 1});
    QCOMPARE(QString::fromStdString(record.bar_number()), label);
  }
}

void TstPlayerShowFile::badShowFolders() {
  // An empty temporary folder has no show.json, so loading must fail with a "cannot open" message.
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  try {
    vand::player::LoadShowModel(folder);
    QFAIL("a folder without show.json loaded");
  } catch (const std::runtime_error& e) {
    QVERIFY2(std::string(e.what()).find("show.json: cannot open") != std::string::npos, e.what());
  }
  // So does the engine, which starts nothing.
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, vand::Pelorin2AudioInterface(folder.string(), folder.string(), nullptr));
}

// A song whose audio cannot be read stays in the show, without audio, and
// says why; its grid and the other songs are as they would be.
void TstPlayerShowFile::unreadableAudioLeavesTheSongListed_data() {
  // Each row names a way to damage song 2's audio and the fragment its audio error must contain.
  QTest::addColumn<QString>("damage");
  QTest::addColumn<QString>("reason");
  QTest::newRow("deleted") << "delete"
                           << "cannot read the audio file";
  QTest::newRow("not audio") << "garbage"
                             << "cannot read the audio file";
  QTest::newRow("empty") << "empty"
                         << "cannot read the audio file";
  // A hung network share: the file never opens.
  QTest::newRow("a pipe nobody writes to") << "pipe"
                                           << "does not answer";
}

// Three silent songs are written and loaded once undamaged, as the reference the damaged load is
// compared with.
void TstPlayerShowFile::unreadableAudioLeavesTheSongListed() {
  QFETCH(QString, damage);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  vand::demo::WriteShowFolder(folder, SimpleShow({SimpleSong("1", 2), SimpleSong("2", 3), SimpleSong("3", 2)}),
                              SilentWav());
  const auto intact = vand::player::LoadShowModel(folder);
  const fs::path file = folder / "audio" / "2.wav";
  if (damage == "delete") fs::remove(file);
  // The junk starts like a RIFF header but is not a readable wave file.
  if (damage == "garbage") std::ofstream(file, std::ios::trunc) << "RIFF junk, not a wave file";
  // Opening with trunc and writing nothing leaves the file empty.
  if (damage == "empty") std::ofstream(file, std::ios::trunc);
  if (damage == "pipe") {
    fs::remove(file);
    // Opening a FIFO for reading blocks until a writer opens it, so the loader's open never
    // returns by itself.
    QCOMPARE(mkfifo(file.c_str(), 0600), 0);
  }

  const auto show = vand::player::LoadShowModel(folder);
  if (damage == "pipe") {
    // The reader left waiting on the pipe gets an empty file and ends.
    const int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  // The damaged song keeps its place and its show.json data: the error names the reason and the
  // file, the audio extent is empty (end equals start), and its length and grid match the intact
  // load. The songs on either side keep their own extents.
  QCOMPARE(show->songs.size(), std::size_t(3));
  const vand::player::SongModel& song = show->songs[1];
  QVERIFY(!song.Playable());
  QVERIFY2(song.audioError.find(reason.toStdString()) != std::string::npos, song.audioError.c_str());
  QVERIFY2(song.audioError.find(file.string()) != std::string::npos, song.audioError.c_str());
  QCOMPARE(song.audioEnd, song.audioStart);
  QCOMPARE(song.length, intact->songs[1].length);
  QCOMPARE(song.grid.size(), intact->songs[1].grid.size());
  for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
    QVERIFY(show->songs[i].Playable());
    QCOMPARE(show->songs[i].audioEnd, intact->songs[i].audioEnd);
  }
}

void TstPlayerShowFile::cutOffOggPlaysWhatItHolds_data() {
  // A value of 0.0 selects a cut just past the headers instead of a fraction of the size.
  QTest::addColumn<double>("kept");  // the part of the file's bytes left
  QTest::addColumn<bool>("playable");
  QTest::newRow("cut in half") << 0.5 << true;
  QTest::newRow("cut near its end") << 0.95 << true;
  QTest::newRow("only its headers left") << 0.0 << false;
}

// An Ogg file cut off (a partial copy: its length unknown to its header)
// plays what it holds; with no audio left it is refused as damaged, not as too long.
void TstPlayerShowFile::cutOffOggPlaysWhatItHolds() {
  QFETCH(double, kept);
  QFETCH(bool, playable);
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  vand::demo::WriteShowFolder(folder, SimpleShow({SimpleSong("1", 2), SimpleSong("2", 20)}), SilentWav());
  const fs::path file = folder / "audio" / "2.wav";
  constexpr double kSeconds = 40.0;
  // Writes 40 s of a 440 Hz stereo tone as Ogg Vorbis over 2.wav; the format is given explicitly,
  // whatever the file name.
  WriteSignal(file, kSeconds, Tone(440.0), 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  auto bytes = static_cast<std::uintmax_t>(kept * static_cast<double>(fs::file_size(file)));
  if (bytes == 0) {
    // The Vorbis headers fill the first two pages: cut inside the first page of audio.
    const std::string all = kit::ReadWholeFile(file, 1 << 24);
    std::size_t page = 0;
    // Finds the third "OggS" page mark. The first search starts at 0, and each later one starts 4
    // bytes past the previous match.
    for (int n = 0; n < 3; ++n) page = all.find("OggS", page + (n > 0 ? 4 : 0));
    QVERIFY(page != std::string::npos);
    // Keeps 100 bytes of the first audio page, too few to give any audio.
    bytes = page + 100;
  }
  fs::resize_file(file, bytes);

  const auto show = vand::player::LoadShowModel(folder);
  const vand::player::SongModel& song = show->songs[1];
  if (!playable) {
    QVERIFY(!song.Playable());
    QVERIFY2(song.audioError.find("is damaged") != std::string::npos, song.audioError.c_str());
    QVERIFY2(song.audioError.find(file.string()) != std::string::npos, song.audioError.c_str());
    return;
  }
  QVERIFY2(song.Playable(), song.audioError.c_str());
  // The length must come from the audio that is left. With kept = 0.5 it must lie above 16 s and
  // below the full 40 s.
  const double seconds = static_cast<double>(song.audio.frames) / song.audio.sampleRate;
  QVERIFY2(seconds > (kept - 0.1) * kSeconds && seconds < kSeconds, qPrintable(QString::number(seconds)));
  // The extent ends at the start plus the audio's length in milliseconds, rounded up.
  QCOMPARE(song.audioEnd, static_cast<UInt32>(std::ceil(song.audioStart + seconds * 1000.0)));
}

// The headers are read side by side; each song still gets its own file's
// extent, and a damaged file's text names that file.
void TstPlayerShowFile::eachSongGetsItsOwnAudioHeader() {
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  std::vector<vand::player::SongDefinition> songs;
  // Song n has n bars, so every file has a different length and a mixed-up header would show.
  for (int n = 1; n <= 12; ++n) songs.push_back(SimpleSong(std::to_string(n), n));
  vand::demo::WriteShowFolder(folder, SimpleShow(songs), SilentWav());
  // Song 4 loses its file and song 9 gets junk, so the failures are spread among readable files.
  fs::remove(folder / "audio" / "4.wav");
  std::ofstream(folder / "audio" / "9.wav", std::ios::trunc) << "RIFF junk, not a wave file";

  const auto show = vand::player::LoadShowModel(folder);
  QCOMPARE(show->songs.size(), std::size_t(12));
  for (const vand::player::SongModel& song : show->songs) {
    const std::string number = song.number;
    if (number == "4" || number == "9") {
      QVERIFY(!song.Playable());
      QVERIFY2(song.audioError.find(song.audioFile.string()) != std::string::npos, song.audioError.c_str());
      QVERIFY2(song.audioError.find("cannot read the audio file") != std::string::npos, song.audioError.c_str());
      continue;
    }
    QVERIFY2(song.Playable(), number.c_str());
    // The header read on its own must give the same frame count as the one found during the load.
    const vand::player::AudioHeader alone = vand::player::ReadAudioHeader(song.audioFile);
    QCOMPARE(song.audio.frames, alone.frames);
    // n bars at 120 bpm in 4/4 last n * 2 s.
    QCOMPARE(song.audio.frames, std::int64_t(std::stoi(number)) * 2 * 8000);
  }
}

// With no song that can play, the show still opens; playing says why not.
void TstPlayerShowFile::showWithoutPlayableSongsStartsAndSaysWhy() {
  // Both audio files are deleted before the engine starts, so no song can play.
  Fixture f(SimpleShow({SimpleSong("1", 2), SimpleSong("2", 2)}));
  fs::remove(f.showFolder / "audio" / "1.wav");
  fs::remove(f.showFolder / "audio" / "2.wav");
  auto& engine = f.Start();
  // Both songs are still listed, and the first one is current.
  QCOMPARE(engine.GetSongNamesBySongNumber().size(), std::size_t(2));
  QCOMPARE(engine.GetCurrentSongNumber(), std::string("1"));
  // Starting playback and loading the other song must each throw a message naming the audio
  // folder.
  for (auto play :
       {std::function<void()>([&] { engine.Play(); }), std::function<void()>([&] { engine.LoadSong("2"); })}) {
    try {
      play();
      QFAIL("accepted");
    } catch (const std::runtime_error& e) {
      QVERIFY2(std::string(e.what()).find((f.showFolder / "audio").string()) != std::string::npos, e.what());
    }
  }
  f.Advance(500);
  // Advancing the fixture's clock leaves the engine stopped after the refused calls.
  QVERIFY(engine.IsStopped());
}

// QTEST_MAIN supplies main(). The .moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TstPlayerShowFile)
#include "tst_player_showfile.moc"
