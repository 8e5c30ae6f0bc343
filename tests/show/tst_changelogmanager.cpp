// The change-log manager: its version lists, the local list read from the
// show folder, the server list and the download of one version from a
// private nginx, the pruning of older duplicates, and its window's wiring.

#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CL/ChangeLog.h"
#include "CL/Events.h"
#include "QmlWarningGuard.h"
#include "ShowServer.h"
#include "StallingServer.h"
#include "StreamCapture.h"
#include "cmn/ShowIdentity.h"
#include "kit/File.h"
#include "kit/Log.h"
#include "show/ChangelogFiles.h"
#include "show/ChangelogListModel.h"
#include "show/ChangelogManagerController.h"
#include "ui/BackgroundTask.h"
#include "ui/QmlEngineSetup.h"
#include "vand_networking_http/Sha256.h"

// Registers the QML plugin that is linked into this binary, so the engine can resolve the window's
// QML module types without loading a plugin from disk.
Q_IMPORT_QML_PLUGIN(com_tarnwick_musical_uiPlugin)

using vand::qt::ChangelogListModel;
using vand::qt::ChangelogManagerController;
using vand::test::ShowServer;
using vand::test::StallingServer;
namespace fs = std::filesystem;

namespace {

// The show that every DataFolder makes current. Its last string, "shows/t", is the same relative
// path that DataFolder builds for the show folder. Its "t" matches the identifier written to
// identity.json and the default show of Log.
const vand::ShowIdentity kShow{"t", "T", "Org", "shows/t"};

// Larger than any file the tests read.
constexpr std::uintmax_t kMaxBytes = 1u << 20;

// Long enough for any answer of a local server.
constexpr int kWaitMs = 20000;

// Creates the missing parent folders first, so callers can write straight into the show folder or
// its "kept" sub-folder before either exists. The bytes then go through kit::WriteFileAtomically.
void WriteFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    kit::WriteFileAtomically(file, bytes);
}

// Builds a change log that carries only a version, a modified time and a show identifier, which is
// all the tests save, list or compare. The version parts are narrowed to UInt16, so Log(2, 1, 500)
// is version 2.1 modified at second 500. The default show "t" matches the identity file, so
// passing another name, as "other" does below, makes a log of a foreign show.
CL::ChangeLog Log(unsigned major, unsigned minor, std::uint32_t modified, const std::string& show = "t")
{
    CL::ChangeLog log;
    log.SetVersion(cmn::VANDVersion(static_cast<UInt16>(major), static_cast<UInt16>(minor)));
    log.SetModifiedTime(modified);
    log.SetShowIdentifier(show);
    return log;
}

// What the calling thread has read so far (files, pipes and sockets), in
// bytes; nothing when the system does not say.
std::optional<std::uint64_t> BytesReadByThisThread()
{
    // Each line of this Linux file is a key such as "rchar:" followed by a number, so reading
    // key-number pairs walks it. rchar counts the bytes passed through read calls by this thread.
    // When the file is missing or lacks the key, the loop ends and nullopt comes back, which
    // localLogsAreReadOnAWorker treats as a failed precondition.
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return std::nullopt;
}

void SetWritten(const fs::path& file, int seconds)
{
    // Converts seconds since the Unix epoch to the file clock by way of the system clock, so
    // SetWritten(file, 100) dates the file 100 seconds after 1970-01-01 00:00 UTC. The prune tests
    // use these times to decide which duplicate is the later one.
    const auto time = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    fs::last_write_time(file, time);
}

// The names of the folder's files.
QStringList Names(const fs::path& folder)
{
    // Lists only the folder's direct entries, folders included. Sorting makes the result
    // comparable with expected lists, whatever order the file system yields.
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names;
}

// The paths of the folder's files, its sub-folders' included.
QStringList Files(const fs::path& folder)
{
    // symlink_status looks at the entry itself, so a link to itself or to a folder is listed as a
    // file rather than followed or dropped. The iterator does not descend through links by
    // default. Paths come out relative with forward slashes, e.g. "kept/T-2.0.logdata", which is
    // how the rows spell them.
    QStringList names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.symlink_status().type() != fs::file_type::directory)
            names << QString::fromStdString(entry.path().lexically_relative(folder).generic_string());
    }
    names.sort();
    return names;
}

QStringList Rows(const ChangelogListModel& model)
{
    // Collects the version strings in the model's current row order, so a comparison also checks
    // how the model is ordered at that moment.
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.GetVersionString(row);
    return rows;
}

// A data folder whose current show is kShow, with its identity file.
struct DataFolder
{
    // dir is declared first, so the temporary folder already exists when this body runs, and it
    // goes, with everything under it, when the DataFolder goes. The identity file is written
    // before kShow is made current in the data folder.
    DataFolder()
    {
        data = fs::path(dir.path().toStdString());
        show = data / "shows" / "t";
        WriteFile(show / "identity.json", "{\"identifier\": \"t\"}");
        vand::ShowIdentityService(data).SetCurrent(kShow);
    }
    // Each call returns a new service over the same data folder, so managers built in one test
    // share no service object, only the folder on disk.
    std::shared_ptr<vand::ShowIdentityService> Identity() const
    {
        return std::make_shared<vand::ShowIdentityService>(data);
    }

    QTemporaryDir dir;
    fs::path data;
    fs::path show;
};

// One entry of a server's change-log index, and the file it names.
struct ServerLog
{
    // Version parts as they appear in the index. PublishLogs also derives the entry's modified
    // time from them.
    unsigned major;
    unsigned minor;
    // The name written as the entry's "file". A name holding '/' is still listed, but no file is
    // served for it.
    std::string file;
    // The served content, and the input of the checksum when sha256 is empty.
    std::string bytes;
    // A value that differs from the bytes' SHA-256, such as 64 'a' characters, makes a download of
    // this entry fail its check.
    std::string sha256; // empty: the bytes' own
};

void PublishLogs(ShowServer& server, const std::vector<ServerLog>& logs)
{
    // Builds the index JSON by hand. A comma precedes every entry but the first; the size check
    // spots the first because only "[" has been written then. The modified time is 1700000000 +
    // major × 10 + minor, so 1.0 gets 1700000010 and 2.1 gets 1700000021. Each entry's file is
    // written inside the loop, and the index is written last, with the closing bracket.
    std::string index = "[";
    for (const auto& log : logs) {
        if (index.size() > 1)
            index += ",";
        // Lets a row publish a wrong checksum while the served bytes stay intact.
        const std::string sha = log.sha256.empty() ? vand::networking::Sha256Hex(log.bytes) : log.sha256;
        index += "{\"major\":" + std::to_string(log.major) + ",\"minor\":" + std::to_string(log.minor)
                 + ",\"modified\":" + std::to_string(1700000000 + log.major * 10 + log.minor) + ",\"file\":\""
                 + log.file + "\",\"sha256\":\"" + sha + "\"}";
        // Only plain names are served. A name with a slash still appears in the index, so a row
        // can publish an entry with no file behind it.
        if (log.file.find('/') == std::string::npos)
            server.WriteFile("shows/t/logs/" + log.file, QByteArray::fromStdString(log.bytes));
    }
    server.WriteFile("shows/t/logs/index.json", QByteArray::fromStdString(index + "]"));
}

// Collects the log's lines while alive.
class LogLines
{
public:
    // Routes the text of every log line into lines_, dropping the level and the other view. The
    // lambda holds this, so the destructor clears the sink before lines_ is destroyed.
    LogLines()
    {
        kit::SetLogSink(
            [this](kit::LogLevel, std::string_view, std::string_view text) { lines_.push_back(std::string(text)); });
    }
    ~LogLines() { kit::SetLogSink({}); }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

} // namespace

// Runs the private slots in declaration order under QTEST_MAIN. Each _data slot feeds the test of
// the same name one row at a time, and all tests build their managers on one shared QQmlEngine.
class TestChangelogManager : public QObject
{
    Q_OBJECT
private:
    // Prepared once by initTestCase before any other slot runs.
    QQmlEngine engine;

private slots:
    void initTestCase() { vand::qt::PrepareQmlEngine(engine); }

