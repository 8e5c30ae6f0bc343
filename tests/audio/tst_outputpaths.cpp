// The Output Paths window over its controller and model, offscreen, on the
// test sound server's devices ("null" and "null2", both "Null Output"): rows
// from the engine's paths and this machine's device file, new, changed and
// deleted paths, the path tool, unique names, and a device file that cannot
// be read or written.

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "AudioDevicesFixture.h"
#include "FileSizeLimit.h"
#include "QmlWarningGuard.h"
#include "SoundServer.h"
#include "app/AppQmlEngineSetup.h"
#include "audio/OutputPathsManagerController.h"
#include "sfx/DeviceControlWin32.h"

using vand::qt::OutputPathsManagerController;
using vand::qt::OutputPathsModel;
using PathMap = std::map<std::string, CL::OutputPath>;

// Lets PathMap be carried in a QVariant; the macro has to sit at global scope, outside the
// anonymous namespace below.
Q_DECLARE_METATYPE(PathMap)

using audio_test::ReadAll;

namespace {

// Lowercase hex in groups of 8-4-4-4-12, anchored at both ends, so a new path id with braces,
// upper case or anything added around it fails the match.
const QRegularExpression kPathId(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// The engine's paths of the given names, ids "p1", "p2", ...; their devices
// are those of the machine that made them.
PathMap EnginePaths(const QStringList& names)
{
    // Keys are strings, so the map orders "p10" before "p2"; the tests here pass at most three
    // names, where key order and list order agree.
    PathMap paths;
    for (int i = 0; i < names.size(); ++i) {
        const std::string id = "p" + std::to_string(i + 1);
        // Every path names a device of another machine, so any row that shows "other-machine-card"
        // or "Other Machine" has taken its device from the engine and not from this machine's
        // file.
        paths[id] = CL::OutputPath(id, names[i].toStdString(), "other-machine-card", "Other Machine");
    }
    return paths;
}

// A row as "name|device id|device name".
QString RowText(const CL::OutputPath& path)
{
    // No escaping: an empty device id or name leaves two bars side by side, as in "Right||" for a
    // path with neither.
    return QString::fromStdString(path.GetName() + "|" + path.GetDeviceId() + "|" + path.GetDeviceName());
}

// The first argument of the i-th recorded emission; i must be below spy.count(), and the signal's
// first argument must be a CL::OutputPath registered in initTestCase.
CL::OutputPath PathOf(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<CL::OutputPath>();
}

} // namespace

// The QML engine is prepared once and lives across all test functions; each function gets a fresh
// show folder in init, builds its controller through Open, and loses both in cleanup.
class TestOutputPaths : public QObject
{
    Q_OBJECT
private:
    // Shared by every controller built here, so anything a test leaves registered on it would
    // carry into later tests.
    QQmlApplicationEngine engine;
    // Replaced in init, so each test function starts from a folder with no device file; its path
    // is handed to the controller as the show folder.
    std::unique_ptr<QTemporaryDir> show;
    std::unique_ptr<OutputPathsManagerController> manager;
    // Points into the controller's QML objects and is not owned here; cleanup clears it once the
    // controller is gone.
    QObject* window = nullptr;

    // The device file the controller reads on construction and writes after changes, inside the
    // current show folder.
    QString DeviceFile() const { return show->filePath(QStringLiteral("outputpathdevices.json")); }

    // Builds the window over the engine's paths and shows it (as the main
    // controller does on request); QML reports nothing.
    void Open(const PathMap& paths)
    {
        // Collects QML warnings raised while the window is built and shown; any warning fails the
        // calling test.
        vand::test::QmlWarningGuard guard;
        manager = std::make_unique<OutputPathsManagerController>(paths, &engine, nullptr, show->path().toStdString());
        window = manager->GetQmlObject();
        QVERIFY(window);
        // The window must start hidden; only SetVisible shows it.
        QCOMPARE(window->property("visible").toBool(), false);
        manager->SetVisible(true);
        // Waits until the window is exposed, so its items exist and are laid out before tests look
        // for them or click them.
        QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QWindow*>(window)));
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

    // The window's items of that name, from the top down.
    QList<QQuickItem*> ItemsNamed(const QString& name)
    {
        QList<QQuickItem*> found;
        // Held in a std::function because a lambda cannot name itself for the recursive call.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == name)
                found << item;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(qobject_cast<QQuickWindow*>(window)->contentItem());
        // Orders by the scene y of each item's top-left corner, so the result follows the rows on
        // screen rather than the order of child items; std::sort is not stable, so items at the
        // same height come in no set order.
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return found;
    }

    OutputPathsModel& Model() { return *manager->GetModel(); }

    // Each model row in model order, through RowText, so tests can compare the whole table in one
    // step.
    QStringList Rows()
    {
        QStringList rows;
        for (int row = 0; row < Model().rowCount(); ++row)
            rows << RowText(Model().GetPath(row));
        return rows;
    }

