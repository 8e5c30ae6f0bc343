// The change log through the engine: saving, switching versions, load-time
// warnings, edits reaching playback, and the editor's song knowledge.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <QTest>

#include "CL/ActiveChangeLog.h"
#include "kit/File.h"

#include "PlayerFixture.h"

using namespace player_test;

namespace {

void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string LogJson(const std::string& version, const std::string& events, const std::string& minReader = "1.0") {
  return R"({"format": "vand-logdata", "formatVersion": "1.0", "minReaderVersion": ")" + minReader +
         R"(", "showIdentifier": "test", "version": ")" + version + R"(", "modified": 1700000000,
            "songs": {"1": {"events": [)" +
         events + "]}}}";
}

}  // namespace

class TstPlayerChangeLog : public QObject {
  Q_OBJECT

 private slots:
  void saveWritesTheVersionedFile();
  void newestLogIsActiveAtStart();
  void newerFormatIsRefusedAndTheOldLogKept();
  void switchingVersionsClearsHistory();
  void loadWarnings();
  void loadWarningsOfManyEventsStayShort();
  void editsReachPlaybackOnLoadNewChangeLog();
  void editorKnowsTheSongs();
  void saveNeverReplacesAnUnreadableLog_data();
  void saveNeverReplacesAnUnreadableLog();
  void saveKeepsALogOfOtherEditsAside_data();
  void saveKeepsALogOfOtherEditsAside();
  void saveAgainKeepsNothing_data();
  void saveAgainKeepsNothing();
  void leftoversOfInterruptedSavesGoAtLoad();
  void saveCopiesTheLogWhereItIsTaken();
  void preparedLogLoadsAsTheFileWould_data();
  void preparedLogLoadsAsTheFileWould();
};

void TstPlayerChangeLog::saveWritesTheVersionedFile() {
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  auto& engine = f.Start();
  QCOMPARE(engine.GetChangelogFilename(), std::string());
  QCOMPARE(engine.GetLogVersion(), std::string("0.0"));
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  editor->AddEvent(CL::Marker(2000, "A", "E2"));

  const std::string name = engine.SaveChangelog(3, 1);
  QCOMPARE(name, std::string("Test Show-3.1.logdata"));
  const fs::path file = f.showFolder / name;
  QVERIFY(fs::exists(file));
  QCOMPARE(engine.GetChangelogFilename(), fs::absolute(file).string());
  QVERIFY(fs::path(engine.GetChangelogFilename()).is_absolute());
  QCOMPARE(engine.GetLogVersion(), std::string("3.1"));
  for (const auto& entry : fs::directory_iterator(f.showFolder)) {
    QVERIFY2(entry.path().extension() != ".tmp", entry.path().c_str());
  }
  CL::ChangeLog saved(file, f.showFolder / "identity.json");
  QCOMPARE(saved.GetVersion(), cmn::VANDVersion(3, 1));
  QVERIFY(saved.GetModifiedTime() > 1700000000u);
  QCOMPARE(saved.FindSongLog("1")->GetMarkers().size(), std::size_t(1));

  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, engine.SaveChangelog(70000, 0));
  QCOMPARE(engine.GetLogVersion(), std::string("3.1"));
}

void TstPlayerChangeLog::newestLogIsActiveAtStart() {
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  WriteText(f.showFolder / "Test Show-1.2.logdata", LogJson("1.2", ""));
  WriteText(f.showFolder / "Test Show-1.10.logdata",
            LogJson("1.10", R"({"code": "E", "id": "E1", "start": 0, "text": "x"})"));
  WriteText(f.showFolder / "Test Show-1.9.logdata", LogJson("1.9", ""));
  auto& engine = f.Start();
  QCOMPARE(engine.GetLogVersion(), std::string("1.10"));
  QCOMPARE(fs::path(engine.GetChangelogFilename()).filename().string(), std::string("Test Show-1.10.logdata"));
  QCOMPARE(engine.GetMarkers().size(), std::size_t(1));
}