    void splitString_data()
    {
        // maxSplits -1 leaves the number of splits open, 0 returns the text whole, and 1 splits at
        // the first delimiter only, so "a-b-c" gives "a" and "b-c". An empty text still yields one
        // empty part. Each delimiter makes a part even when nothing stands between, so "a--b"
        // gives three.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxSplits");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("a-b") << "a-b" << -1 << QStringList{"a", "b"};
        QTest::newRow("trailing delimiter") << "a-" << -1 << QStringList{"a", ""};
        QTest::newRow("empty text") << "" << -1 << QStringList{""};
        QTest::newRow("only the delimiter") << "-" << -1 << QStringList{"", ""};
        QTest::newRow("two in a row") << "a--b" << -1 << QStringList{"a", "", "b"};
        QTest::newRow("at most one split") << "a-b-c" << 1 << QStringList{"a", "b-c"};
        QTest::newRow("no split") << "a-b-c" << 0 << QStringList{"a-b-c"};
        QTest::newRow("no delimiter") << "abc" << -1 << QStringList{"abc"};
    }

    void splitString()
    {
        QFETCH(QString, text);
        QFETCH(int, maxSplits);
        QFETCH(QStringList, parts);
        // Converts the std::string parts that SplitString returns on '-' into a QStringList, so
        // QCOMPARE can print both sides on a mismatch.
        QStringList got;
        for (const auto& part : vand::qt::SplitString(text.toStdString(), '-', maxSplits))
            got << QString::fromStdString(part);
        QCOMPARE(got, parts);
    }

    void showFolderWords_data()
    {
        // The rows' expected words drop the show-folder prefix. They reduce temporary suffixes
        // such as ".4242.7.tmp" and ".incoming.4242.1.tmp.part" to the change-log name, and they
        // keep a sub-folder such as "kept/". Paths outside the folder are left alone, including a
        // sibling whose name merely begins with the folder's.
        QTest::addColumn<QString>("message"); // "@" stands for the show folder
        QTest::addColumn<QString>("words");
        QTest::newRow("a file of the folder") << "Cannot save \"@/Demo Show-1.1.logdata\": No space left on device."
                                              << "Cannot save \"Demo Show-1.1.logdata\": No space left on device.";
        QTest::newRow("a kept copy") << "\"@/kept/Demo Show-2.0.logdata\" cannot be read."
                                     << "\"kept/Demo Show-2.0.logdata\" cannot be read.";
        QTest::newRow("a file being written")
            << "Cannot write \"@/Demo Show-1.1.logdata.4242.7.tmp\": Input/output error"
            << "Cannot write \"Demo Show-1.1.logdata\": Input/output error";
        QTest::newRow("a download on its way")
            << "Cannot write \"@/Demo Show-2.0.logdata.incoming.4242.1.tmp.part\": No space left on device"
            << "Cannot write \"Demo Show-2.0.logdata\": No space left on device";
        QTest::newRow("a staged download moved")
            << "\"Demo Show-2.0.logdata.incoming.4242.1.tmp\" cannot be moved to \"@/Demo Show-2.0.logdata\": "
               "Permission denied"
            << "\"Demo Show-2.0.logdata\" cannot be moved to \"Demo Show-2.0.logdata\": Permission denied";
        QTest::newRow("a file system error") << "filesystem error: cannot remove: Permission denied [@/A-1.0.logdata]"
                                             << "filesystem error: cannot remove: Permission denied [A-1.0.logdata]";
        QTest::newRow("another folder stays") << "Cannot read \"/etc/x.logdata\"."
                                              << "Cannot read \"/etc/x.logdata\".";
        QTest::newRow("a folder beside it of a longer name") << "\"@2/Demo Show-1.0.logdata\""
                                                             << "\"@2/Demo Show-1.0.logdata\"";
    }

    // Messages name files as the show folder does (guards against a message
    // naming a temporary file or a path of this computer).
    void showFolderWords()
    {
        QFETCH(QString, message);
        QFETCH(QString, words);
        // A fixed path that the rows never create. '@' is replaced by it in both the message and
        // the expected words, so each row spells the folder once.
        const fs::path folder = "/home/crew/.local/share/pelorin/shows/demo";
        const QString path = QString::fromStdString(folder.string());
        QCOMPARE(QString::fromStdString(vand::qt::ShowFolderWords(message.replace('@', path).toStdString(), folder)),
                 words.replace('@', path));
    }

    void plainLogNames_data()
    {
        // Only bare names ending in lower-case ".logdata" with a visible stem count as plain;
        // "notes.logdata" shows that a version part is optional. The rows refuse names with a
        // parent, root, sub-folder, backslash or drive, as well as other or upper-case extensions,
        // a hidden or empty stem, a stem ending in a dot, a line end and the empty string.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("a version") << "Demo Show-1.2.logdata" << true;
        QTest::newRow("no version") << "notes.logdata" << true;
        QTest::newRow("parent folder") << "../x.logdata" << false;
        QTest::newRow("absolute") << "/etc/x.logdata" << false;
        QTest::newRow("sub-folder") << "a/b.logdata" << false;
        QTest::newRow("backslash") << "a\\b.logdata" << false;
        QTest::newRow("drive") << "C:x.logdata" << false;
        QTest::newRow("other extension") << "x.txt" << false;
        QTest::newRow("upper-case extension") << "x.LOGDATA" << false;
        QTest::newRow("extension only") << ".logdata" << false;
        QTest::newRow("hidden") << ".x.logdata" << false;
        QTest::newRow("two dots") << "x..logdata" << false;
        QTest::newRow("line end") << "x\n.logdata" << false;
        QTest::newRow("empty") << "" << false;
    }

