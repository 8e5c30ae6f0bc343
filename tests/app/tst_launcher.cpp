/*
 * Tests the Launcher: start-up with a scripted test factory or the product's own player factory,
 * start errors shown in a dialog, thrown to the caller or kept as a fatal error, quitting with and
 * without unsaved edits through the window, the platform menu bar and the quit prompt, and the
 * update notice text. Most tests build the Launcher through Launch, and cleanup destroys it and
 * checks that no dispatcher callback is left behind. Rows that need their own show folder make a
 * DataFolder and then call Activate on the shared one so that later tests use it again. ExitCodeOf
 * wraps each action that may end the event loop, and its result is compared against kNoExit where
 * the program must keep running.
 */
#include "StreamCapture.h"
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "AppFixture.h"
#include "CL/Errors.h"
#include "app/AppQmlEngineSetup.h"
#include "app/Launcher.h"
#include "app/MusicalMainController.h"
#include "app/UnsavedEditsPrompt.h"
#include "app/VandMenuBarController.h"
#include "model/EditModel.h"
#include "notify/CallbackDispatcher.h"
#include "ui/DialogController.h"
#include "ui/InputDialogController.h"

using app_test::DataFolder;
using app_test::ExitCodeOf;
using app_test::kNoExit;
using app_test::TestFactory;
namespace fs = std::filesystem;
using vand::networking::DownloadPlan;
using vand::networking::ShowFile;
using vand::qt::Launcher;

// Registers DownloadPlan with Qt's meta-type system so addColumn<DownloadPlan> and QFETCH can
// carry it in a data row's QVariant.
Q_DECLARE_METATYPE(DownloadPlan)

namespace {

using Capture = vand::test::StreamCapture;

// Builds a plan that holds only the given files, with every other field left as DownloadPlan's
// defaults, so each updateNotice row states just the files that decide the notice.
DownloadPlan PlanOf(std::vector<ShowFile> files)
{
    DownloadPlan plan;
    plan.files = std::move(files);
    return plan;
}

// Reads the whole file in binary mode, with no newline translation, so a comparison against these
// bytes fails on any change at all, including line endings.
std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The main window and the dialogs are QML windows; the cast lets a test activate them, close them
// from the title bar or send them key presses.
QWindow* AsWindow(QObject* object)
{
    return qobject_cast<QWindow*>(object);
}

} // namespace

// Checks the Launcher from construction to program exit, and also the static notice text it builds
// from a download plan.
class TestLauncher : public QObject
{
    Q_OBJECT
private:
    // Made once in initTestCase and shared by the tests that use the default show folder; rows
    // that make their own DataFolder call Activate on this one afterwards to return to it.
    std::unique_ptr<DataFolder> folder;
    // One QML engine, prepared once, is shared by every Launcher in this test so the app's QML
    // types are registered only once.
    QQmlApplicationEngine engine;
    std::unique_ptr<Launcher> launcher;
    // Kept apart from the factory because the factory is moved into the Launcher: through it a
    // test reads the engine calls made (Take), makes named calls fail (failing) or runs code
    // during a save (whileSaving).
    std::shared_ptr<app_test::EngineScript> script;
    TestFactory* factory = nullptr; // owned by the Launcher

    // The factory is created here so createError can be set before the Launcher's constructor asks
    // it for a player; its raw pointer and script are taken before ownership moves into the
    // Launcher.
    void Launch(std::exception_ptr createError = nullptr)
    {
        auto owned = std::make_unique<TestFactory>();
        owned->createError = createError;
        factory = owned.get();
        script = owned->script;
        launcher = std::make_unique<Launcher>(&engine, std::move(owned));
    }

    // Valid only after a start that built the main controller; on a start error GetMainController
    // is null.
    QObject* MainWindow() { return launcher->GetMainController()->GetQmlObject(); }

private slots:
    // The shared data folder is made before the engine is prepared, so it is in place for every
    // test's Launcher.
    void initTestCase()
    {
        folder = std::make_unique<DataFolder>();
        vand::qt::PrepareAppQmlEngine(engine);
    }