void TstPlayerChangeLog::newerFormatIsRefusedAndTheOldLogKept() {
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  WriteText(f.showFolder / "Test Show-1.0.logdata",
            LogJson("1.0", R"({"code": "E", "id": "E1", "start": 0, "text": "x"})"));
  auto& engine = f.Start();
  CL::Editor* editor = engine.GetChangeLogEditor();
  const std::string before = engine.GetChangelogFilename();
  WriteText(f.showFolder / "Test Show-2.0.logdata", LogJson("2.0", "", "9.0"));
  QVERIFY_THROWS_EXCEPTION(CL::ChangeLogVersionError, engine.SetChangelogFilename("Test Show-2.0.logdata"));
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, engine.SetChangelogFilename("missing.logdata"));
  QCOMPARE(engine.GetChangelogFilename(), before);
  QCOMPARE(engine.GetLogVersion(), std::string("1.0"));
  QCOMPARE(engine.GetMarkers().size(), std::size_t(1));
  QCOMPARE(engine.GetChangeLogEditor(), editor);
}

void TstPlayerChangeLog::switchingVersionsClearsHistory() {
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  WriteText(f.showFolder / "Test Show-1.0.logdata", LogJson("1.0", ""));
  auto& engine = f.Start();
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  editor->AddEvent(CL::Marker(2000, "A", "E2"));
  QVERIFY(editor->CanUndo());
  WriteText(f.showFolder / "other.logdata", LogJson("1.1", R"({"code": "B", "id": "B2", "start": 2000, "end": 4000})"));
  // A path works as well as a bare name.
  engine.SetChangelogFilename((f.showFolder / "other.logdata").string());
  QCOMPARE(engine.GetChangeLogEditor(), editor);  // one editor for the engine's life
  QVERIFY(!editor->CanUndo());
  QCOMPARE(engine.GetLogVersion(), std::string("1.1"));
  QVERIFY(engine.GetMarkers().empty());
  // The new log plays at once: its cut is applied.
  engine.Play();
  f.Advance(2500);
  QCOMPARE(engine.GetTickIndex(), 4500u);
}

void TstPlayerChangeLog::loadWarnings() {
  Fixture f(SimpleShow({SimpleSong("1", 8)}));
  WriteText(f.showFolder / "Test Show-1.0.logdata",
            LogJson("1.0", R"({"code": "@", "id": "V1", "start": 6000, "end": 2000, "int": 0},
                            {"code": "D", "id": "D5", "start": 8000, "end": 10000, "float": 3.0},
                            {"code": "L", "id": "L6", "start": 10000, "end": 12000, "int": 5},
                            {"code": "L", "id": "L7", "start": 12000, "end": 14000, "int": 4})"));
  auto& engine = f.Start();
  QCOMPARE(engine.GetInvertedLoopEventCount(), 1u);
  QVERIFY2(QString::fromStdString(engine.GetInvertedLoopEventDescription()).contains("V1"),
           engine.GetInvertedLoopEventDescription().c_str());
  QVERIFY2(QString::fromStdString(engine.GetTempoScaleWarnings()).contains("D5"),
           engine.GetTempoScaleWarnings().c_str());
  const QString clicks = QString::fromStdString(engine.GetModifiedClickEditLog());
  QVERIFY2(clicks.contains("L6") && clicks.contains("changed to 8") && !clicks.contains("L7"), qPrintable(clicks));
  const CL::SongLog* log = engine.GetSongLog();
  QCOMPARE(log->GetClicks()[0].int_value(), 8);
  QCOMPARE(log->GetVamps()[0].start(), 2000u);
  QCOMPARE(log->GetTempoScales()[0].float_value(), 2.0f);

  // A clean log reports nothing.
  WriteText(f.showFolder / "clean.logdata", LogJson("1.1", ""));
  engine.SetChangelogFilename("clean.logdata");
  QCOMPARE(engine.GetInvertedLoopEventCount(), 0u);
  QCOMPARE(engine.GetInvertedLoopEventDescription(), std::string());
  QCOMPARE(engine.GetTempoScaleWarnings(), std::string());
  QCOMPARE(engine.GetModifiedClickEditLog(), std::string());
}

// A change on every event of a large log (here markers without ids) is
// counted in full but described in a few lines, so that the warning window
// stays readable and quick to lay out.
void TstPlayerChangeLog::loadWarningsOfManyEventsStayShort() {
  Fixture f(SimpleShow({SimpleSong("1", 8)}));
  std::string events;
  for (int i = 0; i < 60; ++i)
    events += std::string(i ? "," : "") + R"({"code": "E", "start": )" + std::to_string(100 * i) + "}";
  WriteText(f.showFolder / "Test Show-1.0.logdata", LogJson("1.0", events));
  auto& engine = f.Start();
  QCOMPARE(engine.GetInvertedLoopEventCount(), 60u);
  const QStringList lines = QString::fromStdString(engine.GetInvertedLoopEventDescription()).split('\n');
  QCOMPARE(lines.size(), 51);
  QCOMPARE(lines.first(), QStringLiteral("Marker without an id in song 1 at tick 0 is now E0."));
  QCOMPARE(lines.last(), QStringLiteral("... and 10 more."));
}

void TstPlayerChangeLog::editsReachPlaybackOnLoadNewChangeLog() {
  Fixture f(SimpleShow({SimpleSong("1", 8)}));
  auto& engine = f.Start();
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  editor->AddEvent(CL::Cut(2000, 6000, "B2", 0));
  engine.Play();
  f.Advance(2500);
  QCOMPARE(engine.GetTickIndex(), 2500u);  // the plan is not rebuilt yet
  engine.Seek(0);
  engine.LoadNewChangeLog();
  f.Advance(2500);
  QCOMPARE(engine.GetTickIndex(), 6500u);

  // Rebuilt while playing inside a vamp that an edit removes: the vamp is left.
  editor->AddEvent(CL::Vamp(8000, 10000, "V5", 0));
  engine.LoadNewChangeLog();
  engine.Seek(7900);
  f.Advance(600);
  QCOMPARE(engine.GetTickIndex(), 8500u);
  EventRecorder rec;
  editor->DeleteEvent(CL::Vamp(8000, 10000, "V5", 0));
  engine.LoadNewChangeLog();
  f.Pump();
  QCOMPARE(EventRecorder::Of(rec.Take(), PlayerEvent::StatusFlowControl),
           (std::vector<Event>{{PlayerEvent::StatusFlowControl, 0, "ClearPickupBeat"}}));
  f.Advance(2000);
  QCOMPARE(engine.GetTickIndex(), 10500u);
}

void TstPlayerChangeLog::editorKnowsTheSongs() {
  auto song = SimpleSong("1", 4);
  song.barLabels = {{"3", "2A"}};
  Fixture f(SimpleShow({song}));
  auto& engine = f.Start();
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, editor->SelectSongLogForEditing("7"));
  QCOMPARE(editor->GetSuggestedEventIdAtTick(4000, '@'), std::string("V2A"));
  QCOMPARE(editor->GetSuggestedEventIdAtTick(4500, 'E'), std::string("E2A.2"));
  QVERIFY_THROWS_EXCEPTION(CL::EditorError, editor->AddEvent(CL::Vamp(6000, 9000, "V4", 0)));  // past the end
  QVERIFY_THROWS_EXCEPTION(CL::EditorError, editor->AddEvent(CL::Click(0, 2000, "L1", 12)));   // not in 4/4
  editor->AddEvent(CL::Click(0, 2000, "L1", 4));
}