    void plainLogNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(vand::qt::IsPlainLogFileName(name.toStdString()), plain);
    }

    void modifiedText_data()
    {
        // Expected texts use the month abbreviation, a two-digit day, the year, 12-hour time and
        // AM/PM. 1704103200 is 2024-01-01 10:00 UTC. 0 is midnight of 1970-01-01, which a 12-hour
        // clock shows as 12:00 AM.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // The test runs with TZ=UTC.
        QTest::newRow("morning") << qint64(1704103200) << "Jan 01 2024 10:00 AM";
        QTest::newRow("afternoon") << qint64(1718466300) << "Jun 15 2024 03:45 PM";
        QTest::newRow("midnight") << qint64(0) << "Jan 01 1970 12:00 AM";
    }

    void modifiedText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // The modified time is a 32-bit unsigned count, so the qint64 seconds are narrowed; every
        // row fits. The same text must come from the getter and through ModifiedRole, the role QML
        // reads as "modified".
        ChangelogListModel model;
        model.AddLog(Log(1, 0, static_cast<std::uint32_t>(seconds)));
        QCOMPARE(model.GetModifiedString(0), text);
        QCOMPARE(model.data(model.index(0), ChangelogListModel::ModifiedRole).toString(), text);
    }

    void rowsAreAddedOnceSortedAndRefreshed()
    {
        ChangelogListModel model;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // Refreshing an empty model names no rows.
        model.RefreshAll();
        // Refreshing an empty model emits no dataChanged.
        QCOMPARE(changed.count(), 0);

        // AddLog appends in call order without sorting. The Copy log matches an existing row in
        // version and modified time and is not added, so five calls insert four rows. The Later
        // log shares version 2.0 but has another modified time, so it counts as a new row.
        model.AddLog(Log(11, 1, 100), "/s/Show-11.1.logdata");
        model.AddLog(Log(2, 0, 100), "/s/Show-2.0.logdata");
        model.AddLog(Log(2, 0, 100), "/s/Copy-2.0.logdata"); // equal: not added
        model.AddLog(Log(2, 0, 200), "/s/Later-2.0.logdata");
        model.AddLog(Log(1, 1, 100), "/s/Show-1.1.logdata");
        QCOMPARE(inserted.count(), 4);
        QCOMPARE(Rows(model), (QStringList{"11.1", "2.0", "2.0", "1.1"}));

        // Sort orders by numeric version, so 11.1 goes after 2.0 even though it came first. The
        // two 2.0 rows keep their insertion order, Show before Later.
        model.Sort();
        QCOMPARE(Rows(model), (QStringList{"1.1", "2.0", "2.0", "11.1"}));
        // Each row keeps its file through the sort; equal versions keep their order.
        QCOMPARE(model.GetFile(0), fs::path("/s/Show-1.1.logdata"));
        QCOMPARE(model.GetFile(1), fs::path("/s/Show-2.0.logdata"));
        QCOMPARE(model.GetFile(2), fs::path("/s/Later-2.0.logdata"));
        QCOMPARE(model.GetFile(3), fs::path("/s/Show-11.1.logdata"));
        QCOMPARE(model.data(model.index(3), ChangelogListModel::VersionRole).toString(), QStringLiteral("11.1"));

        // After sorting, one dataChanged covers the whole range from row 0 to row 3, rather than
        // one signal per row.
        model.RefreshAll();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);
        QCOMPARE(changed[0][1].toModelIndex().row(), 3);

        // Rows that do not exist read as nothing.
        QCOMPARE(model.GetVersionString(4), QString());
        QCOMPARE(model.GetVersionString(-1), QString());
        QCOMPARE(model.GetModifiedString(9), QString());
        QVERIFY(model.GetFile(4).empty());
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
        // Qt::UserRole is 256, so the two roles are UserRole + 1 and UserRole + 2, reached from
        // QML by these names. DisplayRole gives an invalid variant.
        QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{257, "version"}, {258, "modified"}}));

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // An out-of-range row removes nothing and emits nothing. Clear then emits rowsRemoved four
        // times, once per row held.
        model.RemoveRow(7);
        QCOMPARE(removed.count(), 0);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(removed.count(), 4);
    }

    // Show reads the local logs on a thread of its own: the GUI thread reads
    // less than they hold, and the list fills when they are read (guards
    // against the window and the desk's OSC held while every local log is
    // read in full).
    void localLogsAreReadOnAWorker()
    {
        // Forty thousand markers in one song make Show-2.0 large enough that reading it on the GUI
        // thread would push that thread's rchar past the file size. The small 1.1 log gives a
        // second row to sort. The server points at a local port where nothing listens, so the
        // server half fails, and its output goes into the capture.
        DataFolder folder;
        CL::ChangeLog large = Log(2, 0, 100);
        CL::SongLog& song = large.GetOrCreateSongLog("1");
        for (int i = 0; i < 40000; ++i)
            song.Add(CL::Marker(1000 + static_cast<UInt32>(i), "Marker " + std::to_string(i), "E" + std::to_string(i)));
        large.SaveToFile(folder.show / "Show-2.0.logdata");
        Log(1, 1, 100).SaveToFile(folder.show / "Show-1.1.logdata");
        const auto bytes = fs::file_size(folder.show / "Show-2.0.logdata");
        vand::test::WriteServerJson(folder.data, "http://127.0.0.1:9/");
        ChangelogManagerController manager(&engine, folder.Identity(), nullptr);
        vand::test::StreamCapture out(std::cout);
        // The spy exists before Show, so an emission during Show is caught. The wait covers an
        // emission that comes later from the event loop.
        QSignalSpy read(&manager, &ChangelogManagerController::LocalLogsRead);

        // Counts only the calling thread, so whatever the worker reads is excluded. A difference
        // near the file size would mean the GUI thread read the large log itself.
        const std::optional<std::uint64_t> before = BytesReadByThisThread();
        QVERIFY2(before, "the system does not say what a thread reads");
        manager.Show();
        QVERIFY(!read.isEmpty() || read.wait(kWaitMs));
        const std::uint64_t gui = *BytesReadByThisThread() - *before;
        QVERIFY2(gui < bytes,
                 qPrintable(
                     QStringLiteral("the GUI thread read %1 bytes; the logs hold %2").arg(gui).arg(qulonglong(bytes))));
        // Rows are sorted by version and each keeps its own file: row 1 is 2.0 and points at the
        // large file.
        QCOMPARE(Rows(*manager.GetLocalModel()), (QStringList{"1.1", "2.0"}));
        QCOMPARE(manager.GetLocalModel()->GetFile(1), folder.show / "Show-2.0.logdata");
        // The server request may still be running. Waiting until the manager is idle lets it end
        // before the manager and the folder go out of scope.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.IsBusy(), kWaitMs);
    }

    // Files that cannot be read (broken, another show's, not a file) are left
    // out with one line each; the others are listed by their content's
    // version, each row with its own file.
    void localListSkipsWhatCannotBeRead()
    {
        DataFolder folder;
        Log(2, 0, 100).SaveToFile(folder.show / "Show-2.0.logdata");
        Log(11, 1, 100).SaveToFile(folder.show / "Show-11.1.logdata");
        Log(1, 1, 100).SaveToFile(folder.show / "Show-1.1.logdata");
        // The name says 5.5 but the content is 7.0. The list goes by content, so this file appears
        // as row 7.0.
        Log(7, 0, 100).SaveToFile(folder.show / "Show-5.5.logdata");
        Log(3, 0, 100, "other").SaveToFile(folder.show / "Foreign-3.0.logdata");
        WriteFile(folder.show / "Broken-4.0.logdata", "not a change log");
        fs::create_directories(folder.show / "Folder-6.0.logdata");
        // An upper-case extension is no change-log name, so this file is neither listed nor given
        // a log line. That is why three lines are expected rather than four.
        Log(8, 0, 100).SaveToFile(folder.show / "Upper-8.0.LOGDATA");

        // Nothing listens there: the server list stays empty.
        vand::test::WriteServerJson(folder.data, "http://127.0.0.1:9/");
        ChangelogManagerController manager(&engine, folder.Identity(), nullptr);
        // Installed before Show so that every line the reading produces is captured. It clears the
        // sink when the test ends.
        LogLines log;
        vand::test::StreamCapture out(std::cout);
        QSignalSpy read(&manager, &ChangelogManagerController::ServerLogsRead);
        manager.Show();
        QVERIFY(!read.isEmpty() || read.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!manager.IsBusy(), kWaitMs);
        // Sorted by number as 1.1, 2.0, 7.0 and 11.1. The foreign 3.0, the broken 4.0 and the 6.0
        // folder are absent.
        QCOMPARE(Rows(*manager.GetLocalModel()), (QStringList{"1.1", "2.0", "7.0", "11.1"}));
        QCOMPARE(manager.GetLocalModel()->GetFile(2), folder.show / "Show-5.5.logdata");
        QCOMPARE(log.lines().size(), std::size_t(3));
        // Together with the count of three lines, this checks that each skipped file is named in
        // the log.
        std::set<std::string> named;
        for (const auto& line : log.lines()) {
            for (const char* name : {"Foreign-3.0.logdata", "Broken-4.0.logdata", "Folder-6.0.logdata"}) {
                if (line.find(name) != std::string::npos)
                    named.insert(name);
            }
        }
        QCOMPARE(named.size(), std::size_t(3));
        QCOMPARE(manager.GetServerModel()->rowCount(), 0);
        // With nothing listening, the output is just the prefix, with no code and no line end,
        // unlike the 4xx rows of serverList.
        QCOMPARE(out.text(), std::string("Networking Issue: "));
    }

    void serverList_data()
    {
        QTest::addColumn<QByteArray>("answer"); // nginx "return" for the index; empty: the index
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("why"); // ServerLogsFailed; empty: not emitted
        // The "sorted" row serves the real index. The other rows override its location with a
        // fixed status, and "server stopped" stops the server before the request. A failing row
        // must leave the list empty, print its networking line and emit ServerLogsFailed with the
        // reason. 401 and 403 print the same code, while 500 and an unreachable server print only
        // the prefix.
        QTest::newRow("sorted") << QByteArray() << false << QStringList{"1.0", "2.1", "3.0", "10.0"} << ""
                                << "";
        const QString cannot = "The versions on the show server cannot be listed. ";
        QTest::newRow("bad request") << QByteArray("400") << false << QStringList()
                                     << "Networking Issue: API_BAD_REQUEST\n"
                                     << cannot + "The show server answered with status 400.";
        QTest::newRow("unauthorized") << QByteArray("401") << false << QStringList()
                                      << "Networking Issue: API_UNAUTHORIZED\n"
                                      << cannot + "The show server answered with status 401.";
        QTest::newRow("forbidden") << QByteArray("403") << false << QStringList()
                                   << "Networking Issue: API_UNAUTHORIZED\n"
                                   << cannot + "The show server answered with status 403.";
        QTest::newRow("server error") << QByteArray("500") << false << QStringList()
                                      << "Networking Issue: " << cannot + "The show server answered with status 500.";
        QTest::newRow("server stopped") << QByteArray() << true << QStringList()
                                        << "Networking Issue: " << cannot + "The show server cannot be reached.";
    }

    void serverList()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, stopped);
        QFETCH(QStringList, rows);
        QFETCH(QString, out);
        QFETCH(QString, why);
        ShowServer::Options options;
        // Adds an nginx location for the index path alone. "return 400;" and the like answer that
        // status without serving the file.
        if (!answer.isEmpty())
            options.extra = "location = /shows/t/logs/index.json { return " + answer + "; }";
        ShowServer server(options);
        QVERIFY2(server.Start(), qPrintable(server.Error()));
        // Published in the order 3.0, 1.0, 10.0, 2.1, so the expected list proves numeric
        // ordering: 10.0 comes last, not after 1.0. Each file holds a single letter.
        PublishLogs(server, {{3, 0, "T-3.0.logdata", "c", {}},
                             {1, 0, "T-1.0.logdata", "a", {}},
                             {10, 0, "T-10.0.logdata", "e", {}},
                             {2, 1, "T-2.1.logdata", "b", {}}});
        DataFolder folder;
        // The server configuration is written before the optional stop, so the stopped row points
        // at an address that no longer answers.
        vand::test::WriteServerJson(folder.data, server.ApiBase());
        if (stopped)
            server.Stop();

        ChangelogManagerController manager(&engine, folder.Identity(), nullptr);
        vand::test::StreamCapture capture(std::cout);
        QSignalSpy read(&manager, &ChangelogManagerController::ServerLogsRead);
        QSignalSpy failed(&manager, &ChangelogManagerController::ServerLogsFailed);
        manager.Show();
        // ServerLogsRead comes for the failing rows too, with an empty list, so the same wait
        // serves every row.
        QVERIFY(!read.isEmpty() || read.wait(kWaitMs));
        QCOMPARE(Rows(*manager.GetServerModel()), rows);
        QCOMPARE(QString::fromStdString(capture.text()), out);
        // The empty list says why.
        QCOMPARE(failed.isEmpty() ? QString() : failed.front().front().toString(), why);
        // After sorting, row 0 is 1.0, whose published modified time is 1700000000 + 1 × 10 + 0 =
        // 1700000010. It is expected in modifiedText's format, taken in UTC.
        if (!rows.isEmpty())
            QCOMPARE(manager.GetServerModel()->GetModifiedString(0),
                     QDateTime::fromSecsSinceEpoch(1700000010, Qt::UTC).toString("MMM dd yyyy hh:mm AP"));
    }

    void downloadServerLog_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("file"); // what the index names
        QTest::addColumn<bool>("badSum");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("result"); // the file name; "error: " and the error
        // An empty result means the outcome carried neither a placed file nor an error. That
        // covers an unknown version, one beyond 8 bits, an index refused for an unusable name, and
        // a stopped server. A hidden name and a bad checksum give errors instead.
        QTest::newRow("listed version") << "2.1"
                                        << "T-2.1.logdata" << false << false << "T-2.1.logdata";
        QTest::newRow("unknown version") << "4.0"
                                         << "T-2.1.logdata" << false << false << "";
        // 256.0 narrowed to 8 bits would be 0.0, which the server has.
        QTest::newRow("beyond 8 bits") << "256.0"
                                       << "T-2.1.logdata" << false << false << "";
        QTest::newRow("server stopped") << "2.1"
                                        << "T-2.1.logdata" << false << true << "";
        // The index that names it is refused as a whole.
        QTest::newRow("not a change-log name") << "2.1"
                                               << "x.txt" << false << false << "";
        QTest::newRow("hidden name") << "2.1"
                                     << ".T-2.1.logdata" << false << false
                                     << "error: The show server named the change log of version 2.1 "
                                        "\".T-2.1.logdata\", which is not a change-log file name.";
        QTest::newRow("bad checksum") << "2.1"
                                      << "T-2.1.logdata" << true << false
                                      << "error: The downloaded change log does not match its checksum.";
    }

    // The download runs on the worker and its outcome comes back; only a file
    // that arrived whole is written (a local file of its name with other
    // content is kept aside: placeFetchedChangelog).
    void downloadServerLog()
    {
        QFETCH(QString, version);
        QFETCH(QString, file);
        QFETCH(bool, badSum);
        QFETCH(bool, stopped);
        QFETCH(QString, result);
        ShowServer server;
        QVERIFY2(server.Start(), qPrintable(server.Error()));
        // The served bytes are a real 2.1 log, so a successful download can be compared byte for
        // byte with what lands in the show folder.
        const std::string bytes = Log(2, 1, 500).ToJson();
        // Two entries: 0.0 with placeholder bytes, and 2.1 under the row's file name, with either
        // its real checksum or 64 'a' characters that do not match.
        PublishLogs(server, {{0, 0, "T-0.0.logdata", "zero", {}},
                             {2, 1, file.toStdString(), bytes, badSum ? std::string(64, 'a') : std::string()}});
        DataFolder folder;
        vand::test::WriteServerJson(folder.data, server.ApiBase());
        // Names the test folder as the default data folder as well, besides the identity service
        // handed to the manager.
        vand::SetDefaultDataFolder(folder.data);
        // A snapshot of the show folder before any request, holding only identity.json.
        QStringList names = Names(folder.show);
        if (stopped)
            server.Stop();

        ChangelogManagerController manager(&engine, folder.Identity(), nullptr);
        vand::test::StreamCapture capture(std::cout);
        std::optional<vand::qt::ServerLogDownload> outcome;
        // Returns true once the request is started. The callback fills outcome later, and
        // QTRY_VERIFY keeps processing events while it waits.
        QVERIFY(manager.DownloadServerLog(version.toStdString(),
                                          [&](vand::qt::ServerLogDownload got) { outcome = std::move(got); }));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), kWaitMs);
        // By the time the callback has run, the manager is already idle again.
        QVERIFY(!manager.IsBusy());
        const QString got = outcome->error.empty() ? QString::fromStdString(outcome->placed.fileName)
                                                   : "error: " + QString::fromStdString(outcome->error);
        QCOMPARE(got, result);
        // No local 2.1 file exists, so nothing is ever set aside here.
        QVERIFY(outcome->placed.kept.empty());
        // Every empty result prints the same line, whatever the cause.
        if (result.isEmpty())
            QCOMPARE(capture.text(), std::string("Link was not successfully received.\n"));
        // On success, the printed line is the file's link, and the file must hold the served bytes
        // exactly and be the only new name. For errors and empty results, the folder must list the
        // same names as before, with no staged file left.
        if (result == QLatin1String("T-2.1.logdata")) {
            QCOMPARE(capture.text(), server.ApiBase() + "shows/t/logs/T-2.1.logdata\n");
            QCOMPARE(kit::ReadWholeFile(folder.show / "T-2.1.logdata", kMaxBytes), bytes);
            names << "T-2.1.logdata";
            names.sort();
        }
        QCOMPARE(Names(folder.show), names);
    }

    void downloadServerLogRefusesWhatIsNoVersion()
    {
        DataFolder folder;
        ChangelogManagerController manager(&engine, folder.Identity(), nullptr);
        // No server configuration is written here; a version text that is not numbers is refused
        // at the call by a thrown std::invalid_argument.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, manager.DownloadServerLog("latest", {}));
    }

    void placeFetchedChangelog_data()
    {
        QTest::addColumn<QString>("fetched");    // version, or version=file name
        QTest::addColumn<QStringList>("before"); // path=content (mine, mine2, server, junk; "dir": a folder;
                                                 // "loop": a link to itself)
        QTest::addColumn<QStringList>("after");  // path=content of every file afterwards; "error": refused
        QTest::addColumn<QString>("message");    // KeptCopiesText, or the error
        // Rows spell files as path=content, where content is a key of the map built in
        // placeFetchedChangelog: server is the fetched log, mine another log of the same version,
        // mine2 a 2.1 log and junk four plain bytes. Kept copies go under "kept/", and a taken
        // name gets " (2)" before the extension.
        QTest::newRow("no local file") << "2.0" << QStringList() << QStringList{"T-2.0.logdata=server"} << "";
        QTest::newRow("the same bytes") << "2.0" << QStringList{"T-2.0.logdata=server"}
                                        << QStringList{"T-2.0.logdata=server"} << "";
        // Guards against overwriting the member's own edits.
        QTest::newRow("other edits of that version")
            << "2.0" << QStringList{"T-2.0.logdata=mine"}
            << QStringList{"T-2.0.logdata=server", "kept/T-2.0.logdata=mine"}
            << "The local \"T-2.0.logdata\" is kept in the show folder as \"kept/T-2.0.logdata\".";
        // Guards against the member's newer versions leaving the folder.
        QTest::newRow("newer and older local versions stay")
            << "2.0" << QStringList{"T-1.9.logdata=mine", "T-2.1.logdata=mine2", "T-3.0.logdata=junk"}
            << QStringList{"T-1.9.logdata=mine", "T-2.0.logdata=server", "T-2.1.logdata=mine2", "T-3.0.logdata=junk"}
            << "";
        QTest::newRow("that version under another name")
            << "2.0" << QStringList{"Copy-2.0.logdata=mine"}
            << QStringList{"T-2.0.logdata=server", "kept/Copy-2.0.logdata=mine"}
            << "The local \"Copy-2.0.logdata\" is kept in the show folder as \"kept/Copy-2.0.logdata\".";
        // A local copy that holds exactly the fetched bytes is removed outright rather than kept
        // aside.
        QTest::newRow("a copy of the fetched bytes goes")
            << "2.0" << QStringList{"Copy-2.0.logdata=server"} << QStringList{"T-2.0.logdata=server"} << "";
        QTest::newRow("a kept copy of other content holds the name")
            << "2.0" << QStringList{"T-2.0.logdata=mine", "kept/T-2.0.logdata=junk"}
            << QStringList{"T-2.0.logdata=server", "kept/T-2.0 (2).logdata=mine", "kept/T-2.0.logdata=junk"}
            << "The local \"T-2.0.logdata\" is kept in the show folder as \"kept/T-2.0 (2).logdata\".";
        // "kept/T-2.0 (2).logdata" already holds mine, so the local file is reported as kept there
        // and no third name is made.
        QTest::newRow("the kept folder holds those bytes already")
            << "2.0" << QStringList{"T-2.0.logdata=mine", "kept/T-2.0 (2).logdata=mine", "kept/T-2.0.logdata=junk"}
            << QStringList{"T-2.0.logdata=server", "kept/T-2.0 (2).logdata=mine", "kept/T-2.0.logdata=junk"}
            << "The local \"T-2.0.logdata\" is kept in the show folder as \"kept/T-2.0 (2).logdata\".";
        // info.minor is cast to std::uint8_t, so 2.255 is the largest minor version that passes
        // the cast unchanged.
        QTest::newRow("the last minor version") << "2.255" << QStringList{"T-2.255.logdata=mine"}
                                                << QStringList{"T-2.255.logdata=server", "kept/T-2.255.logdata=mine"}
                                                << "The local \"T-2.255.logdata\" is kept in the show folder as "
                                                   "\"kept/T-2.255.logdata\".";
        // A folder at the target name makes placing fail. Even so, the error text reports that the
        // other local file of that version went to kept.
        QTest::newRow("a folder in its place")
            << "2.0" << QStringList{"T-2.0.logdata=dir", "Copy-2.0.logdata=mine"} << QStringList{"error"}
            << "\"T-2.0.logdata\" in the show folder is not a change-log file, so version 2.0 was not put in its "
               "place. The local \"Copy-2.0.logdata\" is kept in the show folder as \"kept/Copy-2.0.logdata\".";
        // Guards against a place that cannot be checked reading as free: the
        // fetched file was renamed over it.
        QTest::newRow("a place that cannot be checked")
            << "2.0" << QStringList{"T-2.0.logdata=loop"} << QStringList{"error"}
            << "\"T-2.0.logdata\" in the show folder is not a change-log file, so version 2.0 was not put in its "
               "place.";
        // Guards against 3.0's content taking the place of the local 1.0.
        QTest::newRow("the file name of another version")
            << "3.0=T-1.0.logdata" << QStringList{"T-1.0.logdata=mine"} << QStringList{"error"}
            << "The show server named the change log of version 3.0 \"T-1.0.logdata\", which is the file name of "
               "another version.";
    }

    // The fetched version is the only file of its version in the folder and
    // nothing the folder held is lost: what it replaces or ties with, with
    // other bytes, is kept aside, and files of other versions stay; the
    // staged file is gone in every case.
    void placeFetchedChangelog()
    {
        QFETCH(QString, fetched);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, message);
        DataFolder folder;
        // "3.0=T-1.0.logdata" splits into the version "3.0" and the file name "T-1.0.logdata". A
        // bare "2.0" gets the default name "T-2.0.logdata". The version parts are cast to 8 bits,
        // as the download info holds them.
        const QString version = fetched.section('=', 0, 0);
        vand::networking::ChangelogFullInfo info;
        info.major = static_cast<std::uint8_t>(version.section('.', 0, 0).toUInt());
        info.minor = static_cast<std::uint8_t>(version.section('.', 1, 1).toUInt());
        info.fileName =
            fetched.contains('=') ? fetched.section('=', 1).toStdString() : "T-" + version.toStdString() + ".logdata";
        // server and mine share the fetched version but differ in modified time, 900 against 100,
        // so their JSON differs and placing must tell them apart by bytes.
        const std::map<QString, std::string> contents = {{"server", Log(info.major, info.minor, 900).ToJson()},
                                                         {"mine", Log(info.major, info.minor, 100).ToJson()},
                                                         {"mine2", Log(2, 1, 200).ToJson()},
                                                         {"junk", "junk"}};
        // "dir" makes a folder, and "loop" makes a link whose target is its own name, so resolving
        // it never ends. Every other entry writes the named content.
        for (const QString& entry : before) {
            const fs::path path = folder.show / entry.section('=', 0, 0).toStdString();
            if (entry.section('=', 1) == QLatin1String("dir"))
                fs::create_directories(path);
            else if (entry.section('=', 1) == QLatin1String("loop"))
                fs::create_symlink(path.filename(), path);
            else
                WriteFile(path, contents.at(entry.section('=', 1)));
        }
        // The staged file sits beside its target in the show folder with a ".1.1.tmp" suffix. It
        // must be gone afterwards, whether placing succeeds or throws.
        const fs::path staged = folder.show / (info.fileName + ".1.1.tmp");
        WriteFile(staged, contents.at("server"));

        QString got;
        try {
            // A success must name the info's file. KeptCopiesText turns the kept copies into the
            // sentence the rows expect, which is empty when there are none.
            const vand::qt::PlacedChangelog placed = vand::qt::PlaceFetchedChangelog(staged, info, folder.show);
            QCOMPARE(placed.fileName, info.fileName);
            got = QString::fromStdString(CL::KeptCopiesText(placed.kept));
        } catch (const std::runtime_error& e) {
            // Every refusing row expects "error", and its message is the exception's text.
            got = QString::fromStdString(e.what());
            QCOMPARE(after, QStringList{"error"});
        }
        QCOMPARE(got, message);
        QVERIFY(!fs::exists(staged));
        // After a refusal, every regular file listed before must still hold its content, either in
        // place or under kept with the same name. The self-link must still be a link; the folder
        // entry is not checked.
        if (after == QStringList{"error"}) {
            // Only moved into the kept folder, never lost.
            for (const QString& entry : before) {
                const QString name = entry.section('=', 0, 0);
                if (entry.section('=', 1) == QLatin1String("dir"))
                    continue;
                if (entry.section('=', 1) == QLatin1String("loop")) {
                    QVERIFY(fs::is_symlink(folder.show / name.toStdString()));
                    continue;
                }
                const fs::path place = fs::exists(folder.show / name.toStdString())
                                           ? folder.show / name.toStdString()
                                           : folder.show / "kept" / name.toStdString();
                QCOMPARE(kit::ReadWholeFile(place, kMaxBytes), contents.at(entry.section('=', 1)));
            }
            return;
        }
        // After a success, the folder must hold exactly the listed files plus identity.json,
        // sub-folders included, each with its expected content.
        QStringList expected;
        for (const QString& entry : after) {
            expected << entry.section('=', 0, 0);
            QCOMPARE(kit::ReadWholeFile(folder.show / entry.section('=', 0, 0).toStdString(), kMaxBytes),
                     contents.at(entry.section('=', 1)));
        }
        expected << "identity.json";
        expected.sort();
        QCOMPARE(Files(folder.show), expected);
        // No other file of the folder ties with the fetched version.
        std::error_code error;
        QStringList ofItsVersion;
        // VersionOfLogFileName reads the version from a name alone, so only the placed file's name
        // may carry the fetched version among the listed log files.
        for (const fs::path& file : CL::ChangeLog::ListLogFiles(folder.show, error)) {
            if (CL::ChangeLog::VersionOfLogFileName(file.filename().string())
                == cmn::FileVersion(info.major, info.minor))
                ofItsVersion << QString::fromStdString(file.filename().string());
        }
        QCOMPARE(ofItsVersion, QStringList{QString::fromStdString(info.fileName)});
    }

    void fetchLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("left"); // the file an earlier fetch left
        QTest::addColumn<bool>("removed"); // by the next fetch
        // Each row leaves one file of an earlier fetch in the show folder before the next fetch
        // starts, and removed says whether that fetch clears it. The user's "T-2.1.logdata.part",
        // which lacks ".incoming", stays, as does the row named for a running process.
        QTest::newRow("staged by an ended process") << "T-2.1.logdata.incoming.999999999.3.tmp" << true;
        QTest::newRow("partial, of an ended process") << "T-2.1.logdata.incoming.999999999.3.tmp.part" << true;
        QTest::newRow("partial, with no writer in its name") << "T-2.1.logdata.incoming.part" << true;
        QTest::newRow("staged, with no writer in its name") << "T-2.1.logdata.incoming" << true;
        QTest::newRow("partial, of a running process") << "T-2.1.logdata.incoming.1.3.tmp.part" << false;
        QTest::newRow("a file of the user's") << "T-2.1.logdata.part" << false;
    }

    // What a fetch cancelled or dropped, or a program that ended during one,
    // left in the show folder goes with the next fetch; the cancelled fetch
    // itself leaves nothing.
    void fetchLeavesNothingBehind()
    {
        QFETCH(QString, left);
        QFETCH(bool, removed);
        StallingServer::Options options;
        options.mode = StallingServer::Mode::Trickle;
        // The answer promises 102400 bytes of body but holds only the few after the headers, so
        // the transfer cannot complete and stays in progress until it is cancelled.
        options.answer = "HTTP/1.1 200 OK\r\nContent-Length: 102400\r\n\r\n{\"format\": ";
        options.byteInterval = std::chrono::milliseconds(20);
        StallingServer trickle(options);
        QVERIFY(trickle.Start());
        DataFolder folder;
        WriteFile(folder.show / left.toStdString(), "left");
        vand::networking::ChangelogFullInfo info;
        info.major = 2;
        info.minor = 1;
        info.fileName = "T-2.1.logdata";
        info.link = trickle.ApiBase() + "shows/t/logs/T-2.1.logdata";
        // 64 'a' characters do not match the served bytes, so even a finished transfer would not
        // be placed.
        info.sha256 = std::string(64, 'a');
        // cancel is shared with the fetch thread, hence atomic. failure carries any exception out,
        // because an exception escaping a std::thread's function ends the program.
        std::atomic<bool> cancel{false};
        std::exception_ptr failure;
        std::thread fetch([&] {
            try {
                vand::qt::FetchChangelogFile(vand::networking::ServerConfig{trickle.ApiBase(), {}, {}}, info,
                                             folder.show, &cancel);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // A failed check still ends the fetch before its thread goes.
        auto endFetch = qScopeGuard([&] {
            cancel = true;
            if (fetch.joinable())
                fetch.join();
        });
        // The transfer has begun writing when its own partial file is there
        // (the left one may carry the same ending and go meanwhile).
        const auto writing = [&] {
            const QStringList files = Files(folder.show);
            return std::any_of(files.begin(), files.end(),
                               [&](const QString& name) { return name != left && name.endsWith(".tmp.part"); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(writing(), kWaitMs);
        // Cancels only after writing has begun. The join waits for the fetch to give up, and it
        // must end by throwing.
        cancel = true;
        fetch.join();
        QVERIFY(failure);
        // What remains is identity.json, plus the left file when the row keeps it. The fetch's own
        // partial and staged files must be gone.
        QStringList expected{"identity.json"};
        if (!removed)
            expected << left;
        expected.sort();
        QCOMPARE(Files(folder.show), expected);
    }

    void prune_data()
    {
        // Among files named as change logs of one version, only the one with the later write time
        // stays; 11.2 is a different version from 1.2. Names without a dash or with another or
        // upper-case extension are never pruned. The last row checks that a dash in the folder's
        // own name is not read as part of a file's version.
        QTest::addColumn<QString>("subfolder");
        QTest::addColumn<QStringList>("files"); // name@seconds
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("the later of one version, met first")
            << "show" << QStringList{"Show-1.2.logdata@100", "Copy-1.2.logdata@200"} << QStringList{"Copy-1.2.logdata"};
        QTest::newRow("the later of one version, met last")
            << "show" << QStringList{"Show-1.2.logdata@200", "Copy-1.2.logdata@100"} << QStringList{"Show-1.2.logdata"};
        QTest::newRow("other versions stay")
            << "show" << QStringList{"Show-1.2.logdata@100", "Show-1.3.logdata@200", "Show-11.2.logdata@50"}
            << QStringList{"Show-1.2.logdata", "Show-1.3.logdata", "Show-11.2.logdata"};
        QTest::newRow("no dash is never pruned") << "show" << QStringList{"notes.logdata@100", "other.logdata@200"}
                                                 << QStringList{"notes.logdata", "other.logdata"};
        QTest::newRow("upper-case extension is never pruned")
            << "show" << QStringList{"Show-1.2.LOGDATA@100", "Copy-1.2.logdata@200"}
            << QStringList{"Copy-1.2.logdata", "Show-1.2.LOGDATA"};
        QTest::newRow("other files are never pruned")
            << "show" << QStringList{"Show-1.2.txt@100", "Copy-1.2.logdata@200"}
            << QStringList{"Copy-1.2.logdata", "Show-1.2.txt"};
        QTest::newRow("dash in the folder's path")
            << "my-show" << QStringList{"notes.logdata@100", "Show-1.2.logdata@100", "Copy-1.2.logdata@200"}
            << QStringList{"Copy-1.2.logdata", "notes.logdata"};
    }

    void prune()
    {
        QFETCH(QString, subfolder);
        QFETCH(QStringList, files);
        QFETCH(QStringList, kept);
        // A folder whose own path holds no "-" unless the row asks for one.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/clmXXXXXX"));
        // Fails the row if the generated name happens to hold a dash.
        QVERIFY(!dir.path().contains('-'));
        const fs::path data = fs::path(dir.path().toStdString());
        const fs::path show = data / subfolder.toStdString();
        // SetCurrent gets the row's sub-folder as its last field, where kShow gives "shows/t", so
        // that sub-folder is the one pruned.
        WriteFile(show / "identity.json", "{}");
        vand::ShowIdentityService(data).SetCurrent({"t", "T", "Org", subfolder.toStdString()});
        // Every file holds "x", so duplicates share bytes and pruning removes them rather than
        // keeping them aside. Write times alone choose the survivor.
        for (const QString& entry : files) {
            const QStringList parts = entry.split('@');
            WriteFile(show / parts[0].toStdString(), "x");
            SetWritten(show / parts[0].toStdString(), parts[1].toInt());
        }
        ChangelogManagerController manager(&engine, std::make_shared<vand::ShowIdentityService>(data), nullptr);
        // No file is named to keep, so only write times decide.
        manager.PruneLocalLogs();
        kept << "identity.json";
        kept.sort();
        QCOMPARE(Names(show), kept);
    }

    // Two files of one version written in the same second: one of them stays,
    // whichever the folder lists first.
    void pruneKeepsOneOfTheSameSecond()
    {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/clmXXXXXX"));
        const fs::path data = fs::path(dir.path().toStdString());
        const fs::path show = data / "show";
        // No identity file is written here, so Names lists only the logs. All three files hold "x"
        // and date from second 100, so either 1.2 file may stay, while 1.3, alone in its version,
        // stays in both outcomes.
        vand::ShowIdentityService(data).SetCurrent({"t", "T", "Org", "show"});
        for (const char* name : {"Show-1.2.logdata", "Copy-1.2.logdata", "Show-1.3.logdata"}) {
            WriteFile(show / name, "x");
            SetWritten(show / name, 100);
        }
        ChangelogManagerController manager(&engine, std::make_shared<vand::ShowIdentityService>(data), nullptr);
        manager.PruneLocalLogs();
        const QStringList names = Names(show);
        QVERIFY2(names == (QStringList{"Copy-1.2.logdata", "Show-1.3.logdata"})
                     || names == (QStringList{"Show-1.2.logdata", "Show-1.3.logdata"}),
                 qPrintable(names.join(' ')));
    }

    void pruneKeepsTheChosenFile_data()
    {
        QTest::addColumn<QStringList>("files"); // name@seconds
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QStringList>("kept");
        // A chosen file stays whether it is older, newer or of the same second, and the others of
        // its version go. Versions it does not share are pruned by time as usual, so Copy-1.0 at
        // 200 beats Show-1.0 at 100.
        QTest::newRow("the chosen one is older") << QStringList{"Show-2.0.logdata@100", "Copy-2.0.logdata@200"}
                                                 << "Show-2.0.logdata" << QStringList{"Show-2.0.logdata"};
        QTest::newRow("the chosen one is newer") << QStringList{"Show-2.0.logdata@300", "Copy-2.0.logdata@200"}
                                                 << "Show-2.0.logdata" << QStringList{"Show-2.0.logdata"};
        QTest::newRow("the same second") << QStringList{"Show-2.0.logdata@100", "Copy-2.0.logdata@100",
                                                        "Other-2.0.logdata@100"}
                                         << "Copy-2.0.logdata" << QStringList{"Copy-2.0.logdata"};
        QTest::newRow("other versions as before")
            << QStringList{"Show-2.0.logdata@100", "Show-1.0.logdata@100", "Copy-1.0.logdata@200"} << "Show-2.0.logdata"
            << QStringList{"Copy-1.0.logdata", "Show-2.0.logdata"};
    }

    // The file just loaded survives pruning whatever else shares its version
    // (guards against deleting the active change log).
    void pruneKeepsTheChosenFile()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, keep);
        QFETCH(QStringList, kept);
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/clmXXXXXX"));
        const fs::path data = fs::path(dir.path().toStdString());
        const fs::path show = data / "show";
        vand::ShowIdentityService(data).SetCurrent({"t", "T", "Org", "show"});
        for (const QString& entry : files) {
            const QStringList parts = entry.split('@');
            WriteFile(show / parts[0].toStdString(), "x");
            SetWritten(show / parts[0].toStdString(), parts[1].toInt());
        }
        ChangelogManagerController manager(&engine, std::make_shared<vand::ShowIdentityService>(data), nullptr);
        // With no identity file, kept lists the logs only.
        manager.PruneLocalLogs(show / keep.toStdString());
        QCOMPARE(Names(show), kept);
    }

    void pruneKeepsOtherContentAside_data()
    {
        QTest::addColumn<QStringList>("files"); // name@seconds=content
        QTest::addColumn<QString>("keep");      // empty: none chosen
        QTest::addColumn<QStringList>("after"); // path=content
        QTest::addColumn<int>("keptCount");     // copies reported
        // Guards against deleting a backup of that version unread.
        QTest::newRow("a backup of the chosen version")
            << QStringList{"Show-3.0.logdata@100=server", "Backup-3.0.logdata@200=mine"} << "Show-3.0.logdata"
            << QStringList{"Show-3.0.logdata=server", "kept/Backup-3.0.logdata=mine"} << 1;
        // The copy holds the chosen file's bytes, so it is removed and no copy is reported.
        QTest::newRow("a copy of the chosen version")
            << QStringList{"Show-3.0.logdata@100=server", "Copy-3.0.logdata@200=server"} << "Show-3.0.logdata"
            << QStringList{"Show-3.0.logdata=server"} << 0;
        // With none chosen, the newer file stays. The older one has other bytes, so it goes to
        // kept and is reported.
        QTest::newRow("the older of two, other content")
            << QStringList{"Show-1.2.logdata@100=old", "Copy-1.2.logdata@200=new"} << ""
            << QStringList{"Copy-1.2.logdata=new", "kept/Show-1.2.logdata=old"} << 1;
        QTest::newRow("the newer met first, other content")
            << QStringList{"Show-1.2.logdata@200=new", "Copy-1.2.logdata@100=old"} << ""
            << QStringList{"Show-1.2.logdata=new", "kept/Copy-1.2.logdata=old"} << 1;
        // The kept folder already holds a Copy-1.2 of other content, so the pruned file becomes
        // "kept/Copy-1.2 (2).logdata". The older kept file, at 50 seconds, is left untouched.
        QTest::newRow("a kept copy of the same name")
            << QStringList{"Show-1.2.logdata@200=new", "Copy-1.2.logdata@100=old", "kept/Copy-1.2.logdata@50=other"}
            << "" << QStringList{"Show-1.2.logdata=new", "kept/Copy-1.2 (2).logdata=old", "kept/Copy-1.2.logdata=other"}
            << 1;
    }

    // Pruning removes a file only when the one that stays holds its bytes;
    // any other goes to the kept folder, where a start never reads it.
    void pruneKeepsOtherContentAside()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, keep);
        QFETCH(QStringList, after);
        QFETCH(int, keptCount);
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/clmXXXXXX"));
        const fs::path data = fs::path(dir.path().toStdString());
        const fs::path show = data / "show";
        vand::ShowIdentityService(data).SetCurrent({"t", "T", "Org", "show"});
        for (const QString& entry : files) {
            // Splits each entry at '@' for the name and at '=' for the content, with the seconds
            // between, so "Copy-1.2.logdata@100=old" gives the name, 100 and "old". A name may
            // start with "kept/"; WriteFile creates that folder.
            const QString name = entry.section('@', 0, 0);
            const fs::path path = show / name.toStdString();
            WriteFile(path, entry.section('=', 1).toStdString());
            SetWritten(path, entry.section('@', 1).section('=', 0, 0).toInt());
        }
        ChangelogManagerController manager(&engine, std::make_shared<vand::ShowIdentityService>(data), nullptr);
        // The list of kept copies is checked by size only. The copies themselves show up as the
        // kept/ entries of after.
        const auto kept = keep.isEmpty() ? manager.PruneLocalLogs() : manager.PruneLocalLogs(show / keep.toStdString());
        QCOMPARE(int(kept.size()), keptCount);
        QStringList expected;
        for (const QString& entry : after) {
            expected << entry.section('=', 0, 0);
            QCOMPARE(kit::ReadWholeFile(show / entry.section('=', 0, 0).toStdString(), kMaxBytes),
                     entry.section('=', 1).toStdString());
        }
        expected.sort();
        QCOMPARE(Files(show), expected);
    }

    void serverRequestEndsAtItsDeadline_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("out");
        // Each request ends by its deadline with its own message: the version list prints the bare
        // prefix, and a version prints the line of a missing link.
        QTest::newRow("the version list") << "list"
                                          << "Networking Issue: ";
        QTest::newRow("a version") << "version"
                                   << "Link was not successfully received.\n";
    }

    // A server that never answers: the request gives up at its deadline and
    // ends as a failed one, with the window's message for it.
    void serverRequestEndsAtItsDeadline()
    {
        QFETCH(QString, request);
        QFETCH(QString, out);
        StallingServer staller;
        QVERIFY(staller.Start());
        DataFolder folder;
        // Written by hand rather than through WriteServerJson so that both deadlines can be set to
        // 300 ms, far below kWaitMs. The wait then ends because of the deadline, not the test's
        // limit.
        WriteFile(folder.data / "server.json",
                  "{\"apiBase\": \"" + staller.ApiBase() + "\", \"apiDeadlineMs\": 300, \"fileDeadlineMs\": 300}");
        ChangelogManagerController manager(&engine, folder.Identity(), nullptr);
        vand::test::StreamCapture capture(std::cout);
        // The server task must emit Finished when its request ends by deadline.
        QSignalSpy finished(manager.GetServerTask(), &vand::qt::BackgroundTask::Finished);
        bool done = false;
        if (request == QLatin1String("list")) {
            manager.Show();
        } else {
            // A version request that ends by deadline reports neither a file nor an error, which
            // is what sets done. The list request never sets it.
            QVERIFY(manager.DownloadServerLog("2.1", [&](vand::qt::ServerLogDownload outcome) {
                done = outcome.placed.fileName.empty() && outcome.error.empty();
            }));
        }
        // Right after starting, the manager is busy, because the request runs in the background.
        QVERIFY(manager.IsBusy());
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(QString::fromStdString(capture.text()), out);
        // Neither request fills the server list.
        QCOMPARE(manager.GetServerModel()->rowCount(), 0);
        QCOMPARE(done, request == QLatin1String("version"));
        // At least one connection shows that the request reached the server and was cut off by
        // time rather than refused earlier.
        QVERIFY(staller.Connections() >= 1);
    }

    // Cancel in the wait window ends the wait at once; the answer that comes
    // later is dropped and nothing is written.
    void cancelDropsTheAnswer()
    {
        // Collects QML warnings, which must stay empty through showing, cancelling and hiding the
        // wait window.
        vand::test::QmlWarningGuard guard;
        StallingServer staller;
        QVERIFY(staller.Start());
        DataFolder folder;
        vand::test::WriteServerJson(folder.data, staller.ApiBase());
        ChangelogManagerController manager(&engine, folder.Identity(), nullptr);
        // The wait window shows over the manager's window once that shows.
        manager.SetVisible(true);
        // A snapshot of the show folder, to show that the dropped answer writes nothing.
        const QStringList names = Names(folder.show);
        bool done = false;
        QVERIFY(manager.DownloadServerLog("2.1", [&](vand::qt::ServerLogDownload) { done = true; }));
        // The wait window is visible because the manager counts as visible.
        QObject* wait = manager.GetServerTask()->GetQmlObject();
        QVERIFY(wait && wait->property("visible").toBool());
        // Cancels only once the server holds a connection, so the transfer is really in flight.
        QTRY_VERIFY(staller.Connections() >= 1);
        // Created before the click so that the later Discarded emission is caught.
        QSignalSpy discarded(manager.GetServerTask(), &vand::qt::BackgroundTask::Discarded);
        // Emits the button's clicked signal directly, as a press would, without needing the window
        // on screen.
        QVERIFY(QMetaObject::invokeMethod(wait->findChild<QObject*>(QStringLiteral("cancelButton")), "clicked"));
        // Cancelling frees the manager and hides the wait window at once, before the worker has
        // ended.
        QVERIFY(!manager.IsBusy());
        QVERIFY(!wait->property("visible").toBool());
        // The transfer stops long before its deadline, and its answer goes.
        QVERIFY(discarded.wait(kWaitMs));
        // The callback never ran, and the show folder lists the same names as before the request.
        QVERIFY(!done);
        QCOMPARE(Names(folder.show), names);
        QCOMPARE(guard.warnings(), QStringList());
    }

    void windowIsWiredAndClosedByTheDestructor()
    {
        vand::test::QmlWarningGuard guard;
        DataFolder folder;
        // Two local logs give the list rows for the selection calls below. The manager is held in
        // a unique_ptr so the test can destroy it partway through and watch the window.
        Log(1, 1, 100).SaveToFile(folder.show / "T-1.1.logdata");
        Log(1, 2, 100).SaveToFile(folder.show / "T-1.2.logdata");
        auto manager = std::make_unique<ChangelogManagerController>(&engine, folder.Identity(), nullptr);
        // The manager's QML object is the window itself. It starts hidden, titled as shown, with
        // both models bound as properties.
        auto* window = qobject_cast<QWindow*>(manager->GetQmlObject());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Event Log Manager"));
        QVERIFY(!window->isVisible());
        QCOMPARE(window->property("localModel").value<QObject*>(), manager->GetLocalModel());
        QCOMPARE(window->property("serverModel").value<QObject*>(), manager->GetServerModel());
        {
            vand::test::StreamCapture out(std::cout); // no server: "Networking Issue: "
            QSignalSpy read(manager.get(), &ChangelogManagerController::ServerLogsRead);
            // Show both fills the lists and makes the window visible. The capture and the spy end
            // with this scope, before the checks below.
            manager->Show();
            QVERIFY(!read.isEmpty() || read.wait(kWaitMs));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!manager->IsBusy(), kWaitMs);
        QCOMPARE(Rows(*manager->GetLocalModel()), (QStringList{"1.1", "1.2"}));
        QVERIFY(window->isVisible());

        QSignalSpy local(manager.get(), &ChangelogManagerController::ChangelogLocalSelected);
        QSignalSpy server(manager.get(), &ChangelogManagerController::ChangelogServerSelected);
        QSignalSpy closing(manager.get(), &ChangelogManagerController::Closing);
        {
            vand::test::StreamCapture out(std::cout);
            // Calls the QML functions that the window's controls would call. Each prints its index
            // and makes the manager emit the matching selection signal with that index.
            QVERIFY(QMetaObject::invokeMethod(window, "loadSelectedLocal", Q_ARG(int, 1)));
            QVERIFY(QMetaObject::invokeMethod(window, "loadSelectedServer", Q_ARG(int, 0)));
            QCOMPARE(out.text(), std::string("LoadSelectedLocal_(), index = 1\nLoadSelectedServer_(), index = 0\n"));
        }
        QCOMPARE(local.count(), 1);
        QCOMPARE(local[0][0].toInt(), 1);
        QCOMPARE(server.count(), 1);
        QCOMPARE(server[0][0].toInt(), 0);

        // Closing the window by hand emits Closing exactly once.
        window->close();
        QCOMPARE(closing.count(), 1);
        // Shown again so that the destructor has an open window to deal with. The QPointer turns
        // null when the window object is destroyed.
        window->show();
        QPointer<QWindow> watched(window);
        manager.reset();
        // Closed at once, without a closing of its own; deleted later.
        QVERIFY(!watched || !watched->isVisible());
        QCOMPARE(closing.count(), 1);
        // QTRY processes events, which lets the scheduled deletion run.
        QTRY_VERIFY(!watched);
        QCOMPARE(guard.warnings(), QStringList());
    }
};

// Supplies main, creates the application object and runs the private slots. The .moc include
// compiles the meta-object code of this class, which is defined in the .cpp file.
QTEST_MAIN(TestChangelogManager)
#include "tst_changelogmanager.moc"
