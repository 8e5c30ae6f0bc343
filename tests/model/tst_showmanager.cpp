/*
 * Drives ShowManager over TestEngine instances, each built on a show folder written into one
 * temporary directory. It checks the song list, player hand-over and release, change-log
 * switching, warning windows and the EditModel built on the manager. An EngineScript records the
 * engine calls a test inspects. Tests drain it with Take right before the step under check, so
 * only that step's calls remain. After every test, cleanup closes the warning windows and requires
 * the global callback dispatcher to hold no subscriptions.
 */
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <memory>

#include "AppFixture.h"
#include "CL/Editor.h"
#include "CL/Events.h"
#include "kit/Log.h"
#include "model/EditModel.h"
#include "model/ShowManager.h"
#include "notify/CallbackDispatcher.h"

using app_test::EngineScript;
using app_test::TestEngine;
using vand::ShowManager;
using vand::qt::EditModel;

namespace {

namespace fs = std::filesystem;

// Songs whose numbers sort differently as text and as numbers.
vand::player::ShowDefinition NumberedShow()
{
    // Starts from the demo definition for its other fields, then keeps three songs numbered "1",
    // "2" and "10"; compared as text, "10" would sit between "1" and "2", so a list in that order
    // shows text sorting.
    vand::player::ShowDefinition show = vand::demo::DemoShowDefinition();
    show.songs.resize(3);
    const char* numbers[] = {"1", "2", "10"};
    for (int i = 0; i < 3; ++i) {
        show.songs[i].number = numbers[i];
        show.songs[i].name = std::string("Song ") + numbers[i];
        show.songs[i].audio = std::string("audio/") + numbers[i] + ".wav";
    }
    return show;
}

// Audio style handed to WriteShowFolder for the numbered show: silent WAV, 8000 Hz, one channel.
vand::demo::AudioStyle Silent()
{
    vand::demo::AudioStyle style;
    style.format = vand::demo::AudioStyle::Format::Wav;
    style.sampleRate = 8000;
    style.channels = 1;
    style.silent = true;
    return style;
}

// The texts of the message-box windows open now, oldest first.
QStringList WarningTexts()
{
    QStringList texts;
    // Counts only windows that are QQuickViews, visible and with a root object; the text is read
    // from the root object's "text" property.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* view = qobject_cast<QQuickView*>(window);
        if (view && view->isVisible() && view->rootObject())
            texts << view->rootObject()->property("text").toString();
    }
    return texts;
}