void TstPlayerChangeLog::saveNeverReplacesAnUnreadableLog_data() {
  QTest::addColumn<QString>("there");  // what "Test Show-2.0.logdata" holds before the save
  QTest::addColumn<bool>("replaced");
  QTest::newRow("cut off") << QString::fromStdString(LogJson("2.0", "").substr(0, 60)) << false;
  QTest::newRow("a newer format") << QString::fromStdString(LogJson("2.0", "", "9.0")) << false;
  QTest::newRow("another show's") << QString::fromStdString(LogJson("2.0", "")).replace("\"test\"", "\"other\"")
                                  << false;
  QTest::newRow("a log that reads") << QString::fromStdString(LogJson("2.0", "")) << true;
}

// A log that does not read may still be recovered: a save of its version
// fails, names it and leaves it as it is; a readable one is replaced.
void TstPlayerChangeLog::saveNeverReplacesAnUnreadableLog() {
  QFETCH(QString, there);
  QFETCH(bool, replaced);
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  WriteText(f.showFolder / "Test Show-1.0.logdata", LogJson("1.0", ""));
  const fs::path file = f.showFolder / "Test Show-2.0.logdata";
  auto& engine = f.Start();
  WriteText(file, there.toStdString());
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  editor->AddEvent(CL::Marker(2000, "A", "E2"));
  try {
    QCOMPARE(engine.SaveChangelog(2, 0), std::string("Test Show-2.0.logdata"));
    QVERIFY(replaced);
  } catch (const std::runtime_error& e) {
    QVERIFY2(!replaced, e.what());
    QVERIFY2(std::string(e.what()).find("Test Show-2.0.logdata") != std::string::npos, e.what());
  }
  QCOMPARE(ReadText(file) == there.toStdString(), !replaced);
  QCOMPARE(engine.GetLogVersion(), std::string(replaced ? "2.0" : "1.0"));
}