    QObject* Child(const char* name)
    {
        // findChild searches the whole QObject tree by objectName; on null it logs the name so a
        // missing item shows in the output before the caller's check fails.
        QObject* found = window->findChild<QObject*>(QString::fromLatin1(name));
        if (!found)
            qWarning("no child named %s", name);
        return found;
    }

    QObject* Tool() { return Child("pathTool"); }

    // The entry of the window's device list that stands for this device id.
    int EntryOf(const QString& deviceId)
    {
        // Entry 0 is "(default)" with an empty id, so EntryOf(QString()) gives 0 (Qt treats a null
        // and an empty string as equal), and an id not in the list gives -1.
        return static_cast<int>(window->property("deviceIds").toStringList().indexOf(deviceId));
    }

    void Click(const char* button)
    {
        QObject* item = Child(button);
        QVERIFY(item);
        // A disabled button is not clicked, as a user could not click it; the button's name is the
        // failure message.
        QVERIFY2(item->property("enabled").toBool(), button);
        // Emits the button's clicked signal directly instead of sending mouse events, so its
        // layout and position do not matter.
        QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
    }

    // What the user does in the tool: a name, a device entry, OK.
    void Confirm(const QString& name, int entry)
    {
        vand::test::QmlWarningGuard guard;
        // The name is set before the device entry, then confirm is called; a QML warning from any
        // of the three steps fails the test.
        QVERIFY(Tool()->setProperty("pathName", name));
        QVERIFY(Tool()->setProperty("pathDeviceIndex", entry));
        QVERIFY(QMetaObject::invokeMethod(Tool(), "confirm"));
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

    // The click resets the tool (see newPathClearsTheTool), so only the values given to Confirm
    // reach the new path.
    void NewPath(const QString& name, int entry)
    {
        Click("newPathButton");
        Confirm(name, entry);
    }

private slots:
    void initTestCase()
    {
        // An empty string means the sound server is usable; otherwise the whole case fails with
        // the reason rather than skipping.
        const QString problem = vand::test::SoundServerProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(problem));
        // Windows list the devices as the server last told them: once it has.
        QTRY_VERIFY_WITH_TIMEOUT(vand::audio::DeviceControlWin32().KnownOutputDevices().has_value(), 10000);
        // QSignalSpy needs this to record CL::OutputPath arguments, and PathOf needs it to read
        // them back out of the QVariant.
        qRegisterMetaType<CL::OutputPath>();
        vand::qt::PrepareAppQmlEngine(engine);
    }

    // Replacing the pointer deletes the previous QTemporaryDir, which by default removes its
    // folder and every file in it.
    void init() { show = std::make_unique<QTemporaryDir>(); }