void CloseWarnings()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (qobject_cast<QQuickView*>(window))
            window->close();
    }
    // Runs pending deferred deletions now, so an object scheduled by deleteLater during the close
    // is gone before the next WarningTexts call scans the windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestShowManager : public QObject
{
    Q_OBJECT
private:
    // Holds every show folder and the data folder; QTemporaryDir removes it together with the test
    // object.
    QTemporaryDir dir;
    fs::path data;

    // Builds an engine on the given show folder and the shared data folder; a test passes its own
    // script only when it wants to read or steer the engine's calls, otherwise a fresh one is
    // made.
    std::shared_ptr<TestEngine> Engine(const fs::path& show, std::shared_ptr<EngineScript> script = nullptr)
    {
        if (!script)
            script = std::make_shared<EngineScript>();
        return std::make_shared<TestEngine>(show.string(), data.string(), script);
    }

    // Writes a small demo show to a subfolder named after the argument, so each test needs a
    // distinct name. Without a log, the writer adds its own change log; with one, the writer's is
    // left out and the given log is saved under the file name built from the demo show name and
    // the log's version.
    fs::path DemoShow(const std::string& name, const CL::ChangeLog* log = nullptr)
    {
        const fs::path folder = fs::path(dir.path().toStdString()) / name;
        vand::demo::DemoOptions options;
        options.small = true;
        options.withChangeLog = log == nullptr;
        vand::demo::WriteDemoShow(folder, options);
        if (log)
            log->SaveToFile(folder / CL::ChangeLog::MakeFileName(vand::demo::kDemoShowName, log->GetVersion()));
        return folder;
    }

private slots:
    void initTestCase()
    {
        data = fs::path(dir.path().toStdString()) / "data";
        fs::create_directories(data);
    }

    void cleanup()
    {
        // Runs after each test function and data row, so the next one starts with no warning
        // window open.
        CloseWarnings();
        // The process-wide dispatcher outlives the test: a subscription left
        // behind would be called with a dangling target by the next one.
        QCOMPARE(notify::callbackDispatcher->CallbackCount(), std::size_t(0));
    }

    void songTableFollowsTheEnginesNumberOrder()
    {
        const fs::path folder = fs::path(dir.path().toStdString()) / "numbered";
        vand::demo::WriteShowFolder(folder, NumberedShow(), Silent());
        ShowManager manager(Engine(folder));

        std::vector<std::string> order;
        for (const auto& [number, name] : manager.GetSongList())
            order.push_back(number);
        QCOMPARE(order, (std::vector<std::string>{"1", "2", "10"}));
        QCOMPARE(manager.GetSongList().back().second, std::string("Song 10"));
        QCOMPARE(manager.GetSongTable().size(), std::size_t(3));
        // Both sides are made canonical so two spellings of the same folder compare equal.
        QCOMPARE(fs::canonical(manager.GetShowFolder()), fs::canonical(folder));
        QVERIFY(manager.GetEditor() != nullptr);
    }

    void secondPlayerIsRefused()
    {
        ShowManager manager(Engine(DemoShow("refused")));
        try {
            // The manager already holds a player from its constructor, so this call has to throw;
            // QFAIL is reached only if it returns.
            manager.SetPlayer(Engine(DemoShow("refused2")));
            QFAIL("a second player was accepted");
        } catch (const std::runtime_error& e) {
            QCOMPARE(std::string(e.what()),
                     std::string("You must delete the previous player before instantiating a new one!"));
        }
    }

    void releasedManagerIgnoresChangeLogSwitch()
    {
        auto script = std::make_shared<EngineScript>();
        ShowManager manager(Engine(DemoShow("released"), script));
        manager.ReleasePlayer();
        QVERIFY(!manager.GetPlayer());
        // Drains the calls made by construction and release, so the next Take holds only what the
        // switch caused: nothing, once the player is gone.
        script->Take();
        manager.SetChangelogFilename("Demo Show-1.0.logdata");
        QVERIFY(script->Take().empty());
        // A second release finds nothing to shut down and does not throw.
        manager.ReleasePlayer();
    }

    // A player that fails to shut down is still let go, and the failure is
    // said in the log rather than swallowed.
    void failedShutdownIsLoggedAndThePlayerReleased()
    {
        auto script = std::make_shared<EngineScript>();
        ShowManager manager(Engine(DemoShow("failing shutdown"), script));
        // A weak reference, so the test itself does not keep the player alive; expiry at the end
        // shows no owner is left.
        std::weak_ptr<Interface> player = manager.GetPlayer();
        // Set after construction so only the Shutdown called by ReleasePlayer fails.
        script->failing = {"Shutdown"};
        QStringList lines;
        kit::SetLogSink([&lines](kit::LogLevel, std::string_view, std::string_view text) {
            lines << QString::fromUtf8(text.data(), qsizetype(text.size()));
        });
        manager.ReleasePlayer();
        // The sink is reset before the checks so later log lines do not reach the local list.
        kit::SetLogSink({});
        // Exactly one line: the failure is logged once, with the engine's message appended.
        QCOMPARE(lines, QStringList{"Shutting the player down failed: engine refused Shutdown"});
        QVERIFY(!manager.GetPlayer());
        QCOMPARE(manager.GetEditor(), nullptr);
        QVERIFY(player.expired());
    }

    void changeLogSwitchPausesAndRefreshesTheEditor()
    {
        auto script = std::make_shared<EngineScript>();
        ShowManager manager(Engine(DemoShow("switch"), script));
        script->Take();
        manager.SetChangelogFilename("Demo Show-1.0.logdata");
        // The switch sets the file name first and only then calls Pause(false).
        QCOMPARE(script->Take(), (QStringList{"SetChangelogFilename(Demo Show-1.0.logdata)", "Pause(false)"}));
        QCOMPARE(manager.GetEditor(), manager.GetPlayer()->GetChangeLogEditor());
    }

    // Each row sets which of the three warnings the engine reports, plus the window texts expected
    // after loading and after a change-log switch. In the "all three" row, the tempo and click
    // notes swap places between load and switch. The loop warning comes last in every row and
    // lists the fixed loops below its fixed text.
    void warningWindows_data()
    {
        QTest::addColumn<bool>("tempo");
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("loops");
        QTest::addColumn<QStringList>("atLoad");
        QTest::addColumn<QStringList>("atSwitch");

        const QString loops = QStringLiteral(
            "We have detected and automatically fixed some unusual change log edits. Please review the following "
            "changes to ensure that they work as you expect.\n\nloop A\nloop B");
        QTest::newRow("none") << false << false << false << QStringList() << QStringList();
        QTest::newRow("all three") << true << true << true << QStringList{"tempo note", "click note", loops}
                                   << QStringList{"click note", "tempo note", loops};
        QTest::newRow("loops only") << false << false << true << QStringList{loops} << QStringList{loops};
        QTest::newRow("click only") << false << true << false << QStringList{"click note"} << QStringList{"click note"};
    }

    void warningWindows()
    {
        QFETCH(bool, tempo);
        QFETCH(bool, click);
        QFETCH(bool, loops);
        QFETCH(QStringList, atLoad);
        QFETCH(QStringList, atSwitch);

        auto script = std::make_shared<EngineScript>();
        // Rows with a flag off report no note and zero fixed loops, which the "none" row expects
        // to open no window.
        script->tempoScaleWarnings = tempo ? "tempo note" : "";
        script->modifiedClickEdits = click ? "click note" : "";
        script->fixedLoopCount = loops ? 2 : 0;
        script->fixedLoopDescription = "loop A\nloop B";

        // The data tag names the folder, giving each row its own show.
        ShowManager manager(Engine(DemoShow(QTest::currentDataTag()), script));
        QCOMPARE(WarningTexts(), atLoad);
        // Load windows are closed first, so the switch check sees only the windows the switch
        // opened.
        CloseWarnings();
        QCOMPARE(WarningTexts(), QStringList());

        manager.SetChangelogFilename("Demo Show-1.0.logdata");
        QCOMPARE(WarningTexts(), atSwitch);
    }

    // A change log of version 2.0 needs no upload, and one of 2.3 does.
    void editModelPausesAndReadsTheVersion_data()
    {
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("needsUpload");
        QTest::newRow("shared 2.0") << 0 << false;
        QTest::newRow("local 2.3") << 3 << true;
    }

    void editModelPausesAndReadsTheVersion()
    {
        QFETCH(int, minor);
        QFETCH(bool, needsUpload);

        // This log is saved with the show, so its version is what the EditModel reads.
        CL::ChangeLog log = vand::demo::DemoChangeLog(vand::demo::DemoShowDefinition());
        log.SetVersion({2, static_cast<UInt16>(minor)});
        auto script = std::make_shared<EngineScript>();
        auto manager = std::make_shared<ShowManager>(
            Engine(DemoShow(std::string("version") + QTest::currentDataTag(), &log), script));

        // Starts at the opposite of the expected value, so the check below passes only if the
        // notification arrived with the right value.
        bool published = !needsUpload;
        // An empty type whose address serves only as the subscription key.
        struct Target
        {
        } target;
        notify::callbackDispatcher.AddCallback(&target, notify::names::editModelChangeLogNeedsUpload,
                                               [&](void* data) { published = *static_cast<bool*>(data); });
        // Drains the calls made while loading, so the model's own calls are the only ones left.
        script->Take();
        EditModel model(manager, true);
        // Removed right after the model is built, while the captured locals still exist and before
        // cleanup checks that the dispatcher is empty.
        notify::callbackDispatcher.RemoveCallbacksForTarget(&target);

        QCOMPARE(model.needsUpload, needsUpload);
        QCOMPARE(published, needsUpload);
        QVERIFY(!model.needsSave);
        QVERIFY(model.selectedEvent == nullptr);
        QCOMPARE(model.song, manager->GetCurrentSongNumber());
        QCOMPARE(script->Take(), QStringList{"Pause(false)"});
    }

    void markerRowsFollowTheMarkers()
    {
        auto manager = std::make_shared<ShowManager>(Engine(DemoShow("markers")));
        EditModel model(manager, true);
        // Each marker comes paired with the bar string of its start tick, checked below against
        // GetBarString.
        const auto markers = model.GetMarkers();
        QVERIFY(markers.size() >= 2);
        QCOMPARE(model.markers.size(), markers.size());
        QCOMPARE(model.markerRows.size(), markers.size());
        for (std::size_t row = 0; row < markers.size(); ++row) {
            QCOMPARE(model.markers[row], markers[row].first);
            // Each marker of the demo show has a tick of its own.
            QCOMPARE(model.markerRows[row], std::make_pair(markers[row].first->start(), int(row)));
            QCOMPARE(markers[row].second, manager->GetBarString(int(markers[row].first->start())));
        }
    }

    // Guards the index against a row other than the last of a tick's run.
    void markerRowsKeepTheLastRowOfATick()
    {
        CL::ChangeLog log;
        log.SetVersion({1, 0});
        log.SetShowIdentifier(vand::demo::kDemoIdentifier);
        CL::SongLog& song = log.GetOrCreateSongLog("1");
        // The row index keeps the last row of each tick's run: rows 0 to 5 have ticks 1000, 2000,
        // 2000, 2000, 3000, 3000, so 2000 maps to row 3 and 3000 to row 5, as expected below.
        const UInt32 ticks[] = {1000, 2000, 2000, 2000, 3000, 3000};
        for (std::size_t i = 0; i < std::size(ticks); ++i)
            song.Add(CL::Marker(ticks[i], "K" + std::to_string(i), "Shared " + std::to_string(i)));
        auto manager = std::make_shared<ShowManager>(Engine(DemoShow("sharedticks", &log)));
        EditModel model(manager, true);
        QCOMPARE(model.GetMarkers().size(), std::size(ticks));
        const std::vector<std::pair<unsigned, int>> expected{{1000, 0}, {2000, 3}, {3000, 5}};
        QVERIFY(model.markerRows == expected);
    }

    void markerRowsEmptyWithoutMarkers()
    {
        CL::ChangeLog empty;
        empty.SetVersion({1, 0});
        empty.SetShowIdentifier(vand::demo::kDemoIdentifier);
        auto manager = std::make_shared<ShowManager>(Engine(DemoShow("nomarkers", &empty)));
        EditModel model(manager, false);
        // A stale row added before GetMarkers, which must clear it when the song has no markers.
        model.markerRows.emplace_back(5, 1); // left over from an earlier song
        QVERIFY(model.GetMarkers().empty());
        QVERIFY(model.markers.empty());
        QVERIFY(model.markerRows.empty());
    }
};

// Supplies main, which creates the application object and runs every private slot as a test.
QTEST_MAIN(TestShowManager)
#include "tst_showmanager.moc"