void TstPlayerChangeLog::saveKeepsALogOfOtherEditsAside_data() {
  // Files of the show folder before the save, each "path=content"; the place
  // the save kept the old file at ("" for none, "refused" when it saved nothing).
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<QString>("keptAs");
  QTest::newRow("nothing of that name") << QStringList() << "";
  QTest::newRow("other edits of that version")
      << QStringList{"Test Show-2.0.logdata=theirs"} << "kept/Test Show-2.0.logdata";
  QTest::newRow("a kept copy of other content holds the name")
      << QStringList{"Test Show-2.0.logdata=theirs", "kept/Test Show-2.0.logdata=junk"}
      << "kept/Test Show-2.0 (2).logdata";
  QTest::newRow("no kept folder can be made") << QStringList{"Test Show-2.0.logdata=theirs", "kept=junk"} << "refused";
}

// Guards against a save of a version whose file holds other edits (a share
// cancelled after its save, then another version edited and shared) losing
// them: the file goes into the kept folder first, and the engine says where;
// when it cannot, nothing is saved and every file stays.
void TstPlayerChangeLog::saveKeepsALogOfOtherEditsAside() {
  QFETCH(QStringList, before);
  QFETCH(QString, keptAs);
  const std::map<QString, std::string> contents = {
      {"theirs", LogJson("2.0", R"({"code": "E", "id": "E9", "start": 0, "text": "theirs"})")}, {"junk", "junk"}};
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  WriteText(f.showFolder / "Test Show-1.0.logdata", LogJson("1.0", ""));
  auto& engine = f.Start();
  std::map<std::string, std::string> files;
  for (const QString& entry : before) {
    const fs::path file = f.showFolder / entry.section('=', 0, 0).toStdString();
    fs::create_directories(file.parent_path());
    WriteText(file, contents.at(entry.section('=', 1)));
    files[entry.section('=', 0, 0).toStdString()] = contents.at(entry.section('=', 1));
  }
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  editor->AddEvent(CL::Marker(2000, "A", "E2"));
  const fs::path target = f.showFolder / "Test Show-2.0.logdata";

  LogCapture log;
  try {
    QCOMPARE(engine.SaveChangelog(2, 0), std::string("Test Show-2.0.logdata"));
    QVERIFY(keptAs != "refused");
  } catch (const std::runtime_error& e) {
    QCOMPARE(keptAs, QStringLiteral("refused"));
    QCOMPARE(QString::fromUtf8(e.what()),
             QStringLiteral("Cannot save \"Test Show-2.0.logdata\": a change log of that name with other edits is "
                            "already there and cannot be kept aside, so it stays as it is. \"Test Show-2.0.logdata\" "
                            "cannot be kept aside: the folder \"kept\" cannot be made in the show folder."));
    QCOMPARE(engine.GetLogVersion(), std::string("1.0"));
    QVERIFY(!engine.GetKeptBySave());
    for (const auto& [path, bytes] : files) QCOMPARE(ReadText(f.showFolder / path), bytes);
    return;
  }
  QCOMPARE(engine.GetLogVersion(), std::string("2.0"));
  QCOMPARE(CL::ChangeLog(target, f.showFolder / "identity.json").FindSongLog("1")->GetMarkers().size(), std::size_t(1));
  const std::optional<CL::KeptCopy> kept = engine.GetKeptBySave();
  if (keptAs.isEmpty()) {
    QVERIFY(!kept);
    QVERIFY(!fs::exists(f.showFolder / "kept"));
    return;
  }
  QVERIFY(kept);
  QCOMPARE(kept->fileName, std::string("Test Show-2.0.logdata"));
  QCOMPARE(QString::fromStdString(kept->keptAs), keptAs);
  QCOMPARE(ReadText(f.showFolder / keptAs.toStdString()), contents.at("theirs"));
  for (const auto& [path, bytes] : files) {
    if (path != "Test Show-2.0.logdata") QCOMPARE(ReadText(f.showFolder / path), bytes);
  }
  const std::string said = CL::KeptCopiesText({*kept});
  const std::vector<std::string> lines = log.Lines();
  QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(said); }));
}

void TstPlayerChangeLog::saveAgainKeepsNothing_data() {
  // What the file of the version holds when it is saved again: the same
  // edits saved at another time, or other edits.
  QTest::addColumn<bool>("otherEdits");
  QTest::addColumn<bool>("kept");
  QTest::newRow("the same edits saved earlier") << false << false;
  QTest::newRow("other edits saved earlier") << true << true;
}