    // The Launcher goes first so its controllers and dialogs schedule their deletion; the deferred
    // deletions are then run so their dispatcher subscriptions are gone before the count is
    // checked.
    void cleanup()
    {
        launcher.reset();
        factory = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The process-wide dispatcher outlives the test: a subscription left
        // behind would be called with a dangling target by the next one.
        QCOMPARE(notify::callbackDispatcher->CallbackCount(), std::size_t(0));
    }

    // With no network the file list cannot be fetched, yet the main window opens on the local show
    // with no update notice, no message dialog and no start error dialog.
    void offlineStartOpensTheMainWindow()
    {
        Capture errors(std::cerr);
        // The capture is in place before Launch, so it holds everything the start writes to
        // std::cerr.
        Launch();
        // A machine without a sound server lists no output device, and says so.
        QString text = QString::fromStdString(errors.text());
        // The audio device line depends on the machine running the test, so it is removed before
        // the exact comparison.
        text.remove(QRegularExpression(QStringLiteral("No audio output devices found[^\n]*\n")));
        QCOMPARE(text, QStringLiteral("Getting file list failed: No error message. Possible network failure."));
        QVERIFY(launcher->GetMainController());
        QVERIFY(MainWindow()->property("visible").toBool());
        QCOMPARE(MainWindow()->property("title").toString(),
                 QStringLiteral("Pelorin - Demo Show - Demo Theatre Company"));
        QVERIFY(launcher->GetUpdateNotice().isEmpty());
        QCOMPARE(launcher->GetMainController()->GetMessageDialog(), nullptr);
        QCOMPARE(launcher->GetStartErrorDialog(), nullptr);
    }

    // Asking for the main controller again after a successful start keeps the first one: the
    // factory's created count stays at 1 after two more calls.
    void mainControllerIsBuiltOnce()
    {
        Launch();
        auto* first = launcher->GetMainController();
        launcher->LaunchPelorinMainController();
        launcher->LaunchPelorinMainController();
        QCOMPARE(launcher->GetMainController(), first);
        QCOMPARE(factory->created, 1);
    }

    // A change-log version error does not throw out of the constructor: there is no main
    // controller, and the start error dialog shows the error's text followed by the advice to get
    // a newer version of the application.
    void changeLogVersionErrorShowsTheStartError()
    {
        Launch(std::make_exception_ptr(CL::ChangeLogVersionError("the log needs reader 9")));
        QCOMPARE(launcher->GetMainController(), nullptr);
        QVERIFY(launcher->GetStartErrorDialog());
        QObject* dialog = launcher->GetStartErrorDialog()->GetQmlObject();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Loading Edits Failed"));
        QCOMPARE(dialog->property("type").toString(), QStringLiteral("error"));
        QCOMPARE(dialog->property("text").toString(),
                 QStringLiteral("Loading show edits failed with the following error: the log needs reader 9. \n\n"
                                "Because the error is related to log versioning, you may be able to fix this issue "
                                "by downloading the latest version of the application from the VAND website."));
        QVERIFY(dialog->property("visible").toBool());
    }

    // Each row is one way to dismiss the dialog: its OK button, the Return key, or the window's
    // own close.
    void startErrorDialogEndsTheProgram_data()
    {
        QTest::addColumn<QString>("answer"); // how the dialog goes
        QTest::newRow("OK") << "OK";
        QTest::newRow("Return") << "Return";
        QTest::newRow("closed from the title bar") << "close";
    }

