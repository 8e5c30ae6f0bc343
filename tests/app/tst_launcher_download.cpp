// The Launcher's download branch, in process, against a private nginx: a
// show that is missing or out of date is downloaded before the main window
// opens with "Files Were Updated"; Cancel and a failure open the show on disk
// without the notice; the main window is built once whatever arrives.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>

#include "AppFixture.h"
#include "CL/ChangeLog.h"
#include "FolderTree.h"
#include "ShowServer.h"
#include "StallingServer.h"
#include "StreamCapture.h"
#include "app/AppQmlEngineSetup.h"
#include "app/Launcher.h"
#include "app/MusicalMainController.h"
#include "kit/Log.h"
#include "notify/CallbackDispatcher.h"
#include "show/ShowDownloaderController.h"
#include "ui/BackgroundTask.h"
#include "ui/DialogController.h"
#include "vand_networking_http/Sha256.h"

using app_test::DataFolder;
using app_test::TestFactory;
using vand::qt::Launcher;
using vand::qt::ShowDownloaderController;
using vand::test::ShowServer;
using vand::test::StallingServer;
namespace fs = std::filesystem;

namespace {

QByteArray Read(const fs::path& file)
{
    QFile in(QString::fromStdString(file.string()));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("absent");
}

// Serves other bytes as a published file of the demo show, listed with their
// true size and checksum.
void Republish(ShowServer& server, const QString& path, const QByteArray& bytes)
{
    server.WriteFile("shows/demo/files/" + path.toStdString(), bytes);
    QJsonArray files = QJsonDocument::fromJson(Read(server.Root() / "shows/demo/files.json")).array();
    for (QJsonValueRef entry : files) {
        QJsonObject file = entry.toObject();
        if (file["path"].toString() != path)
            continue;
        file["size"] = bytes.size();
        file["sha256"] = QString::fromStdString(vand::networking::Sha256Hex(bytes.toStdString()));
        entry = file;
    }
    server.WriteFile("shows/demo/files.json", QJsonDocument(files).toJson());
}

// The show folder's SHA-256 tree without the record of the last verified
// download, which the check of the show's files keeps up to date.
QStringList ShowTree(const fs::path& show)
{
    QStringList lines = vand::test::FolderTree(show);
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String(".download-record.json ")); });
    return lines;
}

// A show.json whose 8 songs have 100000 bars of 32/32 each (100 was meant).
QByteArray HugeShowJson()
{
    QByteArray songs;
    for (int n = 1; n <= 8; ++n) {
        songs += QByteArray(n > 1 ? "," : "") + "{\"number\": \"" + QByteArray::number(n)
                 + "\", \"name\": \"Song\", \"audio\": \"audio/a.wav\", \"barCount\": 100000, "
                   "\"tempos\": [{\"bar\": \"1\", \"bpm\": 1000}], \"meters\": [{\"bar\": \"1\", \"num\": 32, "
                   "\"den\": 32}]}";
    }
    return "{\"format\": \"vand-show\", \"identifier\": \"demo\", \"showName\": \"Demo Show\", \"songs\": [" + songs
           + "]}\n";
}

} // namespace

class TestLauncherDownload : public QObject
{
    Q_OBJECT
private:
    QQmlApplicationEngine engine;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ShowServer> server;
    std::unique_ptr<Launcher> launcher;
    TestFactory* factory = nullptr; // owned by the Launcher
    QTemporaryDir sources;
    // The wait window's texts as they came, and whether to press its Cancel
    // once it says the files on this computer are checked.
    QStringList waitTexts;
    bool cancelAtLocalCheck = false;