// Guards against a save of edits its version's file already holds, saved at
// another second (an edit undone, then shared again), keeping the file aside
// each time: a copy that differs only in its save time is not other edits.
void TstPlayerChangeLog::saveAgainKeepsNothing() {
  QFETCH(bool, otherEdits);
  QFETCH(bool, kept);
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  WriteText(f.showFolder / "Test Show-1.0.logdata", LogJson("1.0", ""));
  auto& engine = f.Start();
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  editor->AddEvent(CL::Marker(2000, "A", "E2"));
  QCOMPARE(engine.SaveChangelog(2, 0), std::string("Test Show-2.0.logdata"));
  const fs::path target = f.showFolder / "Test Show-2.0.logdata";
  // The file as saved a minute earlier.
  std::string earlier = ReadText(target);
  const std::size_t at = earlier.find("\"modified\": ");
  QVERIFY(at != std::string::npos);
  const std::size_t from = at + std::string("\"modified\": ").size();
  const std::size_t to = earlier.find_first_not_of("0123456789", from);
  earlier.replace(from, to - from, std::to_string(std::stoull(earlier.substr(from, to - from)) - 60));
  if (otherEdits) earlier.replace(earlier.find("\"E2\""), 4, "\"E3\"");
  WriteText(target, earlier);

  QCOMPARE(engine.SaveChangelog(2, 0), std::string("Test Show-2.0.logdata"));
  QCOMPARE(engine.GetKeptBySave().has_value(), kept);
  QCOMPARE(fs::exists(f.showFolder / "kept" / "Test Show-2.0.logdata"), kept);
  if (kept) QCOMPARE(ReadText(f.showFolder / "kept" / "Test Show-2.0.logdata"), earlier);
}

// At load the temporary file of a save whose process ended goes, with a
// line; that of a running process and files of other names stay.
void TstPlayerChangeLog::leftoversOfInterruptedSavesGoAtLoad() {
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string left = kit::TemporaryFileName("Test Show-1.1.logdata", child, 0);
  const std::vector<std::string> kept = {kit::TemporaryFileName("Test Show-1.1.logdata", getpid(), 7),
                                         "Test Show-1.1.logdata.tmp", "notes.txt"};
  for (const auto& name : kept) WriteText(f.showFolder / name, "x");
  WriteText(f.showFolder / left, LogJson("1.1", "").substr(0, 30));
  LogCapture log;
  f.Start();
  QVERIFY(!fs::exists(f.showFolder / left));
  for (const auto& name : kept) QVERIFY2(fs::exists(f.showFolder / name), name.c_str());
  int lines = 0;
  for (const auto& line : log.Lines()) lines += line.find(left) != std::string::npos;
  QCOMPARE(lines, 1);
}

// A save is prepared without touching the log (the GUI thread prepares it,
// while another thread may hold the log); its copy is taken by Take, with the
// log held from the call to `held` on: an edit made before Take is saved, one
// made after it is not (guards against the GUI thread copying a large log,
// and against an edit saved or lost unseen).
void TstPlayerChangeLog::saveCopiesTheLogWhereItIsTaken() {
  Fixture f(SimpleShow({SimpleSong("1", 4)}));
  auto& engine = f.Start();
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  editor->AddEvent(CL::Marker(2000, "Before prepare", "E2"));

  std::atomic<bool> holding{false}, release{false};
  std::thread holder([&] {
    std::lock_guard lock(CL::ActiveChangeLogMutex());
    holding.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!release.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    holding.store(false);
  });
  while (!holding.load()) std::this_thread::yield();
  std::unique_ptr<SaveJob> job = engine.PrepareSave(2, 0);
  const bool preparedWhileHeld = holding.load();
  release.store(true);
  holder.join();
  QVERIFY2(preparedWhileHeld, "PrepareSave waited for the log another thread held");

  editor->AddEvent(CL::Marker(3000, "Before take", "E3"));
  int held = 0;
  job->Take([&] { ++held; });
  QCOMPARE(held, 1);
  editor->AddEvent(CL::Marker(4000, "After take", "E4"));
  job->Write();
  engine.CompleteSave(*job);

  QCOMPARE(engine.GetLogVersion(), std::string("2.0"));
  // The show had no log: the saved version gives the log the show's identifier.
  QCOMPARE(editor->GetChangeLog().GetShowIdentifier(), std::string("test"));
  CL::ChangeLog saved(f.showFolder / job->fileName, f.showFolder / "identity.json");
  QCOMPARE(saved.GetVersion(), cmn::VANDVersion(2, 0));
  std::vector<std::string> names;
  for (const auto& marker : saved.FindSongLog("1")->GetMarkers()) names.push_back(marker.value());
  QCOMPARE(names, (std::vector<std::string>{"Before prepare", "Before take"}));
}

