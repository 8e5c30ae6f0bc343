// The show downloader's controller: the progress throttle on a clock stepped
// by hand, its window's wiring, and the worker against a private nginx:
// completion, failure, an empty result, and deletion while the worker runs
// or waits for its error to be shown.

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "QmlWarningGuard.h"
#include "ShowServer.h"
#include "show/ShowDownloaderController.h"
#include "ui/QmlEngineSetup.h"
#include "vand_networking_http/NetworkApiInterface.h"
#include "vand_networking_http/Sha256.h"

// Imports the statically linked QML plugin so the controller's window can load, then tests
// ShowDownloaderController against one QQmlEngine, prepared once in initTestCase and shared by
// every test. The network tests write a show under the temporary directory, publish it on a
// ShowServer, and build a validated DownloadPlan through NetworkApiInterface before handing it to
// Download. Results are read through QSignalSpy on the controller's signals and through properties
// of its QML objects. The throttle tests instead pass a clock lambda that returns a time_point the
// test sets by hand, so no real time needs to pass.
Q_IMPORT_QML_PLUGIN(com_tarnwick_musical_uiPlugin)

using vand::networking::DownloadPlan;
using vand::networking::NetworkApiInterface;
using vand::networking::ServerConfig;
using vand::qt::ShowDownloaderController;
using vand::test::ShowServer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Every plan and download uses this identity, and the finish signal's identity is compared against
// it.
const vand::ShowIdentity kShow{"t", "T", "Org", "shows/t"};

void WriteFile(const fs::path& file, const std::string& bytes)
{
    // The parent folders are created first because the ofstream would otherwise fail to open and
    // write nothing.
    fs::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the caller publishes it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// A show of identity.json and one audio file of `size` bytes.
void WriteShow(const fs::path& folder, std::size_t size)
{
    WriteFile(folder / "identity.json", "{\"identifier\": \"t\"}");
    WriteFile(folder / "audio" / "a.ogg", std::string(size, 'x'));
}

// Formats each emission's first two arguments as whole numbers "done/total" joined by spaces;
// emissions (10,50) and (30,50) give "10/50 30/50", and an empty spy gives "". Counts pass through
// double, which holds values such as 5368709120 exactly.
QString Pairs(const QSignalSpy& spy)
{
    QStringList out;
    for (const auto& args : spy)
        out << QStringLiteral("%1/%2").arg(args[0].toDouble(), 0, 'f', 0).arg(args[1].toDouble(), 0, 'f', 0);
    return out.join(' ');
}

} // namespace

class TestShowDownloader : public QObject
{
    Q_OBJECT
private:
    QQmlEngine engine;
    // Each test uses its own folder names under this directory, so sources and targets from
    // different tests never collide.
    QTemporaryDir dir;

    // A plan for the show published on server, into a fresh folder.
    std::unique_ptr<DownloadPlan> Plan(ShowServer& server, std::size_t size, const std::string& folderName)
    {
        // The "-source" suffix keeps the published copy apart from the target folder that the plan
        // downloads into.
        const fs::path source = fs::path(dir.path().toStdString()) / (folderName + "-source");
        WriteShow(source, size);
        server.Publish(source);
        return PlanOf(server, folderName);
    }

    // A plan for what server publishes now, into folderName.
    std::unique_ptr<DownloadPlan> PlanOf(ShowServer& server, const std::string& folderName)
    {
        // The config points at the server's API base and leaves its other two fields empty.
        NetworkApiInterface api(ServerConfig{server.ApiBase(), {}, {}});
        api.SetShowIdentity(kShow, 1);
        auto files = api.GetAllShowFiles();
        // A failed listing yields nullptr, which each caller checks with QVERIFY.
        if (!files.HasValue())
            return nullptr;
        const fs::path target = fs::path(dir.path().toStdString()) / folderName;
        return std::make_unique<DownloadPlan>(
            api.ValidateDownloadPlan(api.GetDownloadPlan(*files.GetValue()), target.string()));
    }

private slots:
    // Runs once before any test, so every controller built later gets the already prepared engine.
    void initTestCase() { vand::qt::PrepareQmlEngine(engine); }

    // Steps: "total N" sets the overall total; "T file done/size" reports at
    // T ms after construction. Expected: the forwarded pairs of both signals.
    void throttle_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("overall");