    // Without a main window the start error dialog is the last window: the
    // program ends when it goes, however it goes (guards against OK hiding
    // the dialog and leaving the process running with no window), and with a
    // failure status (guards against a start-up script taking it for a quit).
    void startErrorDialogEndsTheProgram()
    {
        // The row's answer selects the branch taken inside ExitCodeOf below.
        QFETCH(QString, answer);
        Launch(std::make_exception_ptr(CL::ChangeLogVersionError("the log needs reader 9")));
        QCOMPARE(launcher->GetMainController(), nullptr);
        QVERIFY(launcher->GetStartErrorDialog());
        QObject* dialog = launcher->GetStartErrorDialog()->GetQmlObject();
        QVERIFY(dialog && dialog->property("visible").toBool());
        // The dialog must be the active window, or the Return key press would not reach it.
        AsWindow(dialog)->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(AsWindow(dialog)));
        const int code = ExitCodeOf([&] {
            if (answer == QLatin1String("OK"))
                QMetaObject::invokeMethod(dialog->findChild<QObject*>(QStringLiteral("okButton")), "clicked");
            else if (answer == QLatin1String("Return"))
                QTest::keyClick(AsWindow(dialog), Qt::Key_Return);
            else
                AsWindow(dialog)->close();
        });
        // Checked on its own before the exact status, so a run that ends with 0 fails on the rule
        // that a start error is never taken for a normal quit.
        QVERIFY(code != 0);
        QCOMPARE(code, Launcher::kStartFailedStatus);
        QVERIFY(launcher->StartFailed());
        QCOMPARE(launcher->GetMainController(), nullptr);
    }

    // A copy of the 1.0 log, with both its version and its minimum reader version raised to 9.0,
    // becomes the newest log in the shared show folder.
    void changeLogOfANewerFormatFromTheEngine()
    {
        // The product's own engine, on a change log that needs a newer reader.
        const fs::path newer = folder->show / "Demo Show-9.0.logdata";
        {
            QFile source(QString::fromStdString((folder->show / "Demo Show-1.0.logdata").string()));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QByteArray text = source.readAll();
            // Raising minReaderVersion to 9.0 is what makes the log need a newer reader; the
            // version change and the file name make it the one chosen to load.
            text.replace("\"minReaderVersion\": \"1.0\"", "\"minReaderVersion\": \"9.0\"");
            text.replace("\"version\": \"1.0\"", "\"version\": \"9.0\"");
            QFile target(QString::fromStdString(newer.string()));
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(text);
        }
        // The real factory reads the show folder itself, so this exercises the product's own
        // version check rather than a scripted error.
        launcher = std::make_unique<Launcher>(&engine, std::make_unique<vand::qt::PelorinPlayerFactory>());
        // Removed as soon as the Launcher is built, so the shared folder holds only its usual logs
        // for later tests.
        fs::remove(newer);
        QCOMPARE(launcher->GetMainController(), nullptr);
        QVERIFY(launcher->GetStartErrorDialog());
        QCOMPARE(launcher->GetStartErrorDialog()->GetQmlObject()->property("title").toString(),
                 QStringLiteral("Loading Edits Failed"));
    }

    // Each row: the show folder's change logs ("version:kind", kind good,
    // cut off, empty or garbage), the version the product's engine loads, and
    // the files the start dialog names. Whatever loads, the main window opens
    // and no file is changed; a save then goes above every file.
    void unreadableNewestLogFallsBack_data()
    {
        // Columns: the log files to write as "version:kind", the version the player reports as
        // loaded, the versions the dialog must name, newest first, and the version a save must
        // write.
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QString>("saved");
        // For example "1.0:good, 1.1:cut" loads 1.0, names 1.1 as unreadable, and a save writes
        // 1.2, above the highest file present even though that file could not be read.
        QTest::newRow("1.0 good, 1.1 cut off")
            << QStringList{"1.0:good", "1.1:cut"} << "1.0" << QStringList{"1.1"} << "1.2";
        QTest::newRow("1.0 good, 1.1 empty")
            << QStringList{"1.0:good", "1.1:empty"} << "1.0" << QStringList{"1.1"} << "1.2";
        // With no readable log the reported version is "0.0", the dialog says the show starts
        // without edits, and the save goes above the bad 2.0 file as 2.1.
        QTest::newRow("only a bad file") << QStringList{"2.0:garbage"} << "0.0" << QStringList{"2.0"} << "2.1";
        QTest::newRow("two bad above a good one")
            << QStringList{"1.0:good", "1.1:cut", "1.2:empty"} << "1.0" << QStringList{"1.2", "1.1"} << "1.3";
        QTest::newRow("1.0 good, 1.1 good") << QStringList{"1.0:good", "1.1:good"} << "1.1" << QStringList{} << "1.2";
    }

    void unreadableNewestLogFallsBack()
    {
        QFETCH(QStringList, logs);
        QFETCH(QString, loaded);
        QFETCH(QStringList, named);
        QFETCH(QString, saved);
        // This row's own show folder, so its log files do not mix with the shared folder's or with
        // another row's.
        DataFolder data; // this row's own show folder
        auto name = [](const QString& version) { return "Demo Show-" + version.toStdString() + ".logdata"; };
        // The good 1.0 bytes are kept as a template and the file is removed, so only the row's
        // listed logs exist in the folder.
        const std::string good = ReadBytes(data.show / name("1.0"));
        fs::remove(data.show / name("1.0"));
        std::map<std::string, std::string> written;
        // Every entry starts from the good log with its version field rewritten, so it differs
        // from the template only in its version and in its damage.
        for (const QString& entry : logs) {
            const QString version = entry.section(':', 0, 0);
            const QString kind = entry.section(':', 1);
            std::string bytes = good;
            const std::string field = "\"version\": \"1.0\"";
            bytes.replace(bytes.find(field), field.size(), "\"version\": \"" + version.toStdString() + "\"");
            // Halving the bytes leaves the JSON unfinished, "empty" leaves a zero-byte file, and
            // "garbage" is text that is no JSON at all.
            if (kind == QLatin1String("cut"))
                bytes.resize(bytes.size() / 2);
            else if (kind == QLatin1String("empty"))
                bytes.clear();
            else if (kind == QLatin1String("garbage"))
                bytes = "not a change log";
            // The exact bytes of each file are kept to check after the save that no existing log
            // was rewritten.
            written[name(version)] = bytes;
            std::ofstream(data.show / name(version), std::ios::binary) << bytes;
        }

        // Built with the real factory, so the fallback chooses among the files actually written
        // above.
        launcher = std::make_unique<Launcher>(&engine, std::make_unique<vand::qt::PelorinPlayerFactory>());
        auto* main = launcher->GetMainController();
        QVERIFY(main);
        QVERIFY(MainWindow()->property("visible").toBool());
        QCOMPARE(QString::fromStdString(main->GetPlayer()->GetLogVersion()), loaded);
        if (named.isEmpty()) {
            QCOMPARE(launcher->GetStartErrorDialog(), nullptr);
        } else {
            QVERIFY(launcher->GetStartErrorDialog());
            QObject* dialog = launcher->GetStartErrorDialog()->GetQmlObject();
            QCOMPARE(dialog->property("title").toString(), QStringLiteral("Loading Edits Failed"));
            QVERIFY(dialog->property("visible").toBool());
            const QString text = dialog->property("text").toString();
            QVERIFY2(text.startsWith("Loading show edits failed with the following error: "), qPrintable(text));
            // at holds the position of the last name found; each later name must appear strictly
            // after it, so the dialog lists the files newest first, e.g. "1.2" before "1.1".
            qsizetype at = 0;
            for (const QString& version : named) { // newest first
                const qsizetype found = text.indexOf(QString::fromStdString(name(version)), at);
                QVERIFY2(found > at, qPrintable(text));
                at = found;
            }
            // The closing sentence depends on whether any version loaded: "0.0" gives the no-edits
            // wording, otherwise it names the loaded version and its file.
            QVERIFY2(text.contains(loaded == QLatin1String("0.0")
                                       ? QStringLiteral("so the show starts without edits")
                                       : "The edits of version " + loaded + " (\""
                                             + QString::fromStdString(name(loaded)) + "\") were loaded instead."),
                     qPrintable(text));
        }

        // The save must complete, write the row's expected new version, make the player report
        // that version, and leave every earlier log byte for byte as written.
        main->onSaveButton();
        QTRY_VERIFY(!main->IsSaving());
        QCOMPARE(main->GetMessageDialog()->GetQmlObject()->property("title").toString(),
                 QStringLiteral("Save Complete"));
        QVERIFY(fs::exists(data.show / name(saved)));
        QCOMPARE(QString::fromStdString(main->GetPlayer()->GetLogVersion()), saved);
        for (const auto& [file, bytes] : written)
            QVERIFY2(ReadBytes(data.show / file) == bytes, file.c_str());
        // The Launcher is destroyed before the shared folder is reactivated, so nothing of this
        // row's start is still holding on to the row's folder.
        launcher.reset();
        folder->Activate();
    }

    // Each row damages one start file and gives the exact text the thrown exception must carry.
    void startFileFaultsAreNamed_data()
    {
        QTest::addColumn<QString>("file");     // under the data folder; "show/..." under the show folder
        QTest::addColumn<QByteArray>("bytes"); // its content; null: the file is removed
        QTest::addColumn<QString>("report");   // what the error log reports; %DATA% stands for the data folder
        // Every current_show.json report opens with this same text, which names the file, and ends
        // with the holds text that says what the file must contain.
        const QString current = "invalid map<K, T> key: there is no current show. The start file "
                                "\"%DATA%/current_show.json\" ";
        const QString holds = ". It must be a JSON object that names the show to open: \"identifier\", the show's "
                              "identifier (as in its show folder's \"identity.json\"), and \"folder\", its show "
                              "folder within the data folder (\"shows/demo\", say).";
        QTest::newRow("current_show.json missing")
            << "current_show.json" << QByteArray() << current + "does not exist" + holds;
        // The text is 22 bytes long and breaks off after a comma, so the parser's error is
        // reported at byte 22, the end of the input.
        QTest::newRow("current_show.json not JSON")
            << "current_show.json" << QByteArray("{\"identifier\": \"demo\",")
            << current + "is not valid JSON (Missing a name for object member.) at byte 22" + holds;
        QTest::newRow("current_show.json a list")
            << "current_show.json" << QByteArray("[\"demo\"]") << current + "is not a JSON object" + holds;
        QTest::newRow("current_show.json without an identifier")
            << "current_show.json" << QByteArray("{\"folder\": \"shows/demo\"}")
            << current + "gives no \"identifier\"" + holds;
        // Guards against a report that said only "invalid map<K, T> key".
        QTest::newRow("current_show.json with an empty identifier")
            << "current_show.json" << QByteArray("{\"identifier\": \"\", \"folder\": \"shows/demo\"}")
            << current + "gives an empty \"identifier\"" + holds;
        QTest::newRow("current_show.json with a number for identifier")
            << "current_show.json" << QByteArray("{\"identifier\": 7, \"folder\": \"shows/demo\"}")
            << current + "gives \"identifier\" as a number, where it must be text" + holds;
        QTest::newRow("current_show.json without a folder")
            << "current_show.json" << QByteArray("{\"identifier\": \"demo\"}")
            << current + "gives no \"folder\"" + holds;
        QTest::newRow("current_show.json with a folder outside")
            << "current_show.json" << QByteArray("{\"identifier\": \"demo\", \"folder\": \"../demo\"}")
            << current + "gives the \"folder\" \"../demo\", which does not lie inside the data folder" + holds;
        QTest::newRow("show.json missing")
            << "show/show.json" << QByteArray()
            << "show.json: cannot open it. \"%DATA%/shows/demo/show.json\" is not a readable file.";
        // "{\"songs\": [" is 11 bytes long and ends inside the list, so the error is reported at
        // offset 11.
        QTest::newRow("show.json not JSON") << "show/show.json" << QByteArray("{\"songs\": [")
                                            << "show.json: offset 11: not valid JSON (Invalid value.), in "
                                               "\"%DATA%/shows/demo/show.json\".";
        QTest::newRow("show.json with a field of the wrong type")
            << "show/show.json" << QByteArray("{\"format\": \"vand-show\", \"showName\": 5, \"songs\": []}")
            << "show.json: show: \"showName\" must be text, in \"%DATA%/shows/demo/show.json\".";
        const QString identity = "The show identity file \"%DATA%/shows/demo/identity.json\" ";
        const QString identityHolds = " It must be a JSON object that gives the show's \"identifier\" as text.";
        // A lone brace ends right after its first byte, so the parser's error is reported at byte
        // 1.
        QTest::newRow("identity.json not JSON") << "show/identity.json" << QByteArray("{")
                                                << identity
                                                       + "is not valid JSON (Missing a name for object member.) "
                                                         "at byte 1."
                                                       + identityHolds;
        QTest::newRow("identity.json with a number for identifier")
            << "show/identity.json" << QByteArray("{\"identifier\": 7}")
            << identity + "names no identifier: its \"identifier\" is not text." + identityHolds;
    }

    // A start file that cannot be used ends the start with the error log,
    // whose report names the file, the field and what is wrong, never a
    // library's words alone.
    void startFileFaultsAreNamed()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, report);
        DataFolder data; // this row's own
        // A "show/" prefix is stripped with mid(5) and the rest is placed under the show folder;
        // any other file is placed under the data folder.
        const fs::path path =
            file.startsWith("show/") ? data.show / file.mid(5).toStdString() : data.data / file.toStdString();
        // A null QByteArray, as made by QByteArray(), means the file is removed; an empty but
        // non-null one would be written as a zero-byte file instead.
        if (bytes.isNull()) {
            fs::remove(path);
        } else {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.toStdString();
        }
        QString reported;
        // The constructor must throw; if it does not, reported stays empty and the comparison
        // below fails with the expected text shown.
        try {
            Launcher refused(&engine, std::make_unique<vand::qt::PelorinPlayerFactory>());
        } catch (const std::exception& e) {
            reported = QString::fromStdString(e.what());
        }
        // Reactivated before the comparison, because a failing QCOMPARE returns at once and would
        // leave this row's folder active for the later tests.
        folder->Activate();
        QCOMPARE(reported, QString(report).replace("%DATA%", QString::fromStdString(data.data.string())));
    }

    // The same kind of error takes two paths: thrown from the constructor, or caught inside the
    // event loop and kept for the caller.
    void otherStartErrorsAreFatal()
    {
        // At construction the failure leaves the Launcher for the error log.
        factory = nullptr;
        // This Launcher is built inline rather than through Launch, so the one that throws is
        // never stored in the launcher field.
        auto owned = std::make_unique<TestFactory>();
        owned->createError = std::make_exception_ptr(std::runtime_error("no audio device"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Launcher(&engine, std::move(owned)));

        // From the event loop it ends the loop with a failure status and is
        // kept for the error log.
        Launch(std::make_exception_ptr(CL::ChangeLogVersionError("v")));
        // Set through the pointer kept by Launch, so the factory still owned by the Launcher fails
        // the retry with an error of a different kind.
        factory->createError = std::make_exception_ptr(std::runtime_error("no audio device"));
        // The retry ends the event loop with status 1 and keeps the error rather than throwing it
        // out of the event loop.
        QCOMPARE(ExitCodeOf([&] { launcher->LaunchPelorinMainController(); }), 1);
        // TakeFatalError hands the kept error over once: it rethrows as the original
        // runtime_error, and a second call returns an empty pointer.
        std::exception_ptr fatal = launcher->TakeFatalError();
        QVERIFY(fatal);
        try {
            std::rethrow_exception(fatal);
        } catch (const std::runtime_error& e) {
            QCOMPARE(std::string(e.what()), std::string("no audio device"));
        }
        QVERIFY(!launcher->TakeFatalError());
    }

    // With nothing unsaved, closing the main window ends the event loop with 0 and makes no
    // prompt.
    void closingWithoutUnsavedEditsQuits()
    {
        Launch();
        QCOMPARE(ExitCodeOf([&] { AsWindow(MainWindow())->close(); }), 0);
        QCOMPARE(launcher->GetQuitPrompt(), nullptr);
        // The window refused to close by itself.
        QVERIFY(MainWindow()->property("visible").toBool());
    }

    // The platform menu bar's Quit closes the window like the in-window
    // menu, so unsaved edits are asked about before the program ends.
    void menuBarQuitAsksAboutUnsavedEdits_data()
    {
        // unsaved sets the edit model's needsSave flag, and exitCode is what the menu's Quit must
        // end with.
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("unsaved edits: the prompt") << true << kNoExit;
        QTest::newRow("nothing unsaved: quits") << false << 0;
    }
    void menuBarQuitAsksAboutUnsavedEdits()
    {
        QFETCH(bool, unsaved);
        QFETCH(int, exitCode);
        Launch();
        // The flag is set directly on the model, so no real edit is needed to make the state
        // unsaved.
        launcher->GetMainController()->GetEditModel()->needsSave = unsaved;
        // The menu bar is made on the main window's QML object, so its Quit item acts on that
        // window.
        vand::qt::VandMenuBarController bar(&engine, MainWindow());
        // A missing QML object or item leaves quit null, and the QVERIFY below then fails the test
        // instead of crashing it.
        QObject* quit = bar.GetQmlObject() ? bar.GetQmlObject()->findChild<QObject*>("quitItem") : nullptr;
        QVERIFY(quit);
        QCOMPARE(quit->property("text").toString(), QStringLiteral("Quit Application"));

        QCOMPARE(ExitCodeOf([&] { QMetaObject::invokeMethod(quit, "triggered"); }), exitCode);
        QCOMPARE(launcher->GetQuitPrompt() != nullptr, unsaved);
        if (unsaved)
            QVERIFY(launcher->GetQuitPrompt()->GetQmlObject()->property("visible").toBool());
        QVERIFY(MainWindow()->property("visible").toBool());
    }

    // answer is the objectName of a prompt button, or "escape" or "close"; saved says whether a
    // save is recorded; closeAfterSave is the Launcher's flag after the answer.
    void quitPrompt_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("closeAfterSave");

        QTest::newRow("Save and Close") << "okButton" << false << 0 << true << true;
        // A failed save keeps the program running with close-after-save still set, so a later save
        // that succeeds still ends it.
        QTest::newRow("Save and Close, save fails") << "okButton" << true << kNoExit << false << true;
        QTest::newRow("Close Without Saving") << "cancelButton" << false << 0 << false << true;
        QTest::newRow("Cancel") << "negateButton" << false << kNoExit << false << false;
        QTest::newRow("Escape") << "escape" << false << kNoExit << false << false;
        QTest::newRow("title bar close") << "close" << false << kNoExit << false << false;
    }

    void quitPrompt()
    {
        QFETCH(QString, answer);
        QFETCH(bool, saveFails);
        QFETCH(int, exitCode);
        QFETCH(bool, saved);
        QFETCH(bool, closeAfterSave);

        Launch();
        launcher->GetMainController()->GetEditModel()->needsSave = true;
        // Takes the calls recorded so far, so the later Take sees only the calls made from the
        // quit prompt on.
        script->Take();
        if (saveFails)
            script->failing = {"SaveChangelog"};

        // With unsaved edits the close is refused, the event loop keeps running, and the prompt
        // appears with close-after-save set.
        QCOMPARE(ExitCodeOf([&] { AsWindow(MainWindow())->close(); }), kNoExit);
        QVERIFY(launcher->GetQuitPrompt());
        // A QPointer becomes null once the prompt object is deleted, which the check below relies
        // on after the deferred deletions.
        QPointer<QObject> prompt = launcher->GetQuitPrompt()->GetQmlObject();
        QVERIFY(prompt);
        QVERIFY(launcher->GetCloseAfterSave());
        QCOMPARE(prompt->property("title").toString(), QStringLiteral("Unsaved Changes"));
        QCOMPARE(prompt->property("text").toString(),
                 QStringLiteral("You have unsaved changes.  If you quit now, they will be lost forever."));
        QCOMPARE(prompt->property("type").toString(), QStringLiteral("warning"));
        QCOMPARE(prompt->property("acceptButtonText").toString(), QStringLiteral("Save and Close"));
        QCOMPARE(prompt->property("cancelButtonText").toString(), QStringLiteral("Close Without Saving"));
        QCOMPARE(prompt->property("negateButtonText").toString(), QStringLiteral("Cancel"));
        QCOMPARE(prompt->property("showNegateButton").toBool(), true);
        QCOMPARE(prompt->property("showInputField").toBool(), false);
        QCOMPARE(prompt->property("confirmationPreamble").toString(), QStringLiteral("Unsaved Changes Detected:"));
        QVERIFY(prompt->property("visible").toBool());

        const int code = ExitCodeOf([&] {
            if (answer == QLatin1String("escape"))
                QTest::keyClick(AsWindow(prompt), Qt::Key_Escape);
            else if (answer == QLatin1String("close"))
                AsWindow(prompt)->close();
            else
                QMetaObject::invokeMethod(prompt->findChild<QObject*>(answer), "clicked");
        });
        QCOMPARE(code, exitCode);
        // A save is attempted both when it succeeds and when the script makes it fail, so the call
        // is recorded in either case.
        QCOMPARE(script->Take().contains(QStringLiteral("SaveChangelog(1,1)")), saved || saveFails);
        QCOMPARE(launcher->GetCloseAfterSave(), closeAfterSave);
        // Whatever the answer was, the prompt is gone once the deferred deletions have run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(prompt.isNull());

        // After a cancel, close-after-save is clear, so a later successful save leaves the program
        // running.
        if (!closeAfterSave) {
            // The quit was cancelled: a later save does not end the program.
            script->failing.clear();
            QCOMPARE(ExitCodeOf([&] { launcher->GetMainController()->onSaveButton(); }), kNoExit);
        }
        // The failed save is reported, and because close-after-save stays set, the next save that
        // completes ends the program with 0.
        if (saveFails) {
            QCOMPARE(launcher->GetMainController()->GetMessageDialog()->GetQmlObject()->property("title").toString(),
                     QStringLiteral("Save Failed"));
            // The next save that completes ends the program.
            script->failing.clear();
            QCOMPARE(ExitCodeOf([&] { launcher->GetMainController()->onSaveButton(); }), 0);
        }
    }

    // An edit made while Save and Close writes the file is not in it: the
    // program asks again instead of ending (guards against an edit lost
    // because the save it came after ended the program).
    void editWhileSaveAndCloseWritesIsAskedAbout()
    {
        // The whileSaving hook marks the model unsaved in the middle of the save, as an edit
        // arriving while the file is being written would.
        Launch();
        vand::qt::MusicalMainController* main = launcher->GetMainController();
        main->GetEditModel()->needsSave = true;
        QCOMPARE(ExitCodeOf([&] { AsWindow(MainWindow())->close(); }), kNoExit);
        QVERIFY(launcher->GetQuitPrompt());
        QPointer<QObject> first = launcher->GetQuitPrompt()->GetQmlObject();
        QVERIFY(first);
        script->whileSaving = [main] { main->GetEditModel()->SetNeedsSave(true); };

        // Save and Close leads to a save that completes, but the program keeps running because
        // edits are still unsaved afterwards.
        const int code =
            ExitCodeOf([&] { QMetaObject::invokeMethod(first->findChild<QObject*>("okButton"), "clicked"); });
        script->whileSaving = nullptr;
        QCOMPARE(code, kNoExit);
        QVERIFY(script->Take().contains(QStringLiteral("SaveChangelog(1,1)")));
        QVERIFY(main->HasUnsavedEdits());
        // The new prompt appears later than the save's completion, so QTRY waits until the quit
        // prompt is a different object from the first one.
        QTRY_VERIFY(launcher->GetQuitPrompt() && launcher->GetQuitPrompt()->GetQmlObject() != first);
        QObject* again = launcher->GetQuitPrompt()->GetQmlObject();
        QVERIFY(again);
        QVERIFY(again->property("visible").toBool());
        QCOMPARE(again->property("text").toString(),
                 QStringLiteral("You have unsaved changes.  If you quit now, they will be lost forever."));
    }

    // Each ShowFile gives a file name, a kind and a version; log32's 3 and 2 appear in its notice
    // as "3.2".
    void updateNotice_data()
    {
        QTest::addColumn<DownloadPlan>("plan");
        QTest::addColumn<QString>("notice");
        const ShowFile log32{"Demo Show-3.2.logdata", "LOG", 3, 2, 10, {}};
        const ShowFile log41{"Demo Show-4.1.logdata", "LOG", 4, 1, 10, {}};
        const ShowFile audio{"audio/1.ogg", "AUDIO", 0, 0, 10, {}};
        QTest::newRow("empty") << PlanOf({}) << QString();
        QTest::newRow("log only") << PlanOf({log32}) << "The event log has been updated to version 3.2.";
        // With two logs in the plan, the notice names the later one's version, 4.1, as the rows
        // are built.
        QTest::newRow("last log wins") << PlanOf({log32, log41}) << "The event log has been updated to version 4.1.";
        QTest::newRow("log and files")
            << PlanOf({audio, log32})
            << "The event log has been updated to version 3.2 and the show files have been repaired or updated to "
               "the latest version.";
        // A plan with files but no "LOG" entry gives only the show-files sentence.
        QTest::newRow("files only") << PlanOf({audio})
                                    << "The show files have been repaired or updated to the latest version.";
        // The kind must be exactly "LOG": a lowercase "log" file counts as a show file, whatever
        // its name ends with.
        QTest::newRow("kind is exact") << PlanOf({{"x.logdata", "log", 1, 0, 1, {}}})
                                       << "The show files have been repaired or updated to the latest version.";
    }

    void updateNotice()
    {
        QFETCH(DownloadPlan, plan);
        QFETCH(QString, notice);
        // UpdateNotice is static, so this test needs no Launcher at all, and an empty plan gives
        // an empty notice.
        QCOMPARE(Launcher::UpdateNotice(plan), notice);
    }
};

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