    // Publishes the small demo show, with an extra audio file of `extraBytes`
    // when given, and names the server in the data folder.
    void Serve(ShowServer::Options options, std::size_t extraBytes,
               const std::function<void(const fs::path&)>& alter = {})
    {
        const fs::path source = fs::path(sources.path().toStdString()) / "demo";
        fs::remove_all(source);
        vand::demo::DemoOptions small;
        small.small = true;
        vand::demo::WriteDemoShow(source, small);
        if (extraBytes > 0)
            std::ofstream(source / "audio" / "zz-extra.wav", std::ios::binary) << std::string(extraBytes, 'x');
        if (alter)
            alter(source);
        server = std::make_unique<ShowServer>(options);
        QVERIFY(server->Start());
        server->Publish(source);
        vand::test::WriteServerJson(folder->data, server->ApiBase());
    }

    void Launch()
    {
        auto owned = std::make_unique<TestFactory>();
        factory = owned.get();
        launcher = std::make_unique<Launcher>(&engine, std::move(owned));
    }

    QObject* DownloaderView() { return launcher->GetDownloader()->GetQmlObject(); }
    // The file list is asked for on a worker: the start goes on when it
    // comes.
    bool Started()
    {
        return QTest::qWaitFor([&] { return launcher->GetDownloader() || launcher->GetMainController(); }, 20000);
    }
    QString NoticeTitle()
    {
        auto* dialog = launcher->GetMainController()->GetMessageDialog();
        return dialog ? dialog->GetQmlObject()->property("title").toString() : QString();
    }

public slots:
    void WaitTextChanged()
    {
        QObject* wait = sender();
        waitTexts << wait->property("text").toString();
        if (cancelAtLocalCheck && waitTexts.last() == QLatin1String("Checking the show's files on this computer..."))
            QMetaObject::invokeMethod(wait->findChild<QObject*>("cancelButton"), "clicked");
    }

private slots:
    void initTestCase() { vand::qt::PrepareAppQmlEngine(engine); }

    void init()
    {
        folder = std::make_unique<DataFolder>();
        waitTexts.clear();
        cancelAtLocalCheck = false;
    }

    void cleanup()
    {
        launcher.reset();
        factory = nullptr;
        server.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        folder.reset();
        // The process-wide dispatcher outlives the test: a subscription left
        // behind would be called with a dangling target by the next one.
        QCOMPARE(notify::callbackDispatcher->CallbackCount(), std::size_t(0));
    }