        // The single report names a file of size 0, and neither signal is emitted for it.
        QTest::newRow("a total of 0 is dropped") << QStringList{"total 100", "200 a 5/0"} << ""
                                                 << "";
        // A report at 99 ms is dropped, one at 100 ms is forwarded, and the overall signal counts
        // file a's latest 6 bytes against the total of 100.
        QTest::newRow("not within 100 ms of construction")
            << QStringList{"total 100", "99 a 5/50", "100 a 6/50"} << "6/50"
            << "6/100";
        // The report at 150 ms is only 50 ms after the one forwarded at 100 ms, so it is dropped;
        // the one at 250 ms is forwarded.
        QTest::newRow("a dropped report is counted in the next")
            << QStringList{"total 100", "100 a 10/50", "150 a 20/50", "250 a 30/50"} << "10/50 30/50"
            << "10/100 30/100";
        // File a's 50 bytes at 150 ms are dropped from the file signal, yet the overall at 250 ms
        // is 50 + 10 = 60.
        QTest::newRow("bytes of a file whose last report was dropped still count")
            << QStringList{"total 100", "100 a 10/50", "150 a 50/50", "250 b 10/50"} << "10/50 10/50"
            << "10/100 60/100";
        // Before the total is set, file reports are throttled as usual (20 at 150 ms is dropped)
        // and no overall signal is sent; the first report after the total gives 40/100.
        QTest::newRow("before the total, throttled too")
            << QStringList{"100 a 10/50", "150 a 20/50", "200 a 30/50", "total 100", "300 a 40/50"}
            << "10/50 30/50 40/50"
            << "40/100";
        // These counts exceed 32 bits; the overall sum is 1073741824 + 1610612736 = 2684354560.
        QTest::newRow("5 GiB at half-way")
            << QStringList{"total 5368709120", "100 a 1073741824/2147483648", "200 b 1610612736/3221225472"}
            << "1073741824/2147483648 1610612736/3221225472"
            << "1073741824/5368709120 2684354560/5368709120";
    }

    void throttle()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, progress);
        QFETCH(QString, overall);

        // The controller is built at this time point, and each report's time is measured from it.
        Clock::time_point now{};
        ShowDownloaderController controller(&engine, nullptr, 1, [&] { return now; });
        QSignalSpy fileSpy(&controller, &ShowDownloaderController::progressChanged);
        QSignalSpy overallSpy(&controller, &ShowDownloaderController::totalProgressChanged);
        for (const QString& step : steps) {
            const QStringList words = step.split(' ');
            if (words[0] == QLatin1String("total")) {
                controller.SetOverallTotal(words[1].toLongLong());
                continue;
            }
            // Each step sets an absolute time from the start rather than adding to the previous
            // one.
            now = Clock::time_point{} + std::chrono::milliseconds(words[0].toInt());
            const QStringList counts = words[2].split('/');
            // Each file key keeps its own latest done count, and the overall progress is the sum
            // over keys.
            controller.ReportProgress(words[1].toStdString(), counts[0].toLongLong(), counts[1].toLongLong());
        }
        QCOMPARE(Pairs(fileSpy), progress);
        QCOMPARE(Pairs(overallSpy), overall);
    }

    void viewFollowsTheController()
    {
        vand::test::QmlWarningGuard guard;
        Clock::time_point now{};
        ShowDownloaderController controller(&engine, nullptr, 1, [&] { return now; });
        QObject* view = controller.GetQmlObject();
        QVERIFY(view);
        QCOMPARE(view->property("title").toString(), QStringLiteral("Downloading Show"));
        QCOMPARE(view->property("downloadStatus").toString(), QStringLiteral("Starting up..."));
        // Visibility is polled because the window may become visible only after events are
        // processed.
        QTRY_VERIFY(view->property("visible").toBool());

        controller.SetStatus("Downloading 1 of 2: show.json");
        QCOMPARE(view->property("downloadStatus").toString(), QStringLiteral("Downloading 1 of 2: show.json"));
        QCOMPARE(controller.GetStatus(), std::string("Downloading 1 of 2: show.json"));

        controller.SetOverallTotal(3 * 1048576);
        // Moving the clock 100 ms past construction lets the next report through the throttle.
        now += std::chrono::milliseconds(100);
        controller.ReportProgress("a", 1048576, 2 * 1048576);
        // 1048576 of 3 × 1048576 bytes is shown as "1/3 MB".
        QCOMPARE(view->findChild<QObject*>("progressLabel")->property("text").toString(), QStringLiteral("1/3 MB"));

        // Cancel after the worker has ended (none ran): hides, sets the flag, emits.
        QSignalSpy cancelled(&controller, &ShowDownloaderController::Cancelled);
        QSignalSpy finished(&controller, &ShowDownloaderController::DownloadFinishedSignal);
        // Invokes the button's clicked signal, as a click in QML would.
        QMetaObject::invokeMethod(view->findChild<QObject*>("cancelButton"), "clicked");
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(controller.IsCancelRequested());
        QTRY_VERIFY(!view->property("visible").toBool());
        QCOMPARE(finished.size(), 0);

        // The window's close is relayed.
        QSignalSpy closing(&controller, &ShowDownloaderController::Closing);
        qobject_cast<QWindow*>(view)->close();
        QCOMPARE(closing.size(), 1);
        // The guard collects QML warnings raised while it lives, and the test requires none.
        QCOMPARE(guard.warnings(), QStringList());
    }

    void downloadCompletes()
    {
        ShowServer server;
        QVERIFY(server.Start());
        auto plan = Plan(server, 2 * 1024 * 1024, "complete");
        // The two files are identity.json and the audio file.
        QVERIFY(plan && plan->files.size() == 2);
        // The folder is read now because the plan is moved into the controller below.
        const fs::path target = plan->showFolder;

        ShowDownloaderController controller(&engine, nullptr, 1);
        QSignalSpy finished(&controller, &ShowDownloaderController::DownloadFinishedSignal);
        QSignalSpy cancelled(&controller, &ShowDownloaderController::Cancelled);
        QSignalSpy statuses(&controller, &ShowDownloaderController::statusChanged);
        controller.Download(kShow, std::move(plan));
        // The event loop runs until the worker's finish signal reaches the spy.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].value<vand::ShowIdentity>(), kShow);
        QCOMPARE(controller.GetIdentity(), kShow);
        QCOMPARE(cancelled.size(), 0);
        QCOMPARE(fs::file_size(target / "audio" / "a.ogg"), std::uintmax_t(2 * 1024 * 1024));
        QVERIFY(statuses.size() >= 3);
        // The final status is "Done", after at least two earlier changes.
        QCOMPARE(statuses.last()[0].toString(), QStringLiteral("Done"));
    }

    // The kept copies are those of the last download: one that keeps none
    // after one that kept some reports none (it named the earlier ones).
    void keptCopiesAreTheLastDownloads()
    {
        ShowServer server;
        QVERIFY(server.Start());
        const fs::path source = fs::path(dir.path().toStdString()) / "kept-source";
        WriteShow(source, 16);
        // The server's copy of this file differs from the one placed locally next.
        WriteFile(source / "Show-1.0.logdata", "server");
        server.Publish(source);
        // Only the first target already holds a local file of this name; the second starts empty.
        WriteFile(fs::path(dir.path().toStdString()) / "kept-first" / "Show-1.0.logdata", "local");

        ShowDownloaderController controller(&engine, nullptr, 1);
        QSignalSpy finished(&controller, &ShowDownloaderController::DownloadFinishedSignal);
        auto first = PlanOf(server, "kept-first");
        QVERIFY(first);
        controller.Download(kShow, std::move(first));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(controller.GetKeptCopies().size(), std::size_t(1));
        auto second = PlanOf(server, "kept-second");
        QVERIFY(second);
        controller.Download(kShow, std::move(second));
        QTRY_COMPARE(finished.size(), 2);
        // The second download reports no kept copies, so the list is replaced by each download
        // rather than added to.
        QCOMPARE(controller.GetKeptCopies().size(), std::size_t(0));
    }

    void failureShowsTheErrorDialog()
    {
        ShowServer server;
        QVERIFY(server.Start());
        auto plan = Plan(server, 1000, "failing");
        QVERIFY(plan);
        for (auto& file : plan->files) {
            if (file.path == "audio/a.ogg")
                file.sha256 = std::string(64, '0');
        }

        vand::test::QmlWarningGuard guard;
        ShowDownloaderController controller(&engine, nullptr, 1);
        QObject* view = controller.GetQmlObject();
        QObject* dialog = view->findChild<QObject*>("errorDialog");
        QSignalSpy finished(&controller, &ShowDownloaderController::DownloadFinishedSignal);
        controller.Download(kShow, std::move(plan));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("text").toString(),
                 QStringLiteral("\"audio/a.ogg\" does not match its checksum on the server."));
        // The main window is hidden while the error dialog is shown.
        QTRY_VERIFY(!view->property("visible").toBool());
        QCOMPARE(finished.size(), 0);

        // Accepting the dialog lets start-up go on, with no show obtained.
        QMetaObject::invokeMethod(dialog->findChild<QObject*>("okButton"), "clicked");
        // Compared without polling: the finish signal is sent directly while the OK click is
        // handled.
        QCOMPARE(finished.size(), 1);
        // An empty identifier marks start-up going on with no show obtained.
        QCOMPARE(finished[0][0].value<vand::ShowIdentity>().identifier, std::string());
        QCOMPARE(guard.warnings(), QStringList());
    }

    void emptyResultCancels()
    {
        ShowServer server(ShowServer::Options{false, "100k", false, {}});
        QVERIFY(server.Start());
        auto plan = Plan(server, 8 * 1024 * 1024, "cancelled");
        QVERIFY(plan);
        ShowDownloaderController controller(&engine, nullptr, 1);
        QSignalSpy cancelled(&controller, &ShowDownloaderController::Cancelled);
        QSignalSpy finished(&controller, &ShowDownloaderController::DownloadFinishedSignal);
        QSignalSpy progress(&controller, &ShowDownloaderController::progressChanged);
        controller.Download(kShow, std::move(plan));
        // Waits up to 20 s for the first progress report, so the cancel lands mid-transfer.
        QTRY_VERIFY_WITH_TIMEOUT(progress.size() > 0, 20000);
        controller.Cancel_();
        // The user's cancel, then the worker's on the empty result.
        QTRY_COMPARE(cancelled.size(), 2);
        QCOMPARE(finished.size(), 0);
        // After a cancel, the controller's identity stays empty.
        QCOMPARE(controller.GetIdentity().identifier, std::string());
    }

    void deletionWhileTheWorkerRunsOrWaits_data()
    {
        QTest::addColumn<bool>("errorPending");
        QTest::newRow("mid-transfer") << false;
        QTest::newRow("error waiting for the GUI") << true;
    }

    void deletionWhileTheWorkerRunsOrWaits()
    {
        QFETCH(bool, errorPending);
        ShowServer server(ShowServer::Options{false, "100k", false, {}});
        QVERIFY(server.Start());
        auto plan = Plan(server, 8 * 1024 * 1024, errorPending ? "waiting" : "running");
        QVERIFY(plan);
        if (errorPending)
            plan->server.apiBase = "http://127.0.0.1:1/"; // fails at once

        auto controller = std::make_unique<ShowDownloaderController>(&engine, nullptr, 1);
        // Atomic because these direct-connected slots may run on the worker's thread while this
        // thread reads the count.
        std::atomic<int> reports{0};
        // A direct connection delivers counts without the event loop, which this test never runs.
        connect(
            controller.get(), &ShowDownloaderController::progressChanged, this, [&] { ++reports; },
            Qt::DirectConnection);
        connect(
            controller.get(), &ShowDownloaderController::statusChanged, this, [&] { ++reports; }, Qt::DirectConnection);
        controller->Download(kShow, std::move(plan));
        // Without running the event loop: the worker is transferring, or
        // blocked until the GUI thread shows its error.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // Spins until the worker has sent two progress or status signals, or the deadline passes.
        while (reports < 2 && Clock::now() < deadline)
            std::this_thread::yield();
        // In the error case, also waits until the worker is blocked on the GUI showing its dialog.
        while (errorPending && !controller->IsWaitingForErrorDialog() && Clock::now() < deadline)
            std::this_thread::yield();
        QVERIFY(reports >= 2);
        // Confirms that the intended state, transferring or waiting, was actually reached before
        // deletion.
        QCOMPARE(controller->IsWaitingForErrorDialog(), errorPending);
        QElapsedTimer elapsed;
        elapsed.start();
        // Destroying the controller must end the worker in both states; the timer catches a
        // destructor that blocks.
        controller.reset();
        qInfo("deleted after %lld ms", elapsed.elapsed());
        QVERIFY2(elapsed.elapsed() < 2000, "watchdog"); // a hang would be the fault, not slowness
    }
};

// Creates the application object that the QML windows need, then runs every private slot as a
// test.
QTEST_MAIN(TestShowDownloader)
#include "tst_showdownloader.moc"