// A log made ready on another thread loads as reading its file would: fitted
// to the show (click values, load reports) and played as its plan says; and
// the log it replaces comes back with its records where they were, so that
// views still pointing into it stay valid. One prepared for another engine
// (which may have gone meanwhile) is loaded the same, fitted here.
void TstPlayerChangeLog::preparedLogLoadsAsTheFileWould_data() {
  QTest::addColumn<bool>("sameEngine");
  QTest::newRow("prepared for this engine") << true;
  QTest::newRow("prepared by another engine, gone since") << false;
}

void TstPlayerChangeLog::preparedLogLoadsAsTheFileWould() {
  QFETCH(bool, sameEngine);
  Fixture f(SimpleShow({SimpleSong("1", 8)}));
  auto& engine = f.Start();
  CL::Editor* editor = engine.GetChangeLogEditor();
  editor->SelectSongLogForEditing("1");
  editor->AddEvent(CL::Marker(1000, "Old", "E1"));
  const cmn::VandEvent* old = &engine.GetSongLog()->GetMarkers()[0];

  Interface::ChangelogPreparer prepare;
  Fixture other(SimpleShow({SimpleSong("1", 8)}));
  if (sameEngine) {
    prepare = engine.GetChangelogPreparer();
  } else {
    prepare = other.Start().GetChangelogPreparer();
    other.engine.reset();
  }
  const std::string text = LogJson("2.0", R"({"code": "@", "id": "V1", "start": 14000, "end": 12000, "int": 0},
                       {"code": "B", "id": "B2", "start": 2000, "end": 6000, "int": 0},
                       {"code": "L", "id": "L6", "start": 10000, "end": 12000, "int": 5})");
  std::unique_ptr<PreparedChangelog> prepared;
  std::thread worker([&] { prepared = prepare(CL::ChangeLog::FromJson(text, "test", "Test Show-2.0.logdata")); });
  worker.join();
  QVERIFY(prepared);

  CL::ChangeLog replaced = engine.SetPreparedChangelog("Test Show-2.0.logdata", *prepared);
  QCOMPARE(engine.GetChangelogFilename(), fs::absolute(f.showFolder / "Test Show-2.0.logdata").string());
  QCOMPARE(engine.GetLogVersion(), std::string("2.0"));
  // What the engine reports of it is what it reports of the file.
  Fixture reference(SimpleShow({SimpleSong("1", 8)}));
  WriteText(reference.showFolder / "Test Show-2.0.logdata", text);
  auto& read = reference.Start();
  QCOMPARE(read.GetLogVersion(), std::string("2.0"));
  QVERIFY(read.GetInvertedLoopEventCount() > 0);
  QCOMPARE(engine.GetInvertedLoopEventCount(), read.GetInvertedLoopEventCount());
  QCOMPARE(engine.GetInvertedLoopEventDescription(), read.GetInvertedLoopEventDescription());
  QCOMPARE(engine.GetTempoScaleWarnings(), read.GetTempoScaleWarnings());
  QCOMPARE(engine.GetModifiedClickEditLog(), read.GetModifiedClickEditLog());
  const QString clicks = QString::fromStdString(engine.GetModifiedClickEditLog());
  QVERIFY2(clicks.contains("L6") && clicks.contains("changed to 8"), qPrintable(clicks));
  QCOMPARE(engine.GetSongLog()->GetClicks()[0].int_value(), 8);
  QCOMPARE(engine.GetSongLog()->GetMarkers().size(), std::size_t(0));
  const CL::SongLog* before = replaced.FindSongLog("1");
  QVERIFY(before);
  QCOMPARE(before->GetMarkers().size(), std::size_t(1));
  QCOMPARE(static_cast<const cmn::VandEvent*>(&before->GetMarkers()[0]), old);
  QCOMPARE(old->value(), std::string("Old"));

  // The cut plays: the plan is the new log's.
  engine.Play();
  f.Advance(2500);
  QCOMPARE(engine.GetTickIndex(), 6500u);
}

QTEST_MAIN(TstPlayerChangeLog)
#include "tst_player_changelog.moc"