    void missingShowIsDownloadedFirst()
    {
        Serve({}, 0);
        fs::remove_all(folder->show);
        Launch();
        QVERIFY(Started());
        QVERIFY(launcher->GetDownloader());
        QCOMPARE(launcher->GetMainController(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(launcher->GetMainController(), 20000);
        QCOMPARE(launcher->GetDownloader(), nullptr);
        QCOMPARE(NoticeTitle(), QStringLiteral("Files Were Updated"));
        QCOMPARE(launcher->GetMainController()->GetMessageDialog()->GetQmlObject()->property("text").toString(),
                 QStringLiteral("The event log has been updated to version 1.0 and the show files have been "
                                "repaired or updated to the latest version."));
        QCOMPARE(Read(folder->show / "show.json"), Read(server->Root() / "shows/demo/files/show.json"));
        QCOMPARE(factory->created, 1);
    }

    // Guards against the start-up download overwriting the user's own edits
    // of a version the server also publishes: they are kept aside and the
    // notice says where.
    void localEditsOfAPublishedVersionAreKeptAside()
    {
        Serve({}, 0);
        const fs::path log = folder->show / "Demo Show-1.0.logdata";
        const QByteArray mine = Read(log) + "\n";
        std::ofstream(log, std::ios::binary | std::ios::app) << "\n";
        Launch();
        QVERIFY(Started());
        QVERIFY(launcher->GetDownloader());
        QTRY_VERIFY_WITH_TIMEOUT(launcher->GetMainController(), 20000);
        QCOMPARE(NoticeTitle(), QStringLiteral("Files Were Updated"));
        QCOMPARE(launcher->GetMainController()->GetMessageDialog()->GetQmlObject()->property("text").toString(),
                 QStringLiteral("The event log has been updated to version 1.0. The local \"Demo Show-1.0.logdata\" "
                                "is kept in the show folder as \"kept/Demo Show-1.0.logdata\"."));
        QCOMPARE(Read(log), Read(server->Root() / "shows/demo/files/Demo Show-1.0.logdata"));
        QCOMPARE(Read(folder->show / "kept" / "Demo Show-1.0.logdata"), mine);
    }

    void upToDateShowOpensAtOnce()
    {
        Serve({}, 0);
        Launch();
        QVERIFY(Started());
        QCOMPARE(launcher->GetDownloader(), nullptr);
        QVERIFY(launcher->GetMainController());
        QCOMPARE(NoticeTitle(), QString());
    }

    void cancelOpensTheShowOnDisk()
    {
        Serve(ShowServer::Options{false, "50k", false, {}}, 8 * 1024 * 1024);
        const QByteArray before = Read(folder->show / "show.json");
        Launch();
        QVERIFY(Started());
        QVERIFY(launcher->GetDownloader());
        QSignalSpy progress(launcher->GetDownloader(), &ShowDownloaderController::progressChanged);
        QTRY_VERIFY_WITH_TIMEOUT(progress.size() > 0, 20000);
        QMetaObject::invokeMethod(DownloaderView()->findChild<QObject*>("cancelButton"), "clicked");
        QTRY_VERIFY(launcher->GetMainController());
        QCOMPARE(launcher->GetDownloader(), nullptr);
        QCOMPARE(NoticeTitle(), QString());
        QVERIFY(!fs::exists(folder->show / "audio" / "zz-extra.wav"));
        QCOMPARE(Read(folder->show / "show.json"), before);
        QCOMPARE(factory->created, 1);
    }

    void failureShowsTheErrorThenTheMainWindow()
    {
        Serve({}, 4096);
        // The served file no longer matches its listed checksum.
        server->WriteFile("shows/demo/files/audio/zz-extra.wav", QByteArray(4096, 'y'));
        // The error log keeps what the dialog said.
        std::mutex errorsMutex;
        QStringList errors;
        kit::SetLogSink([&](kit::LogLevel level, std::string_view, std::string_view text) {
            std::lock_guard lock(errorsMutex);
            if (level == kit::LogLevel::Error)
                errors << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        });
        auto restore = qScopeGuard([] { kit::SetLogSink({}); });
        Launch();
        QVERIFY(Started());
        QObject* dialog = DownloaderView()->findChild<QObject*>("errorDialog");
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), 20000);
        QCOMPARE(dialog->property("text").toString(),
                 QStringLiteral("\"audio/zz-extra.wav\" does not match its checksum on the server."));
        {
            std::lock_guard lock(errorsMutex);
            QVERIFY2(errors.contains(QStringLiteral("The show download failed: \"audio/zz-extra.wav\" does not match "
                                                    "its checksum on the server.")),
                     qPrintable(errors.join('\n')));
        }
        QCOMPARE(launcher->GetMainController(), nullptr);
        QMetaObject::invokeMethod(dialog->findChild<QObject*>("okButton"), "clicked");
        QTRY_VERIFY(launcher->GetMainController());
        QCOMPARE(NoticeTitle(), QString());
        QVERIFY(!fs::exists(folder->show / "audio" / "zz-extra.wav"));
    }

