/*
 * Tests how a change log is written to and read from its JSON text and its file. The tests cover
 * round trips through ToJson/FromJson and through SaveToFile and the file constructor, broken or
 * newer-format text being refused with messages that name the file, the clean-up done at load,
 * size and event limits, versions read from file names, the choice of the newest readable log in a
 * folder, deep copies, and keeping local logs aside. The helpers in the anonymous namespace build
 * a log holding every record kind, compare two logs member by member, rewrite single-quoted JSON,
 * and run a check in a forked child. Each slot makes its own QTemporaryDir, so no test sees
 * another's files. Data-driven slots fill rows in their _data method and read them back with
 * QFETCH.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "CL/ChangeLog.h"
#include "CL/Editor.h"
#include "CL/Errors.h"
#include "CL/KeptCopies.h"

namespace fs = std::filesystem;

namespace {

// Opens in binary mode so the bytes land exactly as given, with no newline translation, and
// truncates any file already there. Tests use it to plant earlier contents such as "previous" and
// to write deliberately broken logs.
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Reads the whole file as raw bytes so comparisons are byte-exact. The range runs from the
// stream's buffer to end-of-stream, so a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A log holding every kind of record.
CL::ChangeLog FullLog() {
  // Every setter below gets a non-default value, so a member the writer or reader drops shows up
  // as a difference in CompareLogs.
  CL::ChangeLog log;
  log.SetShowIdentifier("demo");
  log.SetVersion(cmn::VANDVersion(3, 1));
  log.SetModifiedTime(1765432100);
  log.SetNextSfxSuffix(4);
  // Two network paths that differ in every member. The output path id "6f1c" is the one the
  // sound-effect properties point at below.
  log.SetNetworks({CL::NetworkPath("NETWORK0", "QLab", "127.0.0.1", 53000, 0),
                   CL::NetworkPath("NETWORK1", "Lights", "10.0.0.2", 8000, 1)});
  log.SetOutputPath(CL::OutputPath("6f1c", "Stage Left", "alsa:1", "Card 1"));
  CL::SfxProperties p;
  p.setName("Door");
  p.setEffectId("door");
  p.setEffectIdIndex(2);
  p.setOutputPath("6f1c");
  p.setRepeats(-1);
  p.setVolume(0.3f);
  p.setPan(0.25f);
  p.setReverb(0.1f);
  p.fadeIn = 20;
  p.fadeOut = 500;
  // Both sound effects share the same properties. The second passes a fourth argument of true, and
  // roundTripEveryKind checks that it reads back with code 'R'.
  log.AppendSfx(CL::Sfx(0, "sfx.1", p));
  log.AppendSfx(CL::Sfx(960, "sfx.2", p, true));
  // GetOrCreateSongLog returns a reference into the log, so the events added through s stay in the
  // returned log.
  CL::SongLog& s = log.GetOrCreateSongLog("1");
  s.attacca = 1;
  s.attaccaSet = true;
  s.Add(CL::Vamp(24000, 28000, "V12", 0));
  s.Add(CL::Repeat(9000, 13000, "A5", 2));
  s.Add(CL::Cut(30000, 31000, "B15", 0));
  s.Add(CL::Transpose(1000, 5000, "C1", -3));
  s.Add(CL::TempoScale(40000, 52000, "D20", 0.75));
  // The marker text holds a multi-byte UTF-8 sequence and an escaped double quote, to test string
  // escaping in both directions; it is built without J, so the quotes stay as they are.
  s.Add(CL::Marker(9000, "Letter A \xE2\x99\xAA \"quoted\"", "E5"));
  s.Add(CL::Click(5000, 8000, "L3", 4));
  s.Add(CL::Fermata(60000, 61000, "M30", 0));
  s.Add(CL::Caesura(15037, "N7.3", 0));
  s.Add(CL::Osc(18000, "S9", CL::OscProperties("/cue/5/go", "NETWORK0")));
  // A second song with a non-numeric key and a marker with empty text at tick 0, so empty strings
  // and tick zero must also survive.
  log.GetOrCreateSongLog("10A").Add(CL::Marker(0, "", "E1"));
  return log;
}

// A failing QCOMPARE or QVERIFY here returns only from this helper, and the calling slot keeps
// running. Sound effects are compared by position, so their order must survive. Songs are matched
// by key through FindSongLog, so map order does not matter. Events are compared through
// GetAllEvents in the order each song log returns them.
void CompareLogs(const CL::ChangeLog& a, const CL::ChangeLog& b) {
  QCOMPARE(a.GetVersion(), b.GetVersion());
  QCOMPARE(a.GetModifiedTime(), b.GetModifiedTime());
  QCOMPARE(a.GetNextSfxSuffix(), b.GetNextSfxSuffix());
  QCOMPARE(a.GetShowIdentifier(), b.GetShowIdentifier());
  QVERIFY(a.GetNetworks() == b.GetNetworks());
  QVERIFY(a.GetOutputPaths() == b.GetOutputPaths());
  QCOMPARE(a.GetSfxs().size(), b.GetSfxs().size());
  for (std::size_t i = 0; i < a.GetSfxs().size(); ++i) {
    QVERIFY(*a.GetSfxs()[i] == *b.GetSfxs()[i]);
  }
  QCOMPARE(a.GetSongLogs().size(), b.GetSongLogs().size());
  for (const auto& [song, log] : a.GetSongLogs()) {
    const CL::SongLog* other = b.FindSongLog(song);
    QVERIFY(other != nullptr);
    QCOMPARE(log.attacca, other->attacca);
    QCOMPARE(log.attaccaSet, other->attaccaSet);
    const auto ea = log.GetAllEvents();
    const auto eb = other->GetAllEvents();
    QCOMPARE(ea.size(), eb.size());
    // The event id is the failure message, so a mismatch names the event that differs.
    for (std::size_t i = 0; i < ea.size(); ++i) QVERIFY2(*ea[i] == *eb[i], ea[i]->EventId().c_str());
  }
}

// JSON written with single quotes for readability.
std::string J(const char* text) {
  // Every apostrophe becomes a double quote, so text passed through here cannot hold a literal
  // apostrophe. For example, {'a':'b'} becomes {"a":"b"}.
  std::string s(text);
  for (char& c : s) {
    if (c == '\'') c = '"';
  }
  return s;
}

// Runs `check` in a child process, so that a crash there (a stack
// overflow) fails the test instead of ending the test run. Empty when the
// check passed; otherwise how the child ended.
QString InChild(const std::function<bool()>& check) {
  // The child gets a copy of the parent's memory, including `check`'s captures, so the lambda can
  // read the caller's locals by reference.
  const pid_t child = fork();
  if (child == 0) {
    bool ok = false;
    try {
      // An exception thrown by the check counts as a failed check, not as a crash.
      ok = check();
    } catch (...) {
    }
    // _exit ends the child without running atexit handlers or flushing stdio buffers copied from
    // the parent, so the child neither repeats the parent's output nor tears down the test
    // framework.
    _exit(ok ? 0 : 1);
  }
  // fork returns a negative value when no child could be made, and the test then fails with this
  // text.
  if (child < 0) return "no child process";
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "lost the child process";
  // A signal, such as the one a stack overflow raises, is reported with its number rather than
  // taking down the whole test run.
  if (WIFSIGNALED(status)) return QString("crashed with signal %1").arg(WTERMSIG(status));
  return WEXITSTATUS(status) == 0 ? QString() : QString("the check failed");
}

// The format header with a trailing comma and no closing brace. Each test appends its own members
// and the closing brace, e.g. kMinimal + J("'songs':{}}") is a complete, empty log.
const std::string kMinimal = J("{'format':'vand-logdata','formatVersion':'1.0','minReaderVersion':'1.0',");

}  // namespace

// Each private slot is one Qt test. Slots ending in _data supply rows to the slot of the same name
// without the suffix.
class TestChangeLogFile : public QObject {
  Q_OBJECT

 private slots:
  void roundTripEveryKind() {
    const CL::ChangeLog log = FullLog();
    const std::string json = log.ToJson();
    // The second argument is the show identifier to check against, and the third is the file name
    // quoted in error messages.
    const CL::ChangeLog back = CL::ChangeLog::FromJson(json, "demo", "test");
    CompareLogs(log, back);
    QVERIFY(back.GetLoadReport().empty());
    // Writing the read-back log gives the same text, so the output is deterministic and nothing is
    // lost or reordered in one cycle.
    QCOMPARE(back.ToJson(), json);  // writing again gives the same text
    // An exact float comparison: 0.3f must come back bit for bit.
    QCOMPARE(back.GetSfxs()[0]->sfx_properties().volume(), 0.3f);
    QCOMPARE(back.GetSfxs()[1]->code(), (unsigned char)'R');
  }

  void fileRoundTripAndIdentity() {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // The identity file names the show "demo", which matches the identifier FullLog sets, so the
    // read below passes the show check.
    WriteText(folder / "identity.json", J("{'identifier':'demo','showName':'Demo Show'}"));
    const fs::path file = folder / CL::ChangeLog::MakeFileName("Demo Show", cmn::VANDVersion(3, 1));
    // The file name is the show name, a dash, the major.minor version and the .logdata extension.
    QCOMPARE(file.filename().string(), std::string("Demo Show-3.1.logdata"));
    FullLog().SaveToFile(file);
    const CL::ChangeLog read(file, folder / "identity.json");
    CompareLogs(FullLog(), read);
    // Only the log file is left in the folder (no temporary file).
    int entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      (void)e;
      ++entries;
    }
    // identity.json and the log itself; a leftover temporary file from the save would make three.
    QCOMPARE(entries, 2);
    // Another show's identity refuses the log.
    WriteText(folder / "other.json", J("{'identifier':'other'}"));
    // The identifier "other" does not match the log's "demo", so the read must fail. The
    // version-error clause comes first, so that kind of error is reported as the wrong type
    // instead of being caught by the runtime_error clause.
    try {
      CL::ChangeLog wrong(file, folder / "other.json");
      QFAIL("read another show's log");
    } catch (const CL::ChangeLogVersionError&) {
      QFAIL("wrong exception type");
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString(e.what()).contains("belongs to the show \"demo\", not to the show \"other\""), e.what());
      QVERIFY(QString(e.what()).contains("Demo Show-3.1.logdata"));
    }
    // No identity file: no show check.
    const CL::ChangeLog noIdentity(file, folder / "missing.json");
    QCOMPARE(noIdentity.GetVersion(), cmn::VANDVersion(3, 1));
  }

  void unknownCodesAndFieldsAreKept() {
    // Code 'Z' is not a known event kind and goes to the song's unknown events. The marker carries
    // an unknown "color" member, and the top level an unknown "future" member. All must be written
    // back.
    const std::string text = std::string(kMinimal) + J("'future':{'a':[1,2,3]},'songs':{'1':{'events':["
                                                       "{'code':'Z','id':'Z1','start':5,'end':9,'extra':{'x':true}},"
                                                       "{'code':'E','id':'E1','start':7,'text':'m','color':'red'}]}}}");
    const CL::ChangeLog log = CL::ChangeLog::FromJson(text, "", "t");
    const CL::SongLog* song = log.FindSongLog("1");
    QVERIFY(song);
    QCOMPARE(song->GetUnknownEvents().size(), std::size_t(1));
    QCOMPARE(song->GetMarkers().size(), std::size_t(1));
    const std::string written = log.ToJson();
    // Either spelling is accepted, since the writer may put a space after the member's colon.
    QVERIFY(written.find(J("'future': {'a':[1,2,3]}")) != std::string::npos ||
            written.find(J("'future':{'a':[1,2,3]}")) != std::string::npos);
    QVERIFY(written.find(J("'extra':{'x':true}")) != std::string::npos);
    const CL::ChangeLog again = CL::ChangeLog::FromJson(written, "", "t");
    // Reading what was written and writing again gives the same text, so the unknown parts stay
    // stable across cycles.
    QCOMPARE(again.ToJson(), written);
  }

  // Unknown members are kept however deep they nest, and write back as read.
  void deepUnknownMembersAreKept_data() {
    // "where" puts the deep value either in an unknown top-level member or inside an event of an
    // unknown kind. "shape" picks nested arrays or nested objects.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("depth");
    QTest::newRow("top-level member, arrays 100 000 deep") << QString("top") << QString("array") << 100000;
    QTest::newRow("top-level member, objects 100 000 deep") << QString("top") << QString("object") << 100000;
    QTest::newRow("unknown event kind, arrays 200 000 deep") << QString("event") << QString("array") << 200000;
  }
  void deepUnknownMembersAreKept() {
    QFETCH(QString, where);
    QFETCH(QString, shape);
    QFETCH(int, depth);
    const std::size_t n = static_cast<std::size_t>(depth);
    std::string deep;
    if (shape == "array") {
      // For example, depth 3 gives "[[[]]]".
      deep = std::string(n, '[') + std::string(n, ']');
    } else {
      // For example, depth 2 gives {"a":{"a":1}}: n openings, the value 1, then n closing braces.
      for (std::size_t i = 0; i < n; ++i) deep += J("{'a':");
      deep += "1" + std::string(n, '}');
    }
    // In the "top" case the only event is a known marker, so no unknown events are expected. In
    // the "event" case the deep value hangs off the one 'Z' event.
    const std::string text =
        where == "top"
            ? kMinimal + "\"future\":" + deep + J(",'songs':{'1':{'events':[{'code':'E','id':'E1','start':7}]}}}")
            : kMinimal + J("'songs':{'1':{'events':[{'code':'Z','id':'Z1','start':5,'deep':") + deep + "}]}}}";
    // The whole read, write and read runs in a forked child, so a recursive parser or writer that
    // overflows its stack fails this row instead of ending the run.
    const QString failure = InChild([&] {
      const CL::ChangeLog log = CL::ChangeLog::FromJson(text, "", "Deep-1.0.logdata");
      const std::string written = log.ToJson();
      const CL::ChangeLog again = CL::ChangeLog::FromJson(written, "", "Deep-1.0.logdata");
      const CL::SongLog* song = again.FindSongLog("1");
      // The deep text must appear unchanged in the output, a second write must match the first,
      // and the unknown-event count must be one only when the deep value sat in an unknown event.
      return written.find(deep) != std::string::npos && again.ToJson() == written && song != nullptr &&
             song->GetUnknownEvents().size() == (where == "event" ? 1u : 0u);
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
  }

  // Many events of one id (or none, at one tick) get the suffixes 2, 3, ...
  // in order; renaming them takes linear time, so a log of a hundred
  // thousand such markers still reads at once.
  void manyEventsOfOneIdAreRenamedInOrder() {
    constexpr int kCount = 100000;
    std::string events;
    // Each pass adds a marker with id E1 at tick 5 and a marker with no id at tick 9. An event
    // without an id is named from its code and start tick, here E9, as the expected ids below
    // show.
    for (int i = 0; i < kCount; ++i) {
      events += (i ? "," : "") + J("{'code':'E','id':'E1','start':5},{'code':'E','start':9}");
    }
    const CL::ChangeLog log =
        CL::ChangeLog::FromJson(kMinimal + J("'songs':{'1':{'events':[") + events + "]}}}", "", "t");
    const CL::MarkerSequence& markers = log.FindSongLog("1")->GetMarkers();
    QCOMPARE(markers.size(), std::size_t(2 * kCount));
    // Markers are ordered by tick, so all the tick-5 markers come first. For example, with a count
    // of 3 the ids are E1, E1_2, E1_3, E9, E9_2, E9_3.
    for (int i = 0; i < kCount; ++i) {
      const std::string suffix = i == 0 ? "" : "_" + std::to_string(i + 1);
      QCOMPARE(markers[i].EventId(), "E1" + suffix);
      QCOMPARE(markers[kCount + i].EventId(), "E9" + suffix);
    }
    // Every E1 but the first is renamed (kCount - 1), and every id-less marker is renamed
    // (kCount), giving 2 * kCount - 1.
    QCOMPARE(log.GetLoadReport().renamedEventIds.size(), std::size_t(2 * kCount - 1));
  }

  void brokenFiles_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    // Each row is a tag, the bytes to parse and a phrase the error message must contain.
    auto row = [](const char* tag, const std::string& text, const char* expected) {
      QTest::newRow(tag) << QByteArray::fromStdString(text) << QString(expected);
    };
    const std::string m = kMinimal;
    row("empty", "", "not valid JSON");
    row("truncated", m + J("'songs':{'1':{'events':[{'code':'E'"), "not valid JSON");
    row("not an object", "[1,2]", "must hold a JSON object");
    row("other format", J("{'format':'something'}"), "\"format\" is not");
    row("no format", J("{'songs':{}}"), "\"format\" is missing");
    row("bad version", m + J("'version':'3.x'}"), "\"version\" is not a version");
    // Ticks must fit an unsigned 32-bit value. The message locates the problem by path, here
    // songs."1".events[0].
    row("negative tick", m + J("'songs':{'1':{'events':[{'code':'E','id':'E','start':-5}]}}}"),
        "songs.\"1\".events[0]: \"start\" must be a whole number from 0 to 4294967295");
    row("tick too large", m + J("'songs':{'1':{'events':[{'code':'N','start':4294967296}]}}}"),
        "\"start\" must be a whole number");
    row("fractional tick", m + J("'songs':{'1':{'events':[{'code':'N','start':1.5}]}}}"),
        "\"start\" must be a whole number");
    row("region without end", m + J("'songs':{'1':{'events':[{'code':'B','start':1}]}}}"), "\"end\" is missing");
    row("repeat count", m + J("'songs':{'1':{'events':[{'code':'A','start':1,'end':5,'int':900}]}}}"),
        "\"int\" must be a whole number from 1 to 500");
    row("transpose range", m + J("'songs':{'1':{'events':[{'code':'C','start':1,'end':5,'int':-7}]}}}"),
        "\"int\" must be a whole number from -6 to 6");
    row("tempo as text", m + J("'songs':{'1':{'events':[{'code':'D','start':1,'end':5,'float':'1'}]}}}"),
        "\"float\" must be a number");
    // 1e400 overflows a double, so the parser refuses it as invalid JSON rather than as an
    // out-of-range value.
    row("huge number", m + J("'songs':{'1':{'events':[{'code':'D','start':1,'end':5,'float':1e400}]}}}"),
        "not valid JSON");
    row("NaN literal", m + J("'songs':{'1':{'events':[{'code':'D','start':1,'end':5,'float':NaN}]}}}"),
        "not valid JSON");
    row("long code", m + J("'songs':{'1':{'events':[{'code':'EE','start':1}]}}}"), "\"code\" must be one character");
    row("control code", m + J("'songs':{'1':{'events':[{'code':'\\u0001','start':1}]}}}"),
        "must be a printable character");
    row("sfx in a song", m + J("'songs':{'1':{'events':[{'code':'Q','start':1}]}}}"),
        "sound effects belong in \"soundEffects\"");
    row("osc missing", m + J("'songs':{'1':{'events':[{'code':'S','start':1}]}}}"), "\"osc\" must be an object");
    row("id too long",
        m + J("'songs':{'1':{'events':[{'code':'E','start':1,'id':'") + std::string(300, 'x') + J("'}]}}}"),
        "\"id\" is longer than 256 bytes");
    row("events not array", m + J("'songs':{'1':{'events':{}}}}"), "must be an array");
    row("empty song key", m + J("'songs':{'':{}}}"), "a song number must be 1 to 64 bytes");
    row("duplicate song", m + J("'songs':{'1':{},'1':{}}}"), "the song appears twice");
    row("attacca range", m + J("'songs':{'1':{'attacca':3}}}"), "\"attacca\" must be a whole number from 0 to 2");
    row("port range", m + J("'networks':[{'networkId':'N','port':3000000000}]}"),
        "networks[0]: \"port\" must be a whole number from -2147483648 to 2147483647");
    row("sfx pan", m + J("'soundEffects':[{'id':'sfx.1','pan':1e39}]}"), "\"pan\" is too large");
    row("sfx fade", m + J("'soundEffects':[{'id':'sfx.1','fadeOut':70000}]}"),
        "\"fadeOut\" must be a whole number from 0 to 65535");
    row("output path id", m + J("'outputPaths':[{'id':''}]}"), "\"id\" is empty");
    // The byte 0xFF can never occur in UTF-8, so the parser rejects the text as a whole.
    row("bad utf-8", m + J("'showIdentifier':'\xff'}"), "not valid JSON");
    // 100 000 unclosed brackets. This must give an error, not a stack overflow.
    row("deep nesting", m + J("'x':") + std::string(100000, '['), "not valid JSON");
    // Counted before any event is read: "{}" stands for an event.
    const auto events = [](std::size_t n) {
      std::string list = "[";
      for (std::size_t i = 0; i < n; ++i) list += i == 0 ? "{}" : ",{}";
      return list + "]";
    };
    const std::size_t most = CL::ChangeLog::kMaxEvents;
    // One event above kMaxEvents. The expected message gives that limit as 1048576.
    row("more events than a log may hold", m + J("'songs':{'1':{'events':") + events(most + 1) + "}}}",
        "top level: it holds 1048577 events, more than the 1048576 a change log may hold");
    // One sound effect plus two songs of kMaxEvents / 2 events each is one above the limit, so the
    // count spans songs and sound effects together.
    row("songs and sound effects together over the limit",
        m + J("'soundEffects':") + events(1) + J(",'songs':{'1':{'events':") + events(most / 2) +
            J("},'2':{'events':") + events(most / 2) + "}}}",
        "it holds 1048577 events");
  }

  // A broken file gives a readable runtime_error naming the file, and an
  // editor that tries to load it keeps its log.
  void brokenFiles() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    // Each row's bytes are tried twice: through FromJson, and as a file loaded by an editor.
    const std::string bytes = text.toStdString();
    try {
      CL::ChangeLog::FromJson(bytes, "", "Broken-1.0.logdata");
      QFAIL("accepted");
    } catch (const CL::ChangeLogVersionError&) {
      QFAIL("version error");
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(expected), e.what());
      // The message starts with the file name only, as passed to FromJson, followed by the reason.
      QVERIFY2(QString::fromUtf8(e.what()).startsWith("The change log \"Broken-1.0.logdata\" cannot be read: "),
               e.what());
    }

    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "Broken-1.0.logdata";
    WriteText(file, bytes);
    // The editor starts from FullLog with song 1 selected, so a failed load must leave both the
    // log and the selection's song intact.
    CL::Editor editor(FullLog());
    editor.SelectSongLogForEditing("1");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, editor.LoadChangeLogFile(file, {}));
    // The editor's log still equals FullLog after the throw, so the load replaces nothing until
    // the file has been read in full.
    CompareLogs(editor.GetChangeLog(), FullLog());
  }

  void newerFormatIsRefused() {
    // minReaderVersion 2.0 asks for a newer reader than this one, which is refused with its own
    // exception type.
    const std::string text = J("{'format':'vand-logdata','formatVersion':'2.0','minReaderVersion':'2.0','songs':{}}");
    try {
      CL::ChangeLog::FromJson(text, "", "Demo-4.0.logdata");
      QFAIL("accepted");
    } catch (const CL::ChangeLogVersionError& e) {
      // The message names the version the file needs and the file itself.
      QVERIFY2(QString(e.what()).contains("needs version 2.0"), e.what());
      QVERIFY(QString(e.what()).contains("Demo-4.0.logdata"));
    }
    // A newer minor format of the same major is read.
    const std::string minor = J("{'format':'vand-logdata','formatVersion':'1.7','minReaderVersion':'1.3','songs':{}}");
    QCOMPARE(CL::ChangeLog::FromJson(minor, "", "x").GetSongLogs().size(), std::size_t(0));
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "Demo-4.0.logdata";
    WriteText(file, text);
    CL::Editor editor(FullLog());
    // Loading the newer-format file through the editor throws the version error and leaves the
    // editor's version at 3.1.
    QVERIFY_THROWS_EXCEPTION(CL::ChangeLogVersionError, editor.LoadChangeLogFile(file, {}));
    QCOMPARE(editor.GetVersion(), cmn::VANDVersion(3, 1));
  }

  // Inverted regions are swapped, tempo scales clamped, overlaps and empty
  // regions dropped, duplicate or missing ids renamed; one line each.
  void normalisationAtLoad() {
    // V1 is an inverted vamp (2000 to 1000), so it is swapped to 1000..2000. A1 (1500 to 2500)
    // overlaps the vamp and is removed. D1's 3.0 is clamped to 2.0. D2 overlaps D1 and is removed.
    // D3's 0.1 is clamped to 0.5. B1 covers no ticks and is removed. The second E1 becomes E1_2,
    // and the id-less marker at tick 30 becomes E30.
    const std::string text = std::string(kMinimal) + J("'songs':{'1':{'events':["
                                                       "{'code':'@','id':'V1','start':2000,'end':1000,'int':0},"
                                                       "{'code':'A','id':'A1','start':1500,'end':2500,'int':2},"
                                                       "{'code':'D','id':'D1','start':0,'end':100,'float':3.0},"
                                                       "{'code':'D','id':'D2','start':50,'end':150,'float':1.0},"
                                                       "{'code':'D','id':'D3','start':200,'end':300,'float':0.1},"
                                                       "{'code':'B','id':'B1','start':700,'end':700},"
                                                       "{'code':'E','id':'E1','start':10,'text':'a'},"
                                                       "{'code':'E','id':'E1','start':20,'text':'b'},"
                                                       "{'code':'E','start':30,'text':'c'}]}}}");
    const CL::ChangeLog log = CL::ChangeLog::FromJson(text, "", "t");
    const CL::LoadReport& r = log.GetLoadReport();
    const CL::SongLog& s = *log.FindSongLog("1");
    QCOMPARE(s.GetVamps().size(), std::size_t(1));
    QCOMPARE(s.GetVamps()[0].start(), 1000u);
    QCOMPARE(s.GetVamps()[0].end(), 2000u);
    QCOMPARE(r.invertedLoopEvents.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(r.invertedLoopEvents[0]).contains("V1"));
    QVERIFY(s.GetRepeats().empty());  // overlapped the vamp
    QCOMPARE(s.GetTempoScales().size(), std::size_t(2));
    QCOMPARE(s.GetTempoScales()[0].float_value(), 2.0f);
    QCOMPARE(s.GetTempoScales()[1].float_value(), 0.5f);
    // Two warnings for the clamped scales (3.0 to 2.0 and 0.1 to 0.5) and one for D2, which
    // overlapped D1 and was removed.
    QCOMPARE(r.tempoScaleWarnings.size(), std::size_t(3));  // two clamped, one overlapping removed
    QVERIFY(s.GetCuts().empty());
    // The empty cut B1 and the repeat A1 that overlapped the vamp.
    QCOMPARE(r.removedEvents.size(), std::size_t(2));  // empty cut, overlapping repeat
    QCOMPARE(s.GetMarkers().size(), std::size_t(3));
    QCOMPARE(s.GetMarkers()[0].EventId(), std::string("E1"));
    QCOMPARE(s.GetMarkers()[1].EventId(), std::string("E1_2"));
    QCOMPARE(s.GetMarkers()[2].EventId(), std::string("E30"));
    // The duplicate E1 and the marker that had no id.
    QCOMPARE(r.renamedEventIds.size(), std::size_t(2));
  }

  // Whatever the records hold (their setters take any value) is
  // saved and loads again: a saved log that does not load bricks the show.
  void savedLogsLoadAgain_data() {
    // Each row stores a value that the setters accept as given, including ranges another scale
    // might use (pan 50, reverb 100) and negatives, and the saved file must read back with the
    // same value.
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::newRow("port above 65535") << "port" << 99999.0;
    QTest::newRow("negative port") << "port" << -1.0;
    QTest::newRow("mode 2") << "mode" << 2.0;
    QTest::newRow("pan 0-100") << "pan" << 50.0;
    QTest::newRow("negative pan") << "pan" << -0.5;
    QTest::newRow("reverb 0-100") << "reverb" << 100.0;
    QTest::newRow("typed gain") << "volume" << 54.6;
    QTest::newRow("no effect index") << "effectIndex" << -1.0;
    QTest::newRow("repeats -2") << "repeats" << -2.0;
  }

  void savedLogsLoadAgain() {
    QFETCH(QString, field);
    QFETCH(double, value);
    CL::Editor editor(FullLog());
    // Network members go through UpdateNetworks. Every other field is set on the first sound
    // effect's properties and applied through EditSoundEffectSFXPropertyValues.
    if (field == "port" || field == "mode") {
      CL::NetworkPathVectorT nets = editor.GetChangeLog().GetNetworks();
      (field == "port" ? nets[0].Port : nets[0].Mode) = static_cast<Int32>(value);
      editor.UpdateNetworks(nets);
    } else {
      CL::SfxProperties p = editor.GetChangeLog().GetSfxs()[0]->GetSfxProperties();
      if (field == "pan") p.setPan(static_cast<float>(value));
      if (field == "reverb") p.setReverb(static_cast<float>(value));
      if (field == "volume") p.setVolume(static_cast<float>(value));
      if (field == "effectIndex") p.setEffectIdIndex(static_cast<Int32>(value));
      if (field == "repeats") p.setRepeats(static_cast<Int32>(value));
      editor.EditSoundEffectSFXPropertyValues(*editor.GetChangeLog().GetSfxs()[0], p);
    }
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "Show-1.1.logdata";
    editor.GetChangeLog().SaveToFile(file);
    // An empty identity path skips the show check, so the saved file is compared purely on its
    // contents.
    CompareLogs(CL::ChangeLog(file, {}), editor.GetChangeLog());
  }

  // A log that would not read back is not written; an id renamed at load
  // stays within the length the reader takes.
  void unreadableLogsAreNotWritten() {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "Show-1.1.logdata";
    // The earlier contents that a refused save must leave untouched.
    WriteText(file, "previous");
    CL::ChangeLog log = FullLog();
    CL::SfxProperties p;
    // A NaN volume cannot be written as a JSON number, so the text would not parse again.
    p.setVolume(std::numeric_limits<float>::quiet_NaN());
    log.GetSfxs()[0]->SetSfxProperties(p);
    try {
      log.SaveToFile(file);
      QFAIL("saved a NaN");
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString(e.what()).contains("would not load again"), e.what());
    }
    QCOMPARE(ReadText(file), std::string("previous"));
    CL::Editor editor(FullLog());
    // The editor refuses to add a sound effect carrying the NaN property with EditorError, and its
    // log keeps its two sound effects.
    QVERIFY_THROWS_EXCEPTION(CL::EditorError, editor.AddSoundEffect(CL::Sfx(0, "sfx.9", p)));
    QCOMPARE(editor.GetChangeLog().GetSfxs().size(), std::size_t(2));

    // An id of exactly 256 bytes, the longest the reader takes. Suffixing the duplicate as ..._2
    // would make 258 bytes, so the second marker is named E20 from its code and tick instead.
    const std::string longId(256, 'x');
    const std::string text = std::string(kMinimal) + J("'songs':{'1':{'events':[{'code':'E','id':'") + longId +
                             J("','start':10},{'code':'E','id':'") + longId + J("','start':20}]}}}");
    const CL::ChangeLog read = CL::ChangeLog::FromJson(text, "", "t");
    QCOMPARE(read.FindSongLog("1")->GetMarkers()[1].EventId(), std::string("E20"));
    // The renamed log saves and reads back with both markers, so renaming never produces an id the
    // reader would refuse.
    read.SaveToFile(file);
    QCOMPARE(CL::ChangeLog(file, {}).FindSongLog("1")->GetMarkers().size(), std::size_t(2));
  }

  // A log is never written larger than the reader takes: at exactly the
  // limit it is written and reads back; a byte more is refused and the file
  // on disk stays (guards against a save that never opens again).
  void logsLargerThanTheReaderTakesAreNotWritten_data() {
    QTest::addColumn<int>("over");  // bytes above the limit
    QTest::newRow("at the limit") << 0;
    QTest::newRow("a byte over") << 1;
  }
  void logsLargerThanTheReaderTakesAreNotWritten() {
    QFETCH(int, over);
    const std::size_t limit = CL::ChangeLog::kMaxFileBytes;
    // Marker ids run from E1000000 upward and keep the same digit count, so every marker adds the
    // same overhead to the text apart from its name length.
    const auto marker = [](int i, std::size_t length) {
      return CL::Marker(1000000 + i, std::string(length, 'x'), "E" + std::to_string(1000000 + i));
    };
    // What one more marker adds to the text, besides its name.
    CL::ChangeLog small = FullLog();
    small.GetOrCreateSongLog("2").Add(marker(0, 0));
    // The text with one empty-named marker. The difference after adding a second gives perMarker,
    // the bytes one marker adds besides its name.
    const std::size_t one = small.ToJson().size();
    small.GetOrCreateSongLog("2").Add(marker(1, 0));
    const std::size_t perMarker = small.ToJson().size() - one;

    CL::ChangeLog log = FullLog();
    CL::SongLog& song = log.GetOrCreateSongLog("2");
    constexpr std::size_t kName = 60000;
    int count = 0;
    // Adds 60 000-byte markers while another one plus a final marker still fit under the limit,
    // keeping the estimate one step ahead of the real size.
    for (std::size_t size = one; size + kName + 2 * perMarker <= limit; size += kName + perMarker) {
      song.Add(marker(count++, kName));
    }
    // The name length that brings the text to exactly limit + over bytes once the final marker is
    // added. For example, a text 100 bytes short of the limit with a per-marker overhead of 40
    // gives a name of 60 bytes (61 for the over row).
    const std::size_t last = limit + std::size_t(over) - log.ToJson().size() - perMarker;
    // last is unsigned, so this also catches a wrap-around if the loop overshot the limit.
    QVERIFY(last <= kName + perMarker);
    song.Add(marker(count, last));

    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "Show-3.2.logdata";
    WriteText(file, "previous");
    if (over == 0) {
      log.SaveToFile(file);
      // The saved file is exactly kMaxFileBytes long and still reads back with every marker.
      QCOMPARE(fs::file_size(file), limit);
      QCOMPARE(CL::ChangeLog(file, {}).FindSongLog("2")->GetMarkers().size(), std::size_t(count + 1));
      return;
    }
    try {
      log.SaveToFile(file);
      QFAIL("saved");
    } catch (const std::runtime_error& e) {
      // limit + 1 bytes is reported against the 64 MiB that a change log may take, and the
      // existing file is left unchanged.
      QVERIFY2(QString(e.what()).contains("would not load again. It would take " + QString::number(limit + 1) +
                                          " bytes, more than the 64 MiB a change log may take."),
               e.what());
    }
    QCOMPARE(ReadText(file), std::string("previous"));
  }

  // A file over the limit is named as too large, by name only, whatever it
  // holds (it read as "cannot be read" with the path of this computer).
  void logsLargerThanTheLimitAreNamedTooLarge() {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "Show-3.2.logdata";
    WriteText(file, "{");
    // The file is padded to one byte over kMaxFileBytes. Its contents are not valid JSON, so the
    // size must be checked before any parsing.
    fs::resize_file(file, CL::ChangeLog::kMaxFileBytes + 1);
    try {
      CL::ChangeLog read(file, {});
      QFAIL("read");
    } catch (const std::runtime_error& e) {
      // The message gives only the file name and the byte count: 67108865, which is 64 MiB plus
      // one.
      QCOMPARE(QString::fromUtf8(e.what()),
               QStringLiteral("The change log \"Show-3.2.logdata\" is too large: 67108865 bytes, more than the 64 MiB "
                              "a change log may take."));
    }
  }

  void saveFailureKeepsThePreviousFile() {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // The target is a folder that holds a file: the rename cannot replace it.
    const fs::path target = folder / "Show-1.0.logdata";
    // The target path is a non-empty folder, so writing the log in its place fails.
    fs::create_directory(target);
    WriteText(target / "keep", "previous");
    try {
      FullLog().SaveToFile(target);
      QFAIL("saved over a folder");
    } catch (const std::runtime_error& e) {
      // The error names the target file.
      QVERIFY2(QString(e.what()).contains("Show-1.0.logdata"), e.what());
    }
    QCOMPARE(ReadText(target / "keep"), std::string("previous"));
    int entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      (void)e;
      ++entries;
    }
    // Only the target folder remains; no temporary file is left beside it.
    QCOMPARE(entries, 1);  // no temporary file left
    // Saving into a folder that does not exist throws rather than creating it.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, FullLog().SaveToFile(folder / "missing" / "x.logdata"));
    // Saving over an existing log replaces it whole.
    const fs::path file = folder / "Show-1.1.logdata";
    WriteText(file, "old contents");
    // An existing file with other text is replaced whole, and the result reads back as FullLog.
    FullLog().SaveToFile(file);
    CompareLogs(CL::ChangeLog(file, {}), FullLog());
  }

  void fileNames() {
    QCOMPARE(CL::ChangeLog::MakeFileName("A/B:C*D?\"E<F>G|H\\I", cmn::VANDVersion(2, 10)),
             std::string("A_B_C_D__E_F_G_H_I-2.10.logdata"));
    // The version is the text after the last dash and before the extension, so a dash in the show
    // name is kept.
    QCOMPARE(CL::ChangeLog::VersionTextOfFileName("My-Show-3.1.logdata"), std::string("3.1"));
    QCOMPARE(CL::ChangeLog::VersionTextOfFileName("notes.logdata"), std::string());
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    for (const char* name : {"Show-2.9.logdata", "Show-2.10.logdata", "Show-1.99.logdata", "notes.logdata",
                             "Show-9.0.txt", "Show-x.y.logdata"}) {
      WriteText(folder / name, "{}");
    }
    // Versions compare as numbers, so 2.10 beats 2.9 and 1.99. Names without a version, another
    // extension and non-numeric parts are ignored.
    QCOMPARE(CL::ChangeLog::FindNewestLogFile(folder).filename().string(), std::string("Show-2.10.logdata"));
    QVERIFY(CL::ChangeLog::FindNewestLogFile(folder / "none").empty());
    std::error_code error;
    // A folder that does not exist gives an empty path, and the error_code overload also reports
    // the failure.
    QVERIFY(CL::ChangeLog::FindNewestLogFile(folder / "none", error).empty());
    QVERIFY(error);
  }

  void logFileVersions_data() {
    QTest::addColumn<QString>("name");
    // Each component must be plain digits from 0 to 255, after a dash and before a lower-case
    // .logdata.
    QTest::addColumn<QString>("version");  // empty: no version
    QTest::newRow("plain") << "Show-3.1.logdata"
                           << "3.1";
    QTest::newRow("dash in the show name") << "My-Show-2.10.logdata"
                                           << "2.10";
    QTest::newRow("highest") << "Show-255.255.logdata"
                             << "255.255";
    QTest::newRow("major above 255") << "Show-300.1.logdata"
                                     << "";
    QTest::newRow("minor above 255") << "Show-1.256.logdata"
                                     << "";
    QTest::newRow("no dash") << "Show3.1.logdata"
                             << "";
    QTest::newRow("no minor") << "Show-3.logdata"
                              << "";
    QTest::newRow("letters") << "Show-x.y.logdata"
                             << "";
    QTest::newRow("sign") << "Show-+1.2.logdata"
                          << "";
    QTest::newRow("upper-case extension") << "Show-1.2.LOGDATA"
                                          << "";
    QTest::newRow("other extension") << "Show-1.2.txt"
                                     << "";
  }

  // One reading of a file name for every caller: a name that does not carry a
  // version in range is no version at all (not 0.0, which would compete).
  void logFileVersions() {
    QFETCH(QString, name);
    QFETCH(QString, version);
    const auto parsed = CL::ChangeLog::VersionOfLogFileName(name.toStdString());
    // An empty parse maps to an empty string, which the rows use for "no version".
    QCOMPARE(parsed ? QString::fromStdString(parsed->GetAsString()) : QString(), version);
  }

  void newestFileSkipsWhatCarriesNoVersion() {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // 300.1 is out of range and 9.9 is a folder, so neither counts and no file is found.
    WriteText(folder / "Show-300.1.logdata", "{}");
    fs::create_directory(folder / "Show-9.9.logdata");
    QVERIFY(CL::ChangeLog::FindNewestLogFile(folder).empty());
    // 0.0 is a valid version and is chosen once it is the only one.
    WriteText(folder / "Show-0.0.logdata", "{}");
    QCOMPARE(CL::ChangeLog::FindNewestLogFile(folder).filename().string(), std::string("Show-0.0.logdata"));
  }

  void newestReadableLogIsChosen_data() {
    // Rows list files as version=kind. "chosen" is the version picked, empty for none, and
    // passedOver counts unreadable files skipped on the way.
    QTest::addColumn<QStringList>("files");  // "version=kind": reads, damaged, newer format
    QTest::addColumn<QString>("chosen");     // the version chosen; "refused": a newer format stops the choice
    QTest::addColumn<int>("passedOver");
    QTest::newRow("the newest reads") << QStringList{"1.0=reads", "2.0=reads"} << "2.0" << 0;
    QTest::newRow("a damaged newer log is passed over") << QStringList{"1.0=reads", "2.0=damaged"} << "1.0" << 1;
    QTest::newRow("a newer format before a readable log is refused")
        << QStringList{"1.0=reads", "2.0=damaged", "3.0=newer format"} << "refused" << 0;
    QTest::newRow("a newer format behind a readable log is never read")
        << QStringList{"1.0=newer format", "2.0=reads"} << "2.0" << 0;
    QTest::newRow("nothing reads") << QStringList{"1.0=damaged"} << "" << 1;
  }

  // Which log a folder plays is one rule, whatever reads the files (a start
  // loading the log, or a fetch that only checks them): guards against a
  // fetch passing over a log of a newer format that a start refuses.
  void newestReadableLogIsChosen() {
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);
    QFETCH(int, passedOver);
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    for (const QString& entry : files) {
      const std::string version = entry.section('=', 0, 0).toStdString();
      const QString kind = entry.section('=', 1);
      CL::ChangeLog log;
      // The major number is read from text such as "2.0" (stoi stops at the dot), and the minor is
      // always 0.
      log.SetVersion(cmn::VANDVersion(static_cast<UInt16>(std::stoi(version)), 0));
      std::string text = log.ToJson();
      // Cutting the text in half leaves invalid JSON.
      if (kind == QLatin1String("damaged")) text.resize(text.size() / 2);
      if (kind == QLatin1String("newer format")) {
        // Relies on ToJson writing ": " between a member and its value. The QVERIFY makes a change
        // in that spelling fail loudly instead of silently leaving the file unchanged.
        const std::string reader = "\"minReaderVersion\": \"1.0\"";
        QVERIFY(text.find(reader) != std::string::npos);
        text.replace(text.find(reader), reader.size(), "\"minReaderVersion\": \"9.0\"");
      }
      WriteText(folder / ("Show-" + version + ".logdata"), text);
    }
    int checked = 0;
    // Counts every file examined. ReadLogFile throws on damaged or newer-format text, which the
    // chooser treats as unreadable or as a refusal.
    const auto check = [&](const fs::path& file) {
      ++checked;
      (void)CL::ChangeLog::ReadLogFile(file, {});
    };
    // A newer-format file reached before any readable log stops the choice with a version error,
    // for the loading path and the checking path alike.
    if (chosen == QLatin1String("refused")) {
      QVERIFY_THROWS_EXCEPTION(CL::ChangeLogVersionError, CL::ChangeLog::LoadNewestReadable(folder, {}));
      QVERIFY_THROWS_EXCEPTION(CL::ChangeLogVersionError, CL::ChangeLog::ChooseNewestReadable(folder, check));
      return;
    }
    const CL::ReadableLog loaded = CL::ChangeLog::LoadNewestReadable(folder, {});
    const CL::ReadableLog checkedOnly = CL::ChangeLog::ChooseNewestReadable(folder, check);
    const QString expected = chosen.isEmpty() ? QString() : "Show-" + chosen + ".logdata";
    QCOMPARE(QString::fromStdString(loaded.file.filename().string()), expected);
    QCOMPARE(QString::fromStdString(checkedOnly.file.filename().string()), expected);
    QCOMPARE(int(loaded.unreadable.size()), passedOver);
    QCOMPARE(int(checkedOnly.unreadable.size()), passedOver);
    if (!chosen.isEmpty()) QCOMPARE(QString::fromStdString(loaded.log.GetVersion().GetAsString()), chosen);
    // Each file is examined once, and examination stops at the first readable log. For example,
    // 1.0=reads with 2.0=damaged examines 2.0 and then 1.0, giving 2.
    QCOMPARE(checked, passedOver + (chosen.isEmpty() ? 0 : 1));
  }

  void copiesAreDeep() {
    CL::ChangeLog a = FullLog();
    // The copy must own its own events, so edits to b below must not show in a.
    CL::ChangeLog b = a;
    QVERIFY(a == b);
    b.GetSfxs()[0]->SetEventId("changed");
    // Find returns the base event type, so it is cast to Marker to reach SetText.
    static_cast<CL::Marker&>(*b.FindSongLog("1")->Find('E', "E5")).SetText("changed");
    QCOMPARE(a.GetSfxs()[0]->EventId(), std::string("sfx.1"));
    // value() gives the marker's text; its first eight bytes must still read "Letter A".
    QCOMPARE(a.FindSongLog("1")->Find('E', "E5")->value().substr(0, 8), std::string("Letter A"));
    b.SetModifiedTime(1);
    // The modified time takes part in equality, so changing only that makes the logs differ.
    QVERIFY(a != b);
  }

  void keepAsideNeverKeepsBytesTwice_data() {
    // Copies in the series are named "Show-2.0.logdata", then "Show-2.0 (2).logdata" and onward.
    // keptAs is where the local log's bytes now are, whether newly kept or already there.
    QTest::addColumn<QStringList>("kept");   // the kept folder before: "name=bytes"
    QTest::addColumn<QString>("keptAs");     // where the local "Show-2.0.logdata" ("mine") went
    QTest::addColumn<bool>("alreadyKept");   // removed, its bytes being kept already
    QTest::addColumn<QStringList>("after");  // the kept folder afterwards
    QTest::newRow("nothing kept yet: kept under its name")
        << QStringList() << "kept/Show-2.0.logdata" << false << QStringList{"Show-2.0.logdata=mine"};
    QTest::newRow("its name holds other bytes: the next name")
        << QStringList{"Show-2.0.logdata=other"} << "kept/Show-2.0 (2).logdata" << false
        << QStringList{"Show-2.0 (2).logdata=mine", "Show-2.0.logdata=other"};
    QTest::newRow("its name holds these bytes: removed")
        << QStringList{"Show-2.0.logdata=mine"} << "kept/Show-2.0.logdata" << true
        << QStringList{"Show-2.0.logdata=mine"};
    QTest::newRow("these bytes behind a free name: removed")
        << QStringList{"Show-2.0.logdata=other", "Show-2.0 (3).logdata=mine"} << "kept/Show-2.0 (3).logdata" << true
        << QStringList{"Show-2.0 (3).logdata=mine", "Show-2.0.logdata=other"};
    // The first free name, (2), is used even though (3) exists, because (3) holds other bytes.
    QTest::newRow("other bytes behind a free name: the free name")
        << QStringList{"Show-2.0.logdata=other", "Show-2.0 (3).logdata=third"} << "kept/Show-2.0 (2).logdata" << false
        << QStringList{"Show-2.0 (2).logdata=mine", "Show-2.0 (3).logdata=third", "Show-2.0.logdata=other"};
    // Equal length but different case: contents are compared byte for byte, not by size.
    QTest::newRow("the same length, other bytes: the next name")
        << QStringList{"Show-2.0.logdata=MINE"} << "kept/Show-2.0 (2).logdata" << false
        << QStringList{"Show-2.0 (2).logdata=mine", "Show-2.0.logdata=MINE"};
  }

  // A local log kept aside whose bytes the kept folder holds under any name
  // of its series is removed, not kept again (a copy went to the first free
  // name though a later name held the same bytes).
  void keepAsideNeverKeepsBytesTwice() {
    QFETCH(QStringList, kept);
    QFETCH(QString, keptAs);
    QFETCH(bool, alreadyKept);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    const fs::path show = dir.path().toStdString();
    fs::create_directory(show / CL::kKeptFolder);
    for (const QString& entry : kept)
      WriteText(show / CL::kKeptFolder / entry.section('=', 0, 0).toStdString(), entry.section('=', 1).toStdString());
    const fs::path mine = show / "Show-2.0.logdata";
    WriteText(mine, "mine");

    // KeepAside always takes the local file away. It is either moved into the kept folder or
    // deleted because its bytes are already held there.
    const CL::KeptCopy copy = CL::KeepAside(mine, show);
    QCOMPARE(QString::fromStdString(copy.keptAs), keptAs);
    QCOMPARE(copy.alreadyKept, alreadyKept);
    QVERIFY(!fs::exists(mine));
    QStringList held;
    for (const auto& entry : fs::directory_iterator(show / CL::kKeptFolder))
      held << QString::fromStdString(entry.path().filename().string() + "=" + ReadText(entry.path()));
    held.sort();
    QCOMPARE(held, after);
  }

  void keepAsideKeepsEditsOnce_data() {
    QTest::addColumn<bool>("sameEdits");  // the same edits count as kept (a save's rule)
    // Kept contents are given as text@time: the marker text and the modified time of a generated
    // log.
    QTest::addColumn<QString>("kept");    // the kept folder's "Show-2.0.logdata" before: "edits@save time"
    QTest::addColumn<QString>("keptAs");  // where the local "Show-2.0.logdata" ("mine@200") went
    QTest::addColumn<bool>("alreadyKept");
    QTest::newRow("a save, the same edits saved at another time: removed") << true << "mine@100"
                                                                           << "kept/Show-2.0.logdata" << true;
    QTest::newRow("a save, the same edits saved at the same time: removed") << true << "mine@200"
                                                                            << "kept/Show-2.0.logdata" << true;
    QTest::newRow("a save, other edits saved at another time: the next name") << true << "other@100"
                                                                              << "kept/Show-2.0 (2).logdata" << false;
    QTest::newRow("a save, other edits saved at the same time: the next name") << true << "other@200"
                                                                               << "kept/Show-2.0 (2).logdata" << false;
    QTest::newRow("bytes only, the same edits saved at another time: the next name")
        << false << "mine@100"
        << "kept/Show-2.0 (2).logdata" << false;
  }

  // A save's change log kept aside whose edits the kept folder holds
  // already, saved at another time, is removed, not kept again (guards
  // against the kept folder filling with copies of the same edits that differ
  // only in their save time, one more at each save after an undo and a
  // redo); elsewhere only the same bytes count as kept.
  void keepAsideKeepsEditsOnce() {
    QFETCH(bool, sameEdits);
    QFETCH(QString, kept);
    QFETCH(QString, keptAs);
    QFETCH(bool, alreadyKept);
    // The logs differ only in marker text and modified time. For example, "mine@200" is a log with
    // marker text "mine" saved at time 200.
    const auto logText = [](const QString& entry) {
      CL::ChangeLog log;
      log.SetVersion(cmn::VANDVersion(2, 0));
      log.SetModifiedTime(entry.section('@', 1).toUInt());
      log.SetShowIdentifier("show");
      CL::SongLog& song = log.GetOrCreateSongLog("1");
      song.Add(CL::Marker(1000, entry.section('@', 0, 0).toStdString(), "E1"));
      return log.ToJson();
    };
    QTemporaryDir dir;
    const fs::path show = dir.path().toStdString();
    fs::create_directory(show / CL::kKeptFolder);
    const std::string before = logText(kept);
    WriteText(show / CL::kKeptFolder / "Show-2.0.logdata", before);
    const fs::path mine = show / "Show-2.0.logdata";
    const std::string bytes = logText("mine@200");
    WriteText(mine, bytes);

    // SameEdits treats a kept copy that differs only in save time as the same. SameBytes needs
    // identical bytes, so "mine@100" gets the next name.
    const CL::KeptCopy copy =
        CL::KeepAside(mine, show, sameEdits ? CL::AlreadyKept::SameEdits : CL::AlreadyKept::SameBytes);
    QCOMPARE(QString::fromStdString(copy.keptAs), keptAs);
    QCOMPARE(copy.alreadyKept, alreadyKept);
    QVERIFY(!fs::exists(mine));
    // The copy already in the kept folder is never rewritten, whichever rule applies.
    QCOMPARE(ReadText(show / CL::kKeptFolder / "Show-2.0.logdata"), before);
    if (!alreadyKept) QCOMPARE(ReadText(show / keptAs.toStdString()), bytes);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(show / CL::kKeptFolder)) ++files;
    // One file when the local log was dropped as already kept, two when it was kept under the next
    // name.
    QCOMPARE(files, alreadyKept ? 1 : 2);
  }
};

// Generates a main that runs every slot under a QCoreApplication, with no GUI. The .moc include
// supplies the meta-object code for the Q_OBJECT class declared in this source file.
QTEST_GUILESS_MAIN(TestChangeLogFile)
#include "tst_changelog_file.moc"