    void cleanup()
    {
        // The controller goes first, then the raw window pointer; flushing deferred deletes
        // afterwards makes sure no object deleted later in this test is still alive when the next
        // one starts.
        manager.reset();
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void devicesListedWithTheirIds()
    {
        Open({});
        // deviceList and deviceIds run in parallel, one entry per device plus the leading default
        // entry, which is what the size checks below hold.
        const QStringList names = window->property("deviceList").toStringList();
        const QStringList ids = window->property("deviceIds").toStringList();
        QCOMPARE(names.size(), ids.size());
        QCOMPARE(names.value(0), QStringLiteral("(default)"));
        QCOMPARE(ids.value(0), QString());
        QCOMPARE(names.size(), static_cast<qsizetype>(manager->GetDevices().size()) + 1);
        QVERIFY(EntryOf("null") > 0 && EntryOf("null2") > 0);
        // The two devices of one description are told apart by their ids.
        QCOMPARE(names.value(EntryOf("null")), QStringLiteral("Null Output (null)"));
        // Both devices share the description "Null Output", so the shown name adds the id in
        // brackets to tell them apart.
        QCOMPARE(names.value(EntryOf("null2")), QStringLiteral("Null Output (null2)"));
    }

    void uniqueNames_data()
    {
        // Each row: the engine's path names, the name asked for, and the name MakeUniquePathName
        // must return.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("expected");
        // A free name is returned as it is; a taken bare name gets " 2".
        QTest::newRow("no match") << QStringList{"Bass"} << "Drums"
                                  << "Drums";
        QTest::newRow("bare name taken") << QStringList{"Drums"} << "Drums"
                                         << "Drums 2";
        QTest::newRow("next after 2") << QStringList{"Drums", "Drums 2"} << "Drums"
                                      << "Drums 3";
        // The number follows the highest one in use, not the first gap: with only "Drums 7"
        // present, "Drums" gives "Drums 8", and "Drums" itself is treated as free.
        QTest::newRow("after the highest") << QStringList{"Drums 7"} << "Drums"
                                           << "Drums 8";
        // A suffix of 0 is not counted as a number, so "Drums" stays free.
        QTest::newRow("0 counts as nothing") << QStringList{"Drums 0"} << "Drums"
                                             << "Drums";
        // "Drums 2b" is not a numbered form of "Drums", and "drums" differs from "Drums" by case,
        // so neither one blocks the bare name.
        QTest::newRow("letters after digits, other case") << QStringList{"Drums 2b", "drums"} << "Drums"
                                                          << "Drums";
        // A tab is accepted between name and number, so "Drums\t4" counts as 4 and the result is
        // 5; two blanks are not accepted, so "Drums  4" counts for nothing.
        QTest::newRow("tab before the digits") << QStringList{"Drums\t4"} << "Drums"
                                               << "Drums 5";
        QTest::newRow("two blanks") << QStringList{"Drums  4"} << "Drums"
                                    << "Drums";
        // Brackets and dots in the name are matched as plain characters, so "Mon L" does not block
        // "Mon (L)" and "axb" does not block "a.b".
        QTest::newRow("brackets taken literally") << QStringList{"Mon (L)", "Mon L"} << "Mon (L)"
                                                  << "Mon (L) 2";
        QTest::newRow("unbalanced bracket") << QStringList{"Mon (L"} << "Mon (L"
                                            << "Mon (L 2";
        QTest::newRow("pattern characters") << QStringList{"a.b", "axb"} << "a.b"
                                            << "a.b 2";
        // A suffix too long to count is ignored: only the bare "Drums" is taken, giving "Drums 2".
        QTest::newRow("30 digits not counted")
            << QStringList{"Drums", "Drums 123456789012345678901234567890"} << "Drums"
            << "Drums 2";
        // 18446744073709551614 counts, so the next number is 18446744073709551615; a suffix of
        // 18446744073709551615 is not counted, since one more would not fit in 64 bits, and
        // "Drums" is returned.
        QTest::newRow("largest counted") << QStringList{"Drums 18446744073709551614"} << "Drums"
                                         << "Drums 18446744073709551615";
        QTest::newRow("64-bit limit not counted") << QStringList{"Drums 18446744073709551615"} << "Drums"
                                                  << "Drums";
        // The empty name is handled like any other: "" is taken and " 3" has the highest number,
        // so the result is " 4".
        QTest::newRow("empty name") << QStringList{"", " 3"} << ""
                                    << " 4";
    }

    void uniqueNames()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, requested);
        QFETCH(QString, expected);
        // The existing names become engine paths p1, p2, ..., so the names checked are the ones
        // loaded with the show.
        Open(EnginePaths(existing));
        QCOMPARE(QString::fromStdString(manager->MakeUniquePathName(requested.toStdString())), expected);
        // A new path gets that name.
        NewPath(requested, 0);
        // The path made through the window lands as the last row with the name MakeUniquePathName
        // gave, so creating a path applies the same rule.
        QCOMPARE(QString::fromStdString(Model().GetPath(Model().rowCount() - 1).GetName()), expected);
    }

    // Ids and names come from the engine; devices only from this machine's
    // file, never from the machine that made the paths.
    void rowsTakeDevicesFromThisMachinesFile()
    {
        // The file maps p1 to null2, p3 to a device this machine lacks, and "stale" to an id the
        // engine does not have.
        QVERIFY(audio_test::WriteAll(DeviceFile(),
                                     "{\"outputpaths\":[{\"id\":\"p1\",\"hwid\":\"null2\"},{\"id\":\"p3\","
                                     "\"hwid\":\"gone-card\"},{\"id\":\"stale\",\"hwid\":\"null\"}]}"));
        Open(EnginePaths({"Left", "Right", "Mon (L)"}));
        // p1 takes null2 and its shown name; p2 has no entry, so it has no device; p3 keeps
        // "gone-card" but no name because the device is absent; "stale" makes no row.
        QCOMPARE(Rows(), (QStringList{"Left|null2|Null Output (null2)", "Right||", "Mon (L)|gone-card|"}));
        // With rows present the first one is selected, and a file that reads cleanly leaves the
        // notice empty.
        QCOMPARE(window->property("currentIndex").toInt(), 0);
        QCOMPARE(window->property("notice").toString(), QString());

        // The next write keeps the device of this machine that is not
        // plugged in, and drops the entry of a path the show does not have.
        NewPath("Centre", 0);
        // The write after a new path is where the file is brought into line with the show's paths.
        const QString written = QString::fromUtf8(ReadAll(DeviceFile()));
        QVERIFY2(written.contains("{\"id\":\"p3\",\"hwid\":\"gone-card\"}"), qPrintable(written));
        QVERIFY2(written.contains("{\"id\":\"p2\",\"hwid\":\"\"}"), qPrintable(written));
        QVERIFY2(!written.contains("stale"), qPrintable(written));
    }

    // A device that comes after the show loaded (a sound server that started
    // later, an interface plugged in) is in the list and names its paths once
    // the window is opened again; one that goes leaves its paths their ids.
    // Neither tells the engine anything nor writes the file.
    void devicesFollowTheServerWhenRefreshed()
    {
        // The process id makes the sink name unique to this run, so other runs on the same server
        // do not interfere.
        const QString own = QStringLiteral("tst_outputpaths_%1").arg(QCoreApplication::applicationPid());
        const QByteArray file =
            "{\"outputpaths\":[{\"id\":\"p1\",\"hwid\":\"" + own.toUtf8() + "\"},{\"id\":\"p2\",\"hwid\":\"\"}]}";
        QVERIFY(audio_test::WriteAll(DeviceFile(), file));
        Open(EnginePaths({"Left", "Right"}));
        // The device is not on the server yet: the row keeps the id from the file with no name,
        // and the device list has no entry for it.
        QCOMPARE(Rows(), (QStringList{"Left|" + own + "|", "Right||"}));
        QCOMPARE(EntryOf(own), -1);
        // Refreshing must not announce any path to the engine; these spies must stay empty.
        QSignalSpy added(manager.get(), &OutputPathsManagerController::AddOutputPathSignal);
        QSignalSpy removed(manager.get(), &OutputPathsManagerController::RemoveOutputPathSignal);

        vand::test::OwnNullSink sink(own);
        // The sink must exist on the server before polling for it.
        QVERIFY(sink.Loaded());
        // QTRY re-evaluates the lambda on each poll, so every poll refreshes again; the lists
        // change only through RefreshDevices.
        const auto refreshed = [this](const QString& id) {
            manager->RefreshDevices();
            return EntryOf(id) > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(refreshed(own), 10000);
        QCOMPARE(window->property("deviceList").toStringList().value(EntryOf(own)), "Null Output (" + own + ")");
        // Once listed, the device gives its shown name to the row that stores its id.
        QCOMPARE(Rows(), (QStringList{"Left|" + own + "|Null Output (" + own + ")", "Right||"}));

        sink.Unload();
        // After the sink goes, polling continues until its entry leaves the list; the row then
        // keeps the id and loses the name.
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed(own), 10000);
        QCOMPARE(Rows(), (QStringList{"Left|" + own + "|", "Right||"}));
        QVERIFY(EntryOf("null2") > 0);
        QCOMPARE(added.count(), 0);
        QCOMPARE(removed.count(), 0);
        // The file is compared byte for byte: refreshing never writes it.
        QCOMPARE(ReadAll(DeviceFile()), file);
    }

    void newPathGetsTheChosenDevice_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("row");
        // An empty device id is entry 0; a new path on it shows "(default)" as its device name,
        // whereas a path loaded without a device shows an empty name, as in "Right||".
        QTest::newRow("(default)") << QString() << "Stage||(default)";
        QTest::newRow("first Null Output") << "null"
                                           << "Stage|null|Null Output (null)";
        // The second of two devices of one name is chosen by its entry.
        QTest::newRow("second Null Output") << "null2"
                                            << "Stage|null2|Null Output (null2)";
    }

    void newPathGetsTheChosenDevice()
    {
        QFETCH(QString, device);
        QFETCH(QString, row);
        Open({});
        QSignalSpy added(manager.get(), &OutputPathsManagerController::AddOutputPathSignal);
        // EntryOf(QString()) is 0, so the default row chooses the "(default)" entry.
        NewPath("Stage", EntryOf(device));

        QCOMPARE(Rows(), QStringList{row});
        QCOMPARE(added.count(), 1);
        const CL::OutputPath path = PathOf(added, 0);
        QCOMPARE(RowText(path), row);
        // A created path gets a fresh id in the regex form, not one of the "p1", "p2" ids the
        // engine paths use.
        QVERIFY2(kPathId.match(QString::fromStdString(path.GetId())).hasMatch(), path.GetId().c_str());
        // The whole file is checked byte for byte: compact JSON, one entry, "id" before "hwid",
        // with the empty string for the default device.
        QCOMPARE(ReadAll(DeviceFile()), QByteArray("{\"outputpaths\":[{\"id\":\"")
                                            + QByteArray::fromStdString(path.GetId()) + "\",\"hwid\":\""
                                            + device.toUtf8() + "\"}]}");
    }

    // Receivers hear of a new path before the file is written, and of a
    // removed one while its row is still there.
    void signalsComeBeforeTheFileAndTheRows()
    {
        Open(EnginePaths({"Left"}));
        QStringList seen;
        // Each handler records the row count and the file state at the moment it runs, so the
        // final list shows the order of events.
        connect(
            manager.get(), &OutputPathsManagerController::AddOutputPathSignal, this, [&](const CL::OutputPath& path) {
                // "add: 2 rows" means the new row is already in the model when the signal fires,
                // while "lacks it" means the file has not been written yet.
                seen << QStringLiteral("add: %1 rows, file %2")
                            .arg(Model().rowCount())
                            .arg(ReadAll(DeviceFile()).contains(QByteArray::fromStdString(path.GetId())) ? "has it"
                                                                                                         : "lacks it");
            });
        connect(manager.get(), &OutputPathsManagerController::RemoveOutputPathSignal, this,
                [&](const CL::OutputPath& path) {
                    // "remove Left: 2 rows" means the row is still in the model while receivers
                    // handle the removal.
                    seen << QStringLiteral("remove %1: %2 rows")
                                .arg(QString::fromStdString(path.GetName()))
                                .arg(Model().rowCount());
                });
        NewPath("Right", 0);
        // Selects Left, the row the delete button acts on.
        QVERIFY(window->setProperty("currentIndex", 0));
        Click("deleteButton");
        QCOMPARE(seen, (QStringList{"add: 2 rows, file lacks it", "remove Left: 2 rows"}));
        // Right was created on the default device, so it shows "(default)" rather than an empty
        // name.
        QCOMPARE(Rows(), QStringList{"Right||(default)"});
    }

    void editSelectsTheDeviceById_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedEntryOf"); // the device whose entry is selected; "-" for none
        QTest::addColumn<QString>("afterOk");
        QTest::newRow("second Null Output") << "null2"
                                            << "null2"
                                            << "Renamed|null2|Null Output (null2)";
        QTest::newRow("default device") << ""
                                        << ""
                                        << "Renamed||(default)";
        // Not on this machine: nothing selected, and OK keeps the device.
        QTest::newRow("device not here") << "gone-card"
                                         << "-"
                                         << "Renamed|gone-card|";
    }

    void editSelectsTheDeviceById()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expectedEntryOf);
        QFETCH(QString, afterOk);
        QVERIFY(audio_test::WriteAll(DeviceFile(),
                                     "{\"outputpaths\":[{\"id\":\"p1\",\"hwid\":\"" + stored.toUtf8() + "\"}]}"));
        // Only p1 (Left) has a file entry; Right has no device.
        Open(EnginePaths({"Left", "Right"}));
        // An entry left over from an earlier use of the tool.
        QVERIFY(Tool()->setProperty("pathDeviceIndex", EntryOf("null")));

        QSignalSpy added(manager.get(), &OutputPathsManagerController::AddOutputPathSignal);
        // Edit acts on the selected row, which is row 0 (Left) once rows are loaded.
        Click("editButton");
        QCOMPARE(Tool()->property("visible").toBool(), true);
        QCOMPARE(Tool()->property("isEdit").toBool(), true);
        QCOMPARE(Tool()->property("pathName").toString(), QStringLiteral("Left"));
        // "-" stands for no selection, which is index -1.
        const int expected = expectedEntryOf == "-" ? -1 : EntryOf(expectedEntryOf);
        // The stored device, not the entry left over from before, picks the selection; an id
        // missing from the list clears it to -1.
        QCOMPARE(Tool()->property("pathDeviceIndex").toInt(), expected);

        // The name is taken as typed, even the name of another path.
        Confirm("Right", expected);
        // Passes back whatever entry the tool now holds, so in the "device not here" row the index
        // stays -1 and OK leaves "gone-card" in place.
        Confirm("Renamed", Tool()->property("pathDeviceIndex").toInt());
        QCOMPARE(Rows().value(0), afterOk);
        QCOMPARE(Rows().value(1), QStringLiteral("Right||"));
        // Both edits are announced on AddOutputPathSignal: the first carries the name exactly as
        // typed, even though it is the same as p2's, and the second keeps id p1.
        QCOMPARE(added.count(), 2);
        QCOMPARE(PathOf(added, 0).GetName(), std::string("Right"));
        QCOMPARE(PathOf(added, 1).GetId(), std::string("p1"));
        // After both edits, p1's file entry still holds the stored device, including the device
        // that is absent here.
        QVERIFY2(ReadAll(DeviceFile()).contains("{\"id\":\"p1\",\"hwid\":\"" + stored.toUtf8() + "\"}"),
                 ReadAll(DeviceFile()).constData());
    }

    void okFollowsTheToolsMode_data()
    {
        QTest::addColumn<bool>("isEdit");
        QTest::newRow("create") << false;
        QTest::newRow("edit") << true;
    }

    void okFollowsTheToolsMode()
    {
        QFETCH(bool, isEdit);
        Open(EnginePaths({"Left"}));
        // The signals are declared in QML, so they are named with SIGNAL strings; the second
        // argument is the device's shown name, not its id.
        QSignalSpy create(window, SIGNAL(createPathRequest(QString, QString)));
        QSignalSpy change(window, SIGNAL(changePathRequest(QString, QString)));
        QVERIFY(Tool()->setProperty("isEdit", isEdit));
        QVERIFY(Tool()->setProperty("visible", true));
        // In create mode "Left" is already taken, so the path becomes "Left 2"; in edit mode the
        // selected row keeps the name and takes null2.
        Confirm("Left", EntryOf("null2"));
        QCOMPARE(create.count(), isEdit ? 0 : 1);
        QCOMPARE(change.count(), isEdit ? 1 : 0);
        const QList<QVariant> arguments = isEdit ? change.value(0) : create.value(0);
        QCOMPARE(arguments.value(1).toString(), QStringLiteral("Null Output (null2)"));
        const QStringList expected = isEdit ? QStringList{"Left|null2|Null Output (null2)"}
                                            : QStringList{"Left||", "Left 2|null2|Null Output (null2)"};
        QCOMPARE(Rows(), expected);
        // OK hides the tool in both modes, and the title follows isEdit.
        QCOMPARE(Tool()->property("visible").toBool(), false);
        QCOMPARE(Tool()->property("title").toString(),
                 isEdit ? QStringLiteral("Edit Output Path") : QStringLiteral("Create Output Path"));
    }

    void buttonsFollowTheSelection()
    {
        Open({});
        // With no rows nothing is selected, so edit and delete are disabled and only new is
        // enabled.
        QCOMPARE(window->property("currentIndex").toInt(), -1);
        QCOMPARE(Child("editButton")->property("enabled").toBool(), false);
        QCOMPARE(Child("deleteButton")->property("enabled").toBool(), false);
        QCOMPARE(Child("newPathButton")->property("enabled").toBool(), true);

        NewPath("Left", 0);
        QVERIFY(window->setProperty("currentIndex", 0));
        QCOMPARE(Child("editButton")->property("enabled").toBool(), true);
        QCOMPARE(Child("deleteButton")->property("enabled").toBool(), true);

        Click("deleteButton");
        QCOMPARE(Model().rowCount(), 0);
        // The selection is polled until it returns to -1 after the last row is removed.
        QTRY_COMPARE(window->property("currentIndex").toInt(), -1);
        QCOMPARE(Child("editButton")->property("enabled").toBool(), false);
    }

    // The window is made hidden with nothing inside; what the controller set
    // before it shows reaches its list and buttons when it first shows.
    void contentsAreBuiltWhenTheWindowFirstShows()
    {
        // Built without Open, so the state before the window first shows can be checked.
        manager = std::make_unique<OutputPathsManagerController>(EnginePaths({"Left", "Right"}), &engine, nullptr,
                                                                 show->path().toStdString());
        window = manager->GetQmlObject();
        QVERIFY(window);
        // Neither the list nor the tool exists until the window is shown.
        QVERIFY(!window->findChild<QObject*>(QStringLiteral("pathList")));
        QVERIFY(!window->findChild<QObject*>(QStringLiteral("pathTool")));
        // With rows present the controller selects row 0; the value set here must carry into the
        // list once it is built.
        QCOMPARE(window->property("currentIndex").toInt(), 0);
        QVERIFY(window->setProperty("currentIndex", 1));

        manager->SetVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QWindow*>(window)));
        QObject* list = Child("pathList");
        QVERIFY(list);
        QCOMPARE(list->property("count").toInt(), 2);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        QCOMPARE(Child("editButton")->property("enabled").toBool(), true);
        // The tool offers the same device entries as the window.
        QCOMPARE(Tool()->property("deviceList").toStringList(), window->property("deviceList").toStringList());
        // And from then on the window's properties follow the list.
        QVERIFY(list->setProperty("currentIndex", 0));
        // Setting the list's selection is passed back to the window's currentIndex.
        QCOMPARE(window->property("currentIndex").toInt(), 0);
    }

    void newPathClearsTheTool()
    {
        Open(EnginePaths({"Left"}));
        // Every tool property gets a stale value so the reset by newPathButton can be seen.
        QVERIFY(Tool()->setProperty("pathName", "left over"));
        QVERIFY(Tool()->setProperty("pathDeviceIndex", EntryOf("null2")));
        QVERIFY(Tool()->setProperty("isEdit", true));
        Click("newPathButton");
        QCOMPARE(Tool()->property("pathName").toString(), QString());
        // Entry 0 is the default device, so a new path starts on "(default)".
        QCOMPARE(Tool()->property("pathDeviceIndex").toInt(), 0);
        QCOMPARE(Tool()->property("isEdit").toBool(), false);
        QCOMPARE(Tool()->property("visible").toBool(), true);
        QCOMPARE(window->property("showOutputPathTool").toBool(), true);
    }

    // Deleting leaves the file as it was; the next write drops the entry.
    void deleteLeavesTheFileUntilTheNextWrite()
    {
        // p1 (Left) on null, p2 (Right) on the default device; Left is removed because row 0 is
        // selected when rows load.
        const QByteArray before = "{\"outputpaths\":[{\"id\":\"p1\",\"hwid\":\"null\"},{\"id\":\"p2\",\"hwid\":\"\"}]}";
        QVERIFY(audio_test::WriteAll(DeviceFile(), before));
        Open(EnginePaths({"Left", "Right"}));
        QSignalSpy removed(manager.get(), &OutputPathsManagerController::RemoveOutputPathSignal);
        Click("deleteButton");
        QCOMPARE(removed.count(), 1);
        // The removed path carries its device id and shown name, read from the file and the device
        // list.
        QCOMPARE(RowText(PathOf(removed, 0)), QStringLiteral("Left|null|Null Output (null)"));
        QCOMPARE(Rows(), QStringList{"Right||"});
        // Deleting does not write the file; it matches the bytes from before.
        QCOMPARE(ReadAll(DeviceFile()), before);

        NewPath("Centre", 0);
        // The next write after the delete no longer has p1's entry.
        QVERIFY(!ReadAll(DeviceFile()).contains("\"p1\""));
    }

    void rowsOutsideTheModelAreIgnored()
    {
        Open(EnginePaths({"Left"}));
        QSignalSpy added(manager.get(), &OutputPathsManagerController::AddOutputPathSignal);
        QSignalSpy removed(manager.get(), &OutputPathsManagerController::RemoveOutputPathSignal);
        // One row before the start, one just past the end and one well beyond; every accessor
        // gives empty strings, the index is invalid, and removing does nothing.
        for (const int row : {-1, 1, 7}) {
            QCOMPARE(Model().PathName(row), QString());
            QCOMPARE(Model().PathId(row), QString());
            QCOMPARE(Model().PathDeviceName(row), QString());
            QCOMPARE(Model().PathDeviceId(row), QString());
            QVERIFY(!Model().index(row).isValid());
            Model().RemovePath(row);
            // The window's selection out of the list: Delete and OK in edit
            // mode do nothing.
            QVERIFY(window->setProperty("currentIndex", row));
            // With the selection outside the list, deleting and confirming an edit must change no
            // row and emit no signal.
            manager->onDeleteOutputPath();
            manager->onPathChangeRequest(QStringLiteral("X"), QStringLiteral("(default)"));
        }
        // A row out of range gives a default-constructed path.
        QCOMPARE(Model().GetPath(3), CL::OutputPath());
        // An index of another model, and a value that holds no path.
        OutputPathsModel other;
        // The three-argument form builds a path from id, name and device id.
        other.AddOrUpdatePath(CL::OutputPath("o", "Other", ""));
        // An index from another model is refused, and so is a value that does not hold a path.
        QVERIFY(!Model().setData(other.index(0), QVariant::fromValue(CL::OutputPath("o", "X", ""))));
        QVERIFY(!Model().setData(Model().index(0), QStringLiteral("Left")));
        QCOMPARE(Rows(), QStringList{"Left||"});
        QCOMPARE(added.count(), 0);
        QCOMPARE(removed.count(), 0);
    }

    void modelKeepsItsContract()
    {
        Open(EnginePaths({"Left", "Right"}));
        // The tester checks every change made below for consistency with the model's signals and
        // reports problems as QtTest failures.
        QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&Model(), &QAbstractItemModel::dataChanged);
        NewPath("Centre", EntryOf("null2"));
        // An existing id is updated in place: one dataChanged, on row 0; inserting Centre before
        // it emitted none.
        Model().AddOrUpdatePath(CL::OutputPath("p1", "Left side", "null"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        // setData with a path value on row 1 replaces p2 and emits the second dataChanged.
        QVERIFY(Model().setData(Model().index(1), QVariant::fromValue(CL::OutputPath("p2", "Right side", ""))));
        QCOMPARE(changed.count(), 2);
        // Removing row 0 moves "Right side" to row 0 and Centre, on null2, to row 1.
        Model().RemovePath(0);
        QCOMPARE(Model().data(Model().index(0), OutputPathsModel::PathNameRole).toString(),
                 QStringLiteral("Right side"));
        QCOMPARE(Model().data(Model().index(1), OutputPathsModel::PathDeviceIdRole).toString(),
                 QStringLiteral("null2"));
        // The name QML delegates use for the device name role.
        QCOMPARE(Model().roleNames().value(OutputPathsModel::PathDeviceNameRole), QByteArray("path_device_name"));
    }

    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Cut-off JSON, an id that is a number, and an entry without hwid are all treated as
        // unreadable.
        QTest::newRow("not JSON") << QByteArray("{\"outputpaths\":[");
        QTest::newRow("wrong type") << QByteArray("{\"outputpaths\":[{\"id\":1,\"hwid\":\"null\"}]}");
        QTest::newRow("entry without hwid") << QByteArray("{\"outputpaths\":[{\"id\":\"p1\"}]}");
    }

    void unreadableFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QVERIFY(audio_test::WriteAll(DeviceFile(), content));
        audio_test::LogLines log;
        Open(EnginePaths({"Left"}));

        // The file is renamed beside itself with a suffix of eight digits, a dash and six digits.
        const QStringList kept = QDir(show->path()).entryList({"outputpathdevices.json.unreadable-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(QRegularExpression("^outputpathdevices\\.json\\.unreadable-\\d{8}-\\d{6}$").match(kept[0]).hasMatch(),
                 qPrintable(kept[0]));
        // The content is moved unchanged, nothing remains at the old path, and one log line and
        // the notice both name the new file.
        QCOMPARE(ReadAll(show->filePath(kept[0])), content);
        QVERIFY(!QFile::exists(DeviceFile()));
        QCOMPARE(log.lines.size(), size_t(1));
        QVERIFY2(QString::fromStdString(log.lines[0]).contains(kept[0]), log.lines[0].c_str());
        QVERIFY2(window->property("notice").toString().contains(kept[0]),
                 qPrintable(window->property("notice").toString()));
        // With nothing read, the row has no device.
        QCOMPARE(Rows(), QStringList{"Left||"});

        // A new file takes its place.
        NewPath("Right", EntryOf("null"));
        // The next write makes a fresh device file, and the set-aside copy stays as it was.
        QVERIFY(ReadAll(DeviceFile()).contains("\"hwid\":\"null\""));
        QCOMPARE(ReadAll(show->filePath(kept[0])), content);
    }

    // Unreadable, and it cannot be set aside: nothing is written over it.
    void unreadableFileThatStaysIsNotOverwritten()
    {
        // Cut-off JSON, so the file is unreadable.
        const QByteArray content = "{\"outputpaths\":[{\"id\":\"p1\",\"hwid\":\"null\"";
        QVERIFY(audio_test::WriteAll(DeviceFile(), content));
        // With the folder locked the file cannot be moved aside; Ok must hold for the rest of the
        // test to mean anything.
        audio_test::LockedFolder locked(show->path());
        QVERIFY(locked.Ok());
        audio_test::LogLines log;
        Open(EnginePaths({"Left"}));
        // One log line, and the notice tells the user that changes stay unsaved until the show is
        // loaded again.
        QCOMPARE(log.lines.size(), size_t(1));
        QVERIFY2(window->property("notice").toString().contains("not saved until the show is loaded again"),
                 qPrintable(window->property("notice").toString()));

        QSignalSpy errors(manager.get(), &vand::qt::QmlController::error);
        NewPath("Right", EntryOf("null2"));
        // The new row is still made in memory, but the file keeps its bytes and no error signal is
        // raised: writes are skipped without complaint.
        QCOMPARE(Rows(), (QStringList{"Left||", "Right|null2|Null Output (null2)"}));
        QCOMPARE(ReadAll(DeviceFile()), content);
        QCOMPARE(errors.count(), 0);
    }

    void missingFileIsNoFault()
    {
        audio_test::LogLines log;
        Open(EnginePaths({"Left"}));
        // No file is not a fault: nothing is logged and no notice is shown.
        QCOMPARE(log.lines, std::vector<std::string>{});
        QCOMPARE(window->property("notice").toString(), QString());
        // Opening creates no file in the folder, hidden ones included.
        QCOMPARE(QDir(show->path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QCOMPARE(Child("notice")->property("visible").toBool(), false);
        // No device yet on this machine, whatever the making machine had.
        QCOMPARE(Rows(), QStringList{"Left||"});
    }

    void failedWriteIsReportedAndKeepsTheFile()
    {
        const QByteArray before = "{\"outputpaths\":[{\"id\":\"p1\",\"hwid\":\"null\"}]}";
        QVERIFY(audio_test::WriteAll(DeviceFile(), before));
        Open(EnginePaths({"Left"}));
        QSignalSpy errors(manager.get(), &vand::qt::QmlController::error);
        {
            // Holds only inside this block; the file's content is longer than 10 bytes, so a full
            // write cannot fit.
            const vand::test::FileSizeLimit limit(10);
            QVERIFY(limit.ok());
            NewPath("Right", 0);
        }
        // A failed write raises one error signal: the first argument is a message containing the
        // file path, the second the title.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(1).value<std::string>(), std::string("Error Saving Output Paths"));
        QVERIFY2(QString::fromStdString(errors.at(0).at(0).value<std::string>()).contains(DeviceFile()),
                 errors.at(0).at(0).value<std::string>().c_str());
        // The earlier file survives the failed write byte for byte, and the new row remains in the
        // model.
        QCOMPARE(ReadAll(DeviceFile()), before);
        QCOMPARE(Rows(), (QStringList{"Left|null|Null Output (null)", "Right||(default)"}));
    }

    // A right click on a row selects it like a left click.
    void eitherButtonSelectsARow_data()
    {
        QTest::addColumn<int>("button");
        // Stored as an int and cast back to Qt::MouseButton when clicking.
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
    }

    void eitherButtonSelectsARow()
    {
        QFETCH(int, button);
        Open(EnginePaths({"Left", "Right", "Centre"}));
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        // Sorted by on-screen position, so rows[2] is the third row as shown.
        const QList<QQuickItem*> rows = ItemsNamed(QStringLiteral("rowArea"));
        QCOMPARE(rows.size(), 3);
        // The centre of the third row in scene coordinates, which are the window coordinates
        // mouseClick expects.
        const QPointF centre = rows[2]->mapToScene({rows[2]->width() / 2, rows[2]->height() / 2});
        QTest::mouseClick(quickWindow, Qt::MouseButton(button), {}, centre.toPoint());
        QCOMPARE(window->property("currentIndex").toInt(), 2);
        // Selecting with either button changes no rows.
        QCOMPARE(Model().rowCount(), 3);
    }

    void closeHidesTheWindow()
    {
        Open(EnginePaths({"Left"}));
        // Shown a second time, so closing acts on a window made visible twice.
        manager->SetVisible(true);
        QVERIFY(QMetaObject::invokeMethod(Child("closeButton"), "clicked"));
        // Close only hides the window; the model keeps its rows.
        QCOMPARE(window->property("visible").toBool(), false);
        QCOMPARE(Model().rowCount(), 1);
    }
};

// Creates the application object and runs each private slot as a test; the moc include is needed
// because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestOutputPaths)
#include "tst_outputpaths.moc"