    void aShowThatDoesNotReadNeverReplacesTheWorkingOne_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why"); // the start of what the dialog says after the common part
        QTest::newRow("show.json does not parse")
            << "show.json" << QByteArray("{\"format\": \"vand-show\", \"songs\": [ oops\n") << "show.json: ";
        QTest::newRow("a change log that does not read") << "Demo Show-1.0.logdata" << QByteArray("not a change log")
                                                         << "The change log \"Demo Show-1.0.logdata\" cannot be read: ";
        QTest::newRow("a score package that does not read")
            << "score.score" << QByteArray(4096, 'z') << "The score package \"score.score\" cannot be read: ";
        QTest::newRow("identity.json does not parse") << "identity.json" << QByteArray("{ not json")
                                                      << "The show identity file \"identity.json\" is not valid JSON "
                                                         "(Missing a name for object member.) at byte 2. It must be a "
                                                         "JSON object that gives the show's \"identifier\" as text.";
        QTest::newRow("identity.json names another show")
            << "identity.json" << QByteArray("{\"identifier\": \"other\", \"showName\": \"Other\"}")
            << "The show identity file \"identity.json\" names the show \"other\", and none of the show's change "
               "logs can be read under it. The change log \"Demo Show-1.0.logdata\" cannot be read: it belongs to "
               "the show \"demo\", not to the show \"other\".";
        QTest::newRow("show.json asks for more beats than a song may have")
            << "show.json" << HugeShowJson() << "show.json: song 1: the song has 3200000 beats, more than the";
    }

    // The server publishes a file that does not read, with its true
    // checksum: the download fails with the reason, the show on disk stays
    // and the program starts on it (guards against a show that ends the
    // program at every start, or needs gigabytes at it, and against an
    // identity that shuts the show out of its edits).
    void aShowThatDoesNotReadNeverReplacesTheWorkingOne()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        if (file == QLatin1String("identity.json")) {
            // The publisher reads the show's own identity: another is served
            // once the show is published.
            Serve({}, 0);
            Republish(*server, file, bytes);
        } else {
            Serve({}, 0, [&](const fs::path& source) {
                std::ofstream(source / file.toStdString(), std::ios::binary | std::ios::trunc) << bytes.toStdString();
            });
        }
        const QByteArray before = Read(folder->show / file.toStdString());
        Launch();
        QVERIFY(Started());
        QVERIFY(launcher->GetDownloader());
        // Gone with the downloader when the show is taken after all.
        const QPointer<QObject> dialog = DownloaderView()->findChild<QObject*>("errorDialog");
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || dialog->property("visible").toBool(), 20000);
        QVERIFY2(dialog, "the downloaded show was taken");
        const QString text = dialog->property("text").toString();
        QVERIFY2(text.startsWith("The downloaded show cannot be used, so the show on this computer is kept. " + why),
                 qPrintable(text));
        QCOMPARE(Read(folder->show / file.toStdString()), before);
        QCOMPARE(launcher->GetMainController(), nullptr);
        QMetaObject::invokeMethod(dialog->findChild<QObject*>("okButton"), "clicked");
        QTRY_VERIFY(launcher->GetMainController());
        QCOMPARE(factory->created, 1);
        QCOMPARE(NoticeTitle(), QString());
        QCOMPARE(Read(folder->show / file.toStdString()), before);
    }

    // A change log of a newer format in the file list goes into the kept
    // folder and the rest of the update goes in, the notice naming it; the
    // next start neither downloads it again nor says anything (guards
    // against the whole update being refused at every start).
    void aLogOfANewerFormatIsKeptAsideAndTheRestGoesIn()
    {
        QByteArray newer;
        Serve({}, 4096, [&](const fs::path& source) {
            newer = Read(source / "Demo Show-1.0.logdata");
            newer.replace("\"version\": \"1.0\"", "\"version\": \"2.0\"");
            newer.replace("\"minReaderVersion\": \"1.0\"", "\"minReaderVersion\": \"9.0\"");
            QVERIFY(newer.contains("\"minReaderVersion\": \"9.0\""));
            std::ofstream(source / "Demo Show-2.0.logdata", std::ios::binary) << newer.toStdString();
        });
        QStringList after = ShowTree(folder->show);
        after << "audio/zz-extra.wav " + vand::test::BytesSha256(std::string(4096, 'x'))
              << "kept/Demo Show-2.0.logdata " + vand::test::BytesSha256(newer.toStdString());
        after.sort();
        Launch();
        QVERIFY(Started());
        QVERIFY(launcher->GetDownloader());
        QTRY_VERIFY_WITH_TIMEOUT(launcher->GetMainController(), 20000);
        QCOMPARE(NoticeTitle(), QStringLiteral("Files Were Updated"));
        const QString reads = QStringLiteral("%1.%2").arg(CL::ChangeLog::kFormatMajor).arg(CL::ChangeLog::kFormatMinor);
        QCOMPARE(launcher->GetMainController()->GetMessageDialog()->GetQmlObject()->property("text").toString(),
                 "The show files have been repaired or updated to the latest version. The change log \"Demo "
                 "Show-2.0.logdata\" cannot be loaded: it needs version 9.0 of the change-log format, and this "
                 "version of the application reads version "
                     + reads
                     + ". Version 2.0 was downloaded and is kept in the show folder as \"kept/Demo Show-2.0.logdata\", "
                       "where the show does not load it.");
        QCOMPARE(launcher->GetMainController()->GetPlayer()->GetLogVersion(), std::string("1.0"));
        QCOMPARE(ShowTree(folder->show), after);

        // The next start: nothing to fetch, nothing to say.
        launcher.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Launch();
        QVERIFY(Started());
        QCOMPARE(launcher->GetDownloader(), nullptr);
        QVERIFY(launcher->GetMainController());
        QCOMPARE(NoticeTitle(), QString());
        QCOMPARE(launcher->GetMainController()->GetPlayer()->GetLogVersion(), std::string("1.0"));
        QCOMPARE(ShowTree(folder->show), after);
    }

    // A file list naming a file that this computer's file system cannot
    // hold: the download names it and says the show stays as it is until
    // the server's file changes, without promising a retry; nothing changes,
    // and the show on disk opens.
    void aFileThisComputerCannotHoldIsNamed()
    {
        Serve({}, 0);
        const QString path = "audio/" + QString(300, 'n') + ".ogg";
        QJsonArray files = QJsonDocument::fromJson(Read(server->Root() / "shows/demo/files.json")).array();
        files.append(QJsonObject{{"path", path},
                                 {"kind", "AUDIO"},
                                 {"size", 10},
                                 {"sha256", vand::test::BytesSha256(std::string(10, 'x'))}});
        server->WriteFile("shows/demo/files.json", QJsonDocument(files).toJson());
        const QStringList before = ShowTree(folder->show);
        Launch();
        QVERIFY(Started());
        QVERIFY(launcher->GetDownloader());
        const QPointer<QObject> dialog = DownloaderView()->findChild<QObject*>("errorDialog");
        QTRY_VERIFY_WITH_TIMEOUT(dialog && dialog->property("visible").toBool(), 20000);
        QCOMPARE(dialog->property("text").toString(),
                 "\"" + path
                     + "\" cannot be downloaded into the show folder: its name is 304 bytes long, and the file system "
                       "of the show folder takes names of at most 255 bytes. The show on this computer stays as it is "
                       "until the show server's file changes.");
        QCOMPARE(ShowTree(folder->show), before);
        QMetaObject::invokeMethod(dialog->findChild<QObject*>("okButton"), "clicked");
        QTRY_VERIFY(launcher->GetMainController());
        QCOMPARE(NoticeTitle(), QString());
        QCOMPARE(ShowTree(folder->show), before);
    }

    void onlyTheNewestLogOfTheDownloadMustRead_data()
    {
        QTest::addColumn<QString>("damaged"); // the version published cut off, beside the other
        QTest::addColumn<bool>("taken");
        QTest::newRow("an older version cut off") << "0.9" << true;
        QTest::newRow("the newest version cut off") << "2.0" << false;
    }

    // A published show with 0.9 and 2.0 beside 1.0: an older log that does
    // not read is skipped, as the show's load skips it from disk, and the
    // notice names it (guards against one damaged old log refusing the update
    // on every client); the newest must read, or its edits would be lost.
    void onlyTheNewestLogOfTheDownloadMustRead()
    {
        QFETCH(QString, damaged);
        QFETCH(bool, taken);
        const std::string damagedName = "Demo Show-" + damaged.toStdString() + ".logdata";
        Serve({}, 0, [&](const fs::path& source) {
            const QByteArray log = Read(source / "Demo Show-1.0.logdata");
            for (const char* version : {"0.9", "2.0"}) {
                QByteArray bytes = log;
                bytes.replace("\"version\": \"1.0\"", QByteArray("\"version\": \"") + version + "\"");
                QVERIFY(bytes != log);
                if (damaged == QLatin1String(version))
                    bytes.truncate(bytes.size() / 2);
                std::ofstream(source / ("Demo Show-" + std::string(version) + ".logdata"), std::ios::binary)
                    << bytes.toStdString();
            }
        });
        const QByteArray before = Read(folder->show / "Demo Show-1.0.logdata");
        Launch();
        QVERIFY(Started());
        QVERIFY(launcher->GetDownloader());
        const QPointer<QObject> dialog = DownloaderView()->findChild<QObject*>("errorDialog");
        QTRY_VERIFY_WITH_TIMEOUT(launcher->GetMainController() || (dialog && dialog->property("visible").toBool()),
                                 20000);
        const QString refusal = "The downloaded show cannot be used, so the show on this computer is kept. The "
                                "change log \""
                                + QString::fromStdString(damagedName) + "\" cannot be read: ";
        if (!taken) {
            const QString text = dialog->property("text").toString();
            QVERIFY2(text.startsWith(refusal), qPrintable(text));
            QVERIFY2(!text.contains("cannot be read: The change log"), qPrintable(text)); // said once
            QMetaObject::invokeMethod(dialog->findChild<QObject*>("okButton"), "clicked");
            QTRY_VERIFY(launcher->GetMainController());
            QCOMPARE(NoticeTitle(), QString());
            QCOMPARE(launcher->GetMainController()->GetPlayer()->GetLogVersion(), std::string("1.0"));
            QCOMPARE(Read(folder->show / "Demo Show-1.0.logdata"), before);
            QVERIFY(!fs::exists(folder->show / "Demo Show-0.9.logdata"));
            QVERIFY(!fs::exists(folder->show / "Demo Show-2.0.logdata"));
            return;
        }
        QVERIFY(launcher->GetMainController());
        QCOMPARE(NoticeTitle(), QStringLiteral("Files Were Updated"));
        const QString notice =
            launcher->GetMainController()->GetMessageDialog()->GetQmlObject()->property("text").toString();
        QVERIFY2(notice.startsWith("The event log has been updated to version 2.0. The change log \""
                                   + QString::fromStdString(damagedName) + "\" cannot be read: "),
                 qPrintable(notice));
        QVERIFY2(notice.endsWith(" The show skips that file."), qPrintable(notice));
        QCOMPARE(launcher->GetMainController()->GetPlayer()->GetLogVersion(), std::string("2.0"));
        for (const char* version : {"0.9", "1.0", "2.0"}) {
            const std::string name = "Demo Show-" + std::string(version) + ".logdata";
            QCOMPARE(Read(folder->show / name), Read(server->Root() / "shows/demo/files" / name));
        }
    }

    void noticeNamesTheVersionTheShowLoads_data()
    {
        QTest::addColumn<QStringList>("listed"); // the change logs' order in the server's file list
        QTest::addColumn<QString>("damaged");
        QTest::addColumn<QString>("notice"); // its first sentence
        // Guards against a list in the order of its text ("10.0" before
        // "9.0") naming a log the show skips while it loads 10.0.
        QTest::newRow("the list's last log does not read") << QStringList{"10.0", "9.0"} << "9.0"
                                                           << "The event log has been updated to version 10.0.";
        QTest::newRow("the list in version order") << QStringList{"9.0", "10.0"} << "9.0"
                                                   << "The event log has been updated to version 10.0.";
        QTest::newRow("the list's last log reads") << QStringList{"10.0", "9.0"} << ""
                                                   << "The event log has been updated to version 9.0.";
    }

    // The notice names the plan's last change log, unless the show skips
    // that log: it then names the version the show loads.
    void noticeNamesTheVersionTheShowLoads()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, damaged);
        QFETCH(QString, notice);
        Serve({}, 0, [&](const fs::path& source) {
            const QByteArray log = Read(source / "Demo Show-1.0.logdata");
            for (const QString& version : listed) {
                QByteArray bytes = log;
                bytes.replace("\"version\": \"1.0\"", "\"version\": \"" + version.toUtf8() + "\"");
                QVERIFY(bytes != log);
                if (version == damaged)
                    bytes.truncate(bytes.size() / 2);
                std::ofstream(source / ("Demo Show-" + version.toStdString() + ".logdata"), std::ios::binary)
                    << bytes.toStdString();
            }
        });
        // The logs last, in the row's order, as a publisher may list them.
        QJsonArray files = QJsonDocument::fromJson(Read(server->Root() / "shows/demo/files.json")).array();
        QJsonArray reordered;
        const auto isListed = [&](const QJsonValue& entry) {
            const QString path = entry.toObject()["path"].toString();
            return std::any_of(listed.begin(), listed.end(),
                               [&](const QString& version) { return path == "Demo Show-" + version + ".logdata"; });
        };
        for (const QJsonValue& entry : files) {
            if (!isListed(entry))
                reordered.append(entry);
        }
        for (const QString& version : listed) {
            for (const QJsonValue& entry : files) {
                if (entry.toObject()["path"].toString() == "Demo Show-" + version + ".logdata")
                    reordered.append(entry);
            }
        }
        QCOMPARE(reordered.size(), files.size());
        server->WriteFile("shows/demo/files.json", QJsonDocument(reordered).toJson());

        Launch();
        QVERIFY(Started());
        QVERIFY(launcher->GetDownloader());
        QTRY_VERIFY_WITH_TIMEOUT(launcher->GetMainController(), 20000);
        QCOMPARE(NoticeTitle(), QStringLiteral("Files Were Updated"));
        const QString text =
            launcher->GetMainController()->GetMessageDialog()->GetQmlObject()->property("text").toString();
        if (damaged.isEmpty()) {
            QCOMPARE(text, notice);
        } else {
            const QString skipped = " The change log \"Demo Show-" + damaged + ".logdata\" cannot be read: ";
            QVERIFY2(text.startsWith(notice + skipped), qPrintable(text));
            QVERIFY2(text.endsWith(" The show skips that file."), qPrintable(text));
        }
        QCOMPARE(launcher->GetMainController()->GetPlayer()->GetLogVersion(), std::string("10.0"));
    }

    void startsOnTheShowOnDiskWhenTheServerStalls_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("message");
        const QString late = "Getting file list failed: The show server did not finish answering within 0.3 s.";
        QTest::newRow("silent") << "silent" << late;
        QTest::newRow("a byte at a time") << "trickle" << late;
        QTest::newRow("cancelled") << "cancel"
                                   << "Getting file list failed: Cancelled.";
    }

    // The file list is asked for behind a wait window with Cancel; a server
    // that stalls delays the main window only until the request's deadline,
    // and Cancel opens it at once, on the show on disk.
    void startsOnTheShowOnDiskWhenTheServerStalls()
    {
        QFETCH(QString, server);
        QFETCH(QString, message);
        StallingServer::Options options;
        options.mode = server == "trickle" ? StallingServer::Mode::Trickle : StallingServer::Mode::Silent;
        StallingServer staller(options);
        QVERIFY(staller.Start());
        const int deadlineMs = server == "cancel" ? 600000 : 300;
        std::ofstream(folder->data / "server.json", std::ios::trunc)
            << "{\"apiBase\": \"" << staller.ApiBase() << "\", \"apiDeadlineMs\": " << deadlineMs << "}";
        const QByteArray before = Read(folder->show / "show.json");
        vand::test::StreamCapture errors(std::cerr);
        Launch();
        QCOMPARE(launcher->GetMainController(), nullptr);
        QObject* wait = launcher->GetFileListTask()->GetQmlObject();
        QVERIFY(wait && wait->property("visible").toBool());
        if (server == "cancel") {
            QTRY_VERIFY(staller.Connections() >= 1);
            QVERIFY(QMetaObject::invokeMethod(wait->findChild<QObject*>("cancelButton"), "clicked"));
            QVERIFY(launcher->GetMainController());
        }
        QVERIFY(Started());
        QVERIFY(launcher->GetMainController());
        QCOMPARE(launcher->GetDownloader(), nullptr);
        QVERIFY(!wait->property("visible").toBool());
        QVERIFY2(QString::fromStdString(errors.text()).contains(message), errors.text().c_str());
        QCOMPARE(Read(folder->show / "show.json"), before);
        QCOMPARE(factory->created, 1);
    }

    void showFolderCheckSaysSoAndStopsAtCancel_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("checked to the end") << false;
        QTest::newRow("cancelled while a large file is hashed") << true;
    }

    // Once the file list has come, the show's files are hashed on this
    // computer under a text that says so. Cancel there opens the show on disk
    // at once, and the large file is not read to its end (guards against a
    // check that ignores Cancel for gigabytes).
    void showFolderCheckSaysSoAndStopsAtCancel()
    {
        QFETCH(bool, cancel);
        const std::size_t largeBytes = cancel ? 96 * 1024 * 1024 : 0;
        Serve({}, largeBytes);
        if (cancel) {
            // As large as the served file, with other bytes: only its checksum tells.
            std::ofstream(folder->show / "audio" / "zz-extra.wav", std::ios::binary) << std::string(largeBytes, 'y');
        }
        const fs::path record = folder->show / ".download-record.json";
        fs::remove(record);
        cancelAtLocalCheck = cancel;
        vand::test::StreamCapture errors(std::cerr);
        Launch();
        QObject* wait = launcher->GetFileListTask()->GetQmlObject();
        QVERIFY(wait);
        waitTexts << wait->property("text").toString();
        connect(wait, SIGNAL(textChanged()), this, SLOT(WaitTextChanged()));
        QVERIFY(Started());
        QCOMPARE(waitTexts, QStringList({QStringLiteral("Checking the show's files on the show server..."),
                                         QStringLiteral("Checking the show's files on this computer...")}));
        QVERIFY(launcher->GetMainController());
        QCOMPARE(launcher->GetDownloader(), nullptr);
        QVERIFY(!wait->property("visible").toBool());
        QVERIFY2(!QString::fromStdString(errors.text()).contains("Getting file list failed"), errors.text().c_str());
        QTRY_COMPARE_WITH_TIMEOUT(vand::qt::BackgroundTask::RunningWorkers(), 0, 20000);
        const QByteArray recorded = Read(record);
        if (cancel) {
            QVERIFY2(!recorded.contains("zz-extra.wav"), recorded.constData());
        } else {
            QVERIFY2(recorded.contains("\"show.json\""), recorded.constData());
        }
    }

    void completionAndCloseBuildOneMainWindow()
    {
        Serve(ShowServer::Options{false, "50k", false, {}}, 8 * 1024 * 1024);
        Launch();
        QVERIFY(Started());
        ShowDownloaderController* downloader = launcher->GetDownloader();
        QVERIFY(downloader);
        // Two deliveries, as when the window closes just as the download ends.
        emit downloader->DownloadFinishedSignal({"demo", "Demo Show", "Demo Theatre Company", "shows/demo"});
        emit downloader->Closing();
        QCOMPARE(launcher->GetMainController(), nullptr); // queued: never inside the downloader's signal
        QTRY_VERIFY(launcher->GetMainController());
        QCoreApplication::processEvents();
        QCOMPARE(factory->created, 1);
        QCOMPARE(NoticeTitle(), QStringLiteral("Files Were Updated"));
    }
};

QTEST_MAIN(TestLauncherDownload)
#include "tst_launcher_download.moc"
