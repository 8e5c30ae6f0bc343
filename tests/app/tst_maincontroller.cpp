/*
 * Builds the main window through MainWindowFixture with a scripted engine factory, then checks how
 * MusicalMainController connects the window, menu, dialogs, score, timeline, mixer and MIDI
 * manager to the engine. Most tests call Build() and then do one of two things: invoke window or
 * menu methods by name and read back the engine calls that factory->script recorded through
 * Calls(), or publish player events from a separate thread and apply them with Deliver(). init
 * deletes the settings, artwork and score files, so every test starts from the plain demo show.
 * cleanup calls Destroy before resetting the factories. Tests that need real playback timing build
 * on ClockFactory and step its clock by hand.
 */
#include <QColor>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <iostream>
#include <memory>
#include <thread>

#include "AppFixture.h"
#include "MainWindowFixture.h"
#include "MixerFixture.h"
#include "QmlWarningGuard.h"
#include "StreamCapture.h"
#include "app/AppSettings.h"
#include "app/MusicalMainController.h"
#include "app/ResponsiveMenuController.h"
#include "audio/MixerController.h"
#include "model/EditModel.h"
#include "model/ShowManager.h"
#include "notify/EventObserver.h"
#include "showcontrol/MidiManagerCommandController.h"
#include "showcontrol/MidiManagerController.h"
#include "ui/AboutWindowController.h"
#include "ui/DialogController.h"
#include "ui/ViewProperty.h"

using app_test::TestFactory;
using notify::PlayerEvent;
using vand::qt::MusicalMainController;
namespace fs = std::filesystem;

namespace {

// What a product that switches the mixer on would return: a mixer controller
// that gives the view a group model of its own (the fixture).
class FixtureMixerController : public vand::qt::MixerController
{
public:
    // The mixer member is a default member initializer, so it is already constructed when this
    // body runs, and mixer.get() is a live model that can be published on the view's mixerModel
    // property straight away.
    FixtureMixerController(QObject* view, QQmlEngine* engine)
        : MixerController(view, engine)
    {
        // Publishing the model from the constructor makes the panel's group list bind to it as
        // soon as the product hook returns the controller; the test later compares this property
        // against mixer.get().
        vand::qt::SetViewProperty(view, "mixerModel", QVariant::fromValue<QObject*>(mixer.get()));
    }
    // When a second SongLoaded replaces the controller, the new one publishes its model first and
    // the old one is destroyed afterwards; checking the property first means the old destructor
    // leaves the newer model in place instead of blanking the view.
    ~FixtureMixerController() override
    {
        // The view lets go of the model unless a newer controller's is shown.
        QObject* view = GetQmlObject();
        // Clears the property only while it still points at this controller's model, because that
        // model is freed with this object right after the destructor body runs.
        if (view && view->property("mixerModel").value<QObject*>() == mixer.get())
            vand::qt::SetViewProperty(view, "mixerModel", QVariant::fromValue<QObject*>(nullptr));
    }

    // Each controller owns a separate fixture model, so two successive controllers never share
    // one; the view's property must not outlive it.
    std::unique_ptr<vand::qt::MixerModel> mixer = mixer_test::MakeFixtureMixer();
};

// The product's identity with the mixer switch as given, and a mixer hook
// that records what it is handed.
class MixerFactory : public TestFactory
{
public:
    // Raw pointers captured from one hook call. Settings and player are taken with get() from the
    // shared_ptrs and are not kept alive here, so the test only compares them against the
    // controller's current objects and never dereferences them.
    struct Call
    {
        QObject* item;
        QQmlEngine* engine;
        vand::AppSettings* settings;
        Interface* player;
    };

    // Sets the inherited showMixer switch that the window's showMixer property is expected to
    // mirror after Build.
    explicit MixerFactory(bool on) { showMixer = on; }

    // Records its arguments, then hands ownership of a new FixtureMixerController to the caller
    // through the returned unique_ptr; the factory keeps only a non-owning watch on it.
    std::unique_ptr<QObject> CreateMixerController(QObject* item, QQmlEngine* engine,
                                                   std::shared_ptr<vand::AppSettings> settings,
                                                   std::shared_ptr<Interface> player) override
    {
        calls.push_back({item, engine, settings.get(), player.get()});
        auto made = std::make_unique<FixtureMixerController>(item, engine);
        // The QPointer becomes null once the caller deletes the controller, which is how the test
        // sees that a later song's controller replaced and deleted the earlier one.
        controllers << made.get();
        return made;
    }

    // One entry per hook call, in call order; the test compares the size before and after a song
    // load.
    std::vector<Call> calls;
    QList<QPointer<FixtureMixerController>> controllers;
};

// Raises player events from a thread of its own, as the engine does, and
// waits until they are posted (not applied).
void PublishFromEngineThread(const std::vector<std::tuple<PlayerEvent, int, std::string>>& events)
{
    // Captures events by reference, which stays valid because join is called before the function
    // returns.
    std::thread engine([&] {
        // Publishes in vector order; tests depend on it, for example Key "C" then Key "D" must
        // leave "D" shown.
        for (const auto& [event, value, text] : events)
            notify::PublishPlayerEvent(event, value, text);
    });
    // join waits only for publishing; the controller's handlers run later, when the GUI thread
    // processes posted events in Deliver, as transportEventsDrivePlayControlInOrder checks with a
    // zero count before Deliver.
    engine.join();
}

// findChild searches recursively by objectName and returns null when nothing matches, so callers
// QVERIFY the result.
QObject* Child(QObject* root, const char* name)
{
    return root->findChild<QObject*>(QString::fromLatin1(name));
}

// Returns a placeholder string instead of crashing when no dialog was opened, so a failing
// QCOMPARE prints a readable mismatch.
QString DialogText(MusicalMainController& controller, const char* property)
{
    auto* dialog = controller.GetMessageDialog();
    if (!dialog || !dialog->GetQmlObject())
        return QStringLiteral("<no dialog>");
    return dialog->GetQmlObject()->property(property).toString();
}

} // namespace

// Uses the fixture's factory, folder, window, engine and controller; each slot below runs between
// init and cleanup, and data rows rerun the whole init/test/cleanup cycle.
class TestMainController : public QObject, public app_test::MainWindowFixture<>
{
    Q_OBJECT
private:
    // Drains the script's recorded engine calls. Tests call it once right after Build to throw
    // away the start-up calls, so the next call returns only what the command under test caused.
    QStringList Calls() { return factory->script->Take(); }
    // The product's own engine, for the tests that build on it.
    std::unique_ptr<app_test::ClockFactory> product;

    // Every property the controller sets on the window exists there: a
    // missing one would be reported on the standard error stream.
    void Build(vand::qt::PelorinPlayerFactory* with = nullptr)
    {
        // Both captures must exist before the fixture builds the window: the guard collects QML
        // warnings and StreamCapture takes over std::cerr for this scope.
        vand::test::QmlWarningGuard guard;
        vand::test::StreamCapture errors(std::cerr);
        // The product tests pass their ClockFactory here; every other test passes nothing.
        MainWindowFixture::Build(with);
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
        // A machine without a sound server lists no output device, and says so.
        QString text = QString::fromStdString(errors.text());
        // Only the one expected line is removed, including its newline, for example "No audio
        // output devices found ..." followed by a line break; any other text left on standard
        // error fails the build.
        text.remove(QRegularExpression(QStringLiteral("No audio output devices found[^\n]*\n")));
        QVERIFY2(text.isEmpty(), qPrintable(text));
    }

    // Applies what the engine thread has posted.
    void Deliver() { QCoreApplication::sendPostedEvents(); }

private slots:
    // Runs once before the first test; init and cleanup then run around each test and each data
    // row.
    void initTestCase() { SetUpTestCase(); }

    // A fresh TestFactory per test resets the call script, the created count and the failure list.
    // Removing files that are absent is harmless: QFile::remove just returns false.
    void init()
    {
        factory = std::make_unique<TestFactory>();
        // Deleting the settings file stops volume or device values saved by
        // savedAudioSettingsReachTheEngine from reaching later tests.
        QFile::remove(QString::fromStdString((folder->data / "general_settings.vand").string()));
        QFile::remove(QString::fromStdString((folder->show / "AlbumArtwork.jpg").string()));
        QFile::remove(QString::fromStdString((folder->show / "score.score").string()));
    }

    void cleanup()
    {
        // The controller goes first so that nothing it built from the factories outlives them; the
        // product factory is reset last.
        Destroy();
        factory.reset();
        product.reset();
    }

    void windowShowsTheProductAndTheShow_data()
    {
        QTest::addColumn<bool>("artwork");
        QTest::newRow("with artwork") << true;
        QTest::newRow("without artwork") << false;
    }

    // With the artwork file present, the window must show it and point albumArtImageUrl at its
    // local file URL; without it, the flag is false and the URL is an empty QUrl.
    void windowShowsTheProductAndTheShow()
    {
        QFETCH(bool, artwork);
        const fs::path art = folder->show / "AlbumArtwork.jpg";
        if (artwork)
            vand::demo::WriteAlbumArtwork(art, vand::demo::kDemoShowName);

        Build();
        // Exactly one engine instance is made on a first build;
        // reloadReplacesTheShowAndKeepsOneWiring expects this count to become 2.
        QCOMPARE(factory->created, 1);
        QCOMPARE(window->property("visible").toBool(), true);
        // The title joins the product name, the show name and the company with " - " separators.
        QCOMPARE(window->property("title").toString(), QStringLiteral("Pelorin - Demo Show - Demo Theatre Company"));
        QCOMPARE(window->property("cornerLogoSource").toUrl(), QUrl(QStringLiteral("qrc:/images/pelorin")));
        QCOMPARE(window->property("showFade").toBool(), true);
        QCOMPARE(window->property("showScore").toBool(), true);
        QCOMPARE(window->property("showMixer").toBool(), false);
        QCOMPARE(window->property("oscEnable").toBool(), true);
        QCOMPARE(window->property("showAlbumArtImage").toBool(), artwork);
        const QUrl expectedArt = artwork ? QUrl::fromLocalFile(QString::fromStdString(art.string())) : QUrl();
        QCOMPARE(window->property("albumArtImageUrl").toUrl(), expectedArt);

        QObject* about = window->property("aboutWindow").value<QObject*>();
        QVERIFY(about);
        QCOMPARE(about->property("version").toString(), QStringLiteral(VAND_VERSION));
        QCOMPARE(about->property("logoSource").toString(), QStringLiteral("qrc:/images/pelorin_logo_light_long"));
        QVERIFY(controller->GetMenuController());

        QVERIFY(controller->GetPlayer());
        QVERIFY(controller->GetShowManager());
        QVERIFY(controller->GetEditModel());
        QCOMPARE(controller->GetShowName(), QStringLiteral("Demo Show"));
        QCOMPARE(fs::canonical(controller->GetShowFolder()), fs::canonical(folder->show));
        QVERIFY(!controller->HasUnsavedEdits());
        // HasUnsavedEdits follows the edit model's needsSave flag as it changes, not a value
        // copied at build time.
        controller->GetEditModel()->needsSave = true;
        QVERIFY(controller->HasUnsavedEdits());
    }

    // Each row says whether a settings file exists, which device string it stores, which device
    // and volume calls the engine must receive, and which dialog title must appear (empty means
    // none).
    void savedAudioSettingsReachTheEngine_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("no settings file") << false << QString() << QStringList{} << QString();
        // A device that is not there: the show plays through the default one,
        // the user is told, and the engine keeps the device for when it is back.
        QTest::newRow("saved device not there")
            << true << QStringLiteral("card-2") << QStringList{"SetOutputDeviceUid(card-2)", "SetVolume(0.5,1)"}
            << QStringLiteral("Audio Device Not Available");
        // An empty saved device still produces SetOutputDeviceUid, with an empty argument, which
        // this row names as the system default.
        QTest::newRow("saved empty device: system default")
            << true << QString() << QStringList{"SetOutputDeviceUid()", "SetVolume(0.5,1)"} << QString();
    }

    void savedAudioSettingsReachTheEngine()
    {
        QFETCH(bool, file);
        QFETCH(QString, device);
        QFETCH(QStringList, expected);
        QFETCH(QString, dialog);
        const QString path = QString::fromStdString((folder->data / "general_settings.vand").string());
        if (file) {
            // The QSettings object is scoped so that its destructor writes the values to disk
            // before Build reads the file.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue("defaultVolume", 0.5);
            settings.setValue("defaultOutputDeviceString", device);
        }
        Build();
        QStringList applied;
        // Keeps only device and volume calls, in their recorded order, so other start-up calls
        // neither break nor satisfy the comparison.
        for (const QString& call : Calls()) {
            if (call.startsWith(QLatin1String("SetOutputDeviceUid")) || call.startsWith(QLatin1String("SetVolume")))
                applied << call;
        }
        QCOMPARE(applied, expected);
        QVERIFY(controller->GetAppSettings());
        if (dialog.isEmpty())
            QCOMPARE(controller->GetMessageDialog(), nullptr);
        else
            QCOMPARE(DialogText(*controller, "title"), dialog);
    }

    // Each row publishes one event and gives a map of window property to expected value; the test
    // compares doubles numerically, colours as parsed QColor and everything else as strings.
    void playerEventsDriveTheWindow_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("expected");

        auto row = [](const char* name, PlayerEvent e, int value, const char* text, QVariantMap expected) {
            QTest::newRow(name) << int(e) << value << QString::fromUtf8(text) << expected;
        };
        row("key", PlayerEvent::Key, 0, "Eb major", {{"key", "Eb major"}});
        // Surrounding spaces are trimmed: " 120 " must show as "120".
        row("tempo", PlayerEvent::Tempo, 0, " 120 ", {{"tempo", "120"}});
        row("meter", PlayerEvent::Meter, 0, "6/8", {{"meter", "6/8"}});
        row("transposition -2", PlayerEvent::Transposition, -2, "", {{"transpose", "-2"}});
        row("transposition 0", PlayerEvent::Transposition, 0, "", {{"transpose", "0"}});
        row("tempo scale", PlayerEvent::TempoScale, 0, "90%", {{"tempoScale", "90%"}});
        // The text is trimmed and split at the dot: "  0012.03 " gives measure "0012" and beat
        // "03", with leading zeros kept.
        row("bar and beat", PlayerEvent::BarBeat, 0, "  0012.03 ", {{"measure", "0012"}, {"beat", "03"}});
        row("song title", PlayerEvent::SongTitle, 0, "Overture", {{"songTitle", "Overture"}});
        // The volume value is divided by 1000: 1000 gives 1.0 and 500 gives 0.5.
        row("volume 1000", PlayerEvent::StatusVolume, 1000, "", {{"volumeLevelPercent", 1.0}});
        row("volume 500", PlayerEvent::StatusVolume, 500, "", {{"volumeLevelPercent", 0.5}});
        row("vamp on", PlayerEvent::VampOn, 0, "", {{"highlightContinueButton", true}});
        // A flow-control event sets label, value and background colour together; the value 3 shows
        // as "3".
        row("flow repeat 3", PlayerEvent::StatusFlowControl, 3, "Repeat",
            {{"flowControlLabel", "Repeat"}, {"flowControlValue", "3"}, {"flowControlBackgroundColor", "#DAA520"}});
        // A value of 0 shows as an empty string, not "0".
        row("flow vamp 0", PlayerEvent::StatusFlowControl, 0, "Vamp",
            {{"flowControlLabel", "Vamp"}, {"flowControlValue", ""}, {"flowControlBackgroundColor", "#00BFFF"}});
        row("flow skip before vamp", PlayerEvent::StatusFlowControl, 2, "Skip into Vamp",
            {{"flowControlBackgroundColor", "#6e3493"}});
        row("flow caesura", PlayerEvent::StatusFlowControl, 1, "CAESURA",
            {{"flowControlValue", "1"}, {"flowControlBackgroundColor", "#DC143C"}});
        // ClearPickupBeat empties both label and value and uses the same background as the
        // fallback row below.
        row("flow clear pickup", PlayerEvent::StatusFlowControl, 4, "ClearPickupBeat",
            {{"flowControlLabel", ""}, {"flowControlValue", ""}, {"flowControlBackgroundColor", "#333"}});
        // A label matching none of the rows above falls back to "#333".
        row("flow other", PlayerEvent::StatusFlowControl, 0, "Hold", {{"flowControlBackgroundColor", "#333"}});
    }

    // Runs the event through the real queue: posted from another thread, applied on Deliver, and
    // then read back from the window's properties.
    void playerEventsDriveTheWindow()
    {
        QFETCH(int, event);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(QVariantMap, expected);
        Build();
        // The first Deliver applies whatever Build posted, so those start-up updates cannot
        // overwrite the stale values seeded next.
        Deliver();
        // A value the event must replace.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QByteArray key = it.key().toLatin1();
            const int type = window->property(key).typeId();
            if (type == QMetaType::QString)
                window->setProperty(key, QStringLiteral("stale"));
            else if (type == QMetaType::Bool)
                window->setProperty(key, false);
            else if (type == QMetaType::Double)
                window->setProperty(key, 0.25);
            else if (type == QMetaType::QColor)
                window->setProperty(key, QColor(Qt::green));
        }

        // The event must print nothing to standard error, for example a write to a property the
        // window lacks.
        vand::test::StreamCapture errors(std::cerr);
        PublishFromEngineThread({{PlayerEvent(event), value, text.toStdString()}});
        Deliver();
        QVERIFY2(errors.text().empty(), errors.text().c_str());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QVariant actual = window->property(qPrintable(it.key()));
            // The expected type picks the comparison: doubles numerically, colours by parsing the
            // expected string such as "#333" into a QColor, and all others as text.
            if (it.value().typeId() == QMetaType::Double)
                QCOMPARE(actual.toDouble(), it.value().toDouble());
            else if (actual.typeId() == QMetaType::QColor)
                QCOMPARE(actual.value<QColor>(), QColor(it.value().toString()));
            else
                QCOMPARE(actual.toString(), it.value().toString());
        }
    }

    // Checks that a batch of events is applied in posting order, so only the final event of each
    // batch decides the play control's state.
    void transportEventsDrivePlayControlInOrder()
    {
        Build();
        Deliver();
        QObject* play = Child(window, "playControl");
        QVERIFY(play);
        QSignalSpy started(controller.get(), &MusicalMainController::PlayStarted);

        // Four events in one batch: after delivery PlayStarted fires once, key shows "D", and the
        // pause state set by the last event wins.
        PublishFromEngineThread({{PlayerEvent::PlaybackStarted, 0, ""},
                                 {PlayerEvent::Key, 0, "C"},
                                 {PlayerEvent::Key, 0, "D"},
                                 {PlayerEvent::PlaybackPaused, 0, ""}});
        // Posted, not yet applied: the GUI thread applies them.
        QCOMPARE(started.count(), 0);
        Deliver();
        QCOMPARE(started.count(), 1);
        QCOMPARE(window->property("key").toString(), QStringLiteral("D"));
        QCOMPARE(play->property("stopToggled").toBool(), true);
        QCOMPARE(play->property("pauseEnabled").toBool(), true);
        QCOMPARE(play->property("pauseToggled").toBool(), true);
        // Fade stays disabled while paused.
        QCOMPARE(play->property("fadeEnabled").toBool(), false);

        PublishFromEngineThread({{PlayerEvent::PlaybackFading, 0, ""}});
        Deliver();
        // A fade clears the pause toggle and keeps fade disabled.
        QCOMPARE(play->property("pauseToggled").toBool(), false);
        QCOMPARE(play->property("fadeEnabled").toBool(), false);

        // Stopped then Started leaves the started state: stop toggled and fade enabled.
        PublishFromEngineThread({{PlayerEvent::PlaybackStopped, 0, ""}, {PlayerEvent::PlaybackStarted, 0, ""}});
        Deliver();
        QCOMPARE(play->property("stopToggled").toBool(), true);
        QCOMPARE(play->property("fadeEnabled").toBool(), true);

        // Started then Stopped leaves everything off, so the order within a batch matters and not
        // just which events arrived.
        PublishFromEngineThread({{PlayerEvent::PlaybackStarted, 0, ""}, {PlayerEvent::PlaybackStopped, 0, ""}});
        Deliver();
        QCOMPARE(play->property("stopToggled").toBool(), false);
        QCOMPARE(play->property("pauseEnabled").toBool(), false);
        QCOMPARE(play->property("fadeEnabled").toBool(), false);
    }

    // Traced from the rows: bits 16–23 give the first argument (0x05 → 5, 0x0B → 11); bits 8–15
    // split into the status with its low nibble cleared (0x93 → 0x90) and that low nibble as the
    // channel (3); bits 0–7 give the note (0x3C → 60); bits 24–31 (0x7F) are dropped.
    void midiEventsAreDecoded_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("learned");
        QTest::newRow("05 90 3C") << 0x0005903C << QList<int>{5, 0x90, 0, 60};
        QTest::newRow("05 93 3C") << 0x0005933C << QList<int>{5, 0x90, 3, 60};
        QTest::newRow("high byte ignored") << 0x7F0BB001 << QList<int>{11, 0xB0, 0, 1};
    }

    // LearnedMIDICommand must emit MidiLearned with the four decoded ints, and MIDICommandCanceled
    // must emit MidiUnlearned with its value passed through unchanged.
    void midiEventsAreDecoded()
    {
        QFETCH(int, value);
        QFETCH(QList<int>, learned);
        Build();
        Deliver();
        QSignalSpy learnedSpy(controller.get(), &MusicalMainController::MidiLearned);
        QSignalSpy unlearnedSpy(controller.get(), &MusicalMainController::MidiUnlearned);
        PublishFromEngineThread(
            {{PlayerEvent::LearnedMIDICommand, value, ""}, {PlayerEvent::MIDICommandCanceled, 7, ""}});
        Deliver();
        QCOMPARE(learnedSpy.count(), 1);
        const QList<QVariant> args = learnedSpy.takeFirst();
        QCOMPARE((QList<int>{args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()}), learned);
        QCOMPARE(unlearnedSpy.count(), 1);
        QCOMPARE(unlearnedSpy.takeFirst().at(0).toInt(), 7);
    }

    void eventsQueuedForADestroyedControllerAreDropped()
    {
        Build();
        Deliver();
        // Both events are still queued when the controller is reset, so delivery happens after the
        // object they were posted for is gone.
        PublishFromEngineThread({{PlayerEvent::PlaybackStarted, 0, ""}, {PlayerEvent::MIDICommandCanceled, 4, ""}});
        // Destroyed with the events still queued. A successor (often at the
        // same address) must not receive them when they are delivered.
        controller.reset();
        // Because a successor may be built at the same address, the test requires that neither
        // queued event reaches it.
        Build();
        QSignalSpy started(controller.get(), &MusicalMainController::PlayStarted);
        QSignalSpy unlearned(controller.get(), &MusicalMainController::MidiUnlearned);
        Deliver();
        QCOMPARE(started.count(), 0);
        QCOMPARE(unlearned.count(), 0);
        // Its own events still arrive.
        PublishFromEngineThread({{PlayerEvent::MIDICommandCanceled, 5, ""}});
        Deliver();
        QCOMPARE(unlearned.count(), 1);
    }

    // playing and paused set the script's reported state before the command runs; expected lists
    // the engine calls the command must make, and nothing else.
    void windowCommandsCallTheEngine_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QStringList>("expected");
        using V = QStringList;
        QTest::newRow("play") << "play" << QVariant() << false << false << V{"Play"};
        QTest::newRow("stop") << "stop" << QVariant() << true << false << V{"Stop"};
        QTest::newRow("pause while playing") << "pause" << QVariant() << true << false << V{"Pause(false)"};
        // Pause while already paused resumes with Play instead of calling Pause again; pause while
        // stopped also starts playback.
        QTest::newRow("pause while paused resumes") << "pause" << QVariant() << true << true << V{"Play"};
        QTest::newRow("pause while stopped plays") << "pause" << QVariant() << false << false << V{"Play"};
        // Milliseconds become seconds: 3000 gives Fade(3) and 1500 gives Fade(1.5).
        QTest::newRow("fade 3000") << "fade" << QVariant(3000) << true << false << V{"Fade(3)"};
        QTest::newRow("fade 1500") << "fade" << QVariant(1500) << true << false << V{"Fade(1.5)"};
        // A fade while stopped makes no engine call at all.
        QTest::newRow("fade while stopped ignored") << "fade" << QVariant(3000) << false << false << V{};
        QTest::newRow("continue") << "continueFlow" << QVariant() << true << false << V{"FlowControlExit"};
        QTest::newRow("next song") << "nextSong" << QVariant() << false << false << V{"NextSong"};
        QTest::newRow("previous song") << "prevSong" << QVariant() << false << false << V{"PrevSong"};
        QTest::newRow("jump to bar") << "jumpToBar" << QVariant(QStringLiteral("12")) << false << false
                                     << V{"SeekToBar(12)"};
        // The bar text is passed on unchanged, so an empty string gives SeekToBar().
        QTest::newRow("jump to empty bar") << "jumpToBar" << QVariant(QString()) << false << false << V{"SeekToBar()"};
    }

    void windowCommandsCallTheEngine()
    {
        QFETCH(QString, signal);
        QFETCH(QVariant, argument);
        QFETCH(bool, playing);
        QFETCH(bool, paused);
        QFETCH(QStringList, expected);
        Build();
        // Throws away the calls made during start-up.
        Calls();
        factory->script->playing = playing;
        factory->script->paused = paused;
        // stopped is the inverse of playing, so a paused show counts as not stopped.
        factory->script->stopped = !playing;
        QSignalSpy jump(controller.get(), &MusicalMainController::JumpToBarResult);

        const QByteArray name = signal.toLatin1();
        // The argument's stored type picks the Q_ARG type; rows without an argument invoke the
        // method with none.
        if (argument.isValid()) {
            if (argument.typeId() == QMetaType::Int)
                QVERIFY(QMetaObject::invokeMethod(window, name.constData(), Q_ARG(int, argument.toInt())));
            else
                QVERIFY(QMetaObject::invokeMethod(window, name.constData(), Q_ARG(QString, argument.toString())));
        } else {
            QVERIFY(QMetaObject::invokeMethod(window, name.constData()));
        }
        QCOMPARE(Calls(), expected);
        // JumpToBarResult must fire exactly once for jumpToBar and never for the other commands.
        QCOMPARE(jump.count(), signal == QLatin1String("jumpToBar") ? 1 : 0);
        // A command the engine accepts opens no dialog.
        QCOMPARE(controller->GetMessageDialog(), nullptr);
    }

    void menuCommandsCallTheEngine_data()
    {
        QTest::addColumn<QString>("menuSignal");
        QTest::addColumn<QStringList>("expected");
        using V = QStringList;
        QTest::newRow("stop") << "stop" << V{"Stop"};
        QTest::newRow("play/pause") << "playPause" << V{"Play"};
        QTest::newRow("continue") << "continuePlay" << V{"Continue"};
        QTest::newRow("next marker") << "nextMarker" << V{"SeekRight"};
        QTest::newRow("previous marker") << "previousMarker" << V{"SeekLeft"};
        QTest::newRow("next bar") << "nextBar" << V{"SeekToNextMeasure"};
        QTest::newRow("previous bar") << "previousBar" << V{"SeekToPreviousMeasure"};
    }

    // Each menu method is invoked by name on the menu object that the window exposes, and must
    // produce exactly the listed engine call.
    void menuCommandsCallTheEngine()
    {
        QFETCH(QString, menuSignal);
        QFETCH(QStringList, expected);
        Build();
        Calls();
        QObject* menu = window->property("menu").value<QObject*>();
        QVERIFY(menu);
        QVERIFY(QMetaObject::invokeMethod(menu, menuSignal.toLatin1().constData()));
        QCOMPARE(Calls(), expected);
    }

    void jumpResultReachesThePopup_data()
    {
        QTest::addColumn<bool>("found");
        QTest::newRow("bar exists") << true;
        QTest::newRow("no such bar") << false;
    }

    // seekResult sets what the script's seek returns; that boolean must reach both the
    // controller's JumpToBarResult and the window's own jumpToBarResult signal.
    void jumpResultReachesThePopup()
    {
        QFETCH(bool, found);
        Build();
        factory->script->seekResult = found;
        QSignalSpy result(controller.get(), &MusicalMainController::JumpToBarResult);
        // The window's signal is declared in QML, so the spy connects by its signature string
        // instead of a member-function pointer.
        QSignalSpy windowResult(window, SIGNAL(jumpToBarResult(bool)));
        QVERIFY(QMetaObject::invokeMethod(window, "jumpToBar", Q_ARG(QString, QStringLiteral("7"))));
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).toBool(), found);
        QCOMPARE(windowResult.count(), 1);
        QCOMPARE(windowResult.at(0).at(0).toBool(), found);
    }

    void engineFailuresBecomeDialogs_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("command");
        QTest::newRow("play") << "Play"
                              << "play";
        QTest::newRow("stop") << "Stop"
                              << "stop";
        QTest::newRow("next song") << "NextSong"
                                   << "nextSong";
        QTest::newRow("continue") << "FlowControlExit"
                                  << "continueFlow";
        QTest::newRow("jump") << "SeekToBar"
                              << "jumpToBar";
    }

    // failing names the engine method the script makes fail. invokeMethod returning true shows the
    // failure stayed inside the controller, and the dialog text is "engine refused " plus that
    // name, for example "engine refused Play".
    void engineFailuresBecomeDialogs()
    {
        QFETCH(QString, failing);
        QFETCH(QString, command);
        Build();
        factory->script->failing = {failing.toStdString()};
        const QByteArray name = command.toLatin1();
        // The exception must not leave the slot: the signal emission returns.
        if (command == QLatin1String("jumpToBar"))
            QVERIFY(QMetaObject::invokeMethod(window, name.constData(), Q_ARG(QString, QStringLiteral("3"))));
        else
            QVERIFY(QMetaObject::invokeMethod(window, name.constData()));
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Playback Error"));
        QCOMPARE(DialogText(*controller, "text"), QStringLiteral("engine refused ") + failing);
        QCOMPARE(DialogText(*controller, "type"), QStringLiteral("error"));
    }

    // The second argument becomes the title, so the dialog shows "Two" with type "info" once
    // onInformation replaces the error.
    void secondReportReplacesTheFirst()
    {
        Build();
        controller->onError("first", "One");
        QPointer<QObject> first = controller->GetMessageDialog()->GetQmlObject();
        controller->onInformation("second", "Two");
        // The old dialog object is removed through deferred deletion; passing
        // QEvent::DeferredDelete makes that pending deletion run now so the QPointer can be
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Two"));
        QCOMPARE(DialogText(*controller, "type"), QStringLiteral("info"));
    }

    // The rows differ in how the fade is started, in what the engine reports when the completion
    // runs, and in the thread the completion runs on; expected is the full call list after the
    // start call.
    void fadeCompletionFromTheEngineThread_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("faded");
        QTest::addColumn<bool>("guiThread");
        QTest::addColumn<QStringList>("expected");
        using V = QStringList;
        QTest::newRow("full fade moves on") << "fade" << true << false << V{"NextSong", "CancelFade"};
        // When the engine reports that the fade did not finish, the show does not move on: only
        // CancelFade follows.
        QTest::newRow("full fade, stopped meanwhile") << "fade" << false << false << V{"CancelFade"};
        // A fade to a level never moves to the next song, even when it reports faded.
        QTest::newRow("fade to a level") << "fadeTo" << true << false << V{"CancelFade"};
        // Fade-to-stop calls Stop first and then moves on like a full fade.
        QTest::newRow("fade to stop") << "fadeToStop" << true << false << V{"Stop", "NextSong", "CancelFade"};
        // An engine may call the completion on the calling thread; the
        // controller still answers from its queue, behind earlier events.
        QTest::newRow("full fade, on the GUI thread") << "fade" << true << true << V{"NextSong", "CancelFade"};
        QTest::newRow("fade to stop, on the GUI thread")
            << "fadeToStop" << true << true << V{"Stop", "NextSong", "CancelFade"};
    }

    void fadeCompletionFromTheEngineThread()
    {
        QFETCH(QString, how);
        QFETCH(bool, faded);
        QFETCH(bool, guiThread);
        QFETCH(QStringList, expected);
        Build();
        Calls();
        factory->script->playing = true;
        // Each slot takes milliseconds: FadeTo_(2500, 0.25) must reach the engine as
        // FadeTo(2.5,0.25).
        if (how == QLatin1String("fade"))
            controller->Fade_(2000);
        else if (how == QLatin1String("fadeTo"))
            controller->FadeTo_(2500, 0.25);
        else
            controller->FadeToStop_(500);
        const QStringList started = Calls();
        // Starting the fade must make exactly one engine call, and the script must hold exactly
        // one completion callback to run by hand.
        QCOMPARE(started.size(), 1);
        if (how == QLatin1String("fadeTo"))
            QCOMPARE(started.front(), QStringLiteral("FadeTo(2.5,0.25)"));
        QCOMPARE(factory->script->fadeCompletions.size(), std::size_t(1));

        // Sets what the engine reports to the completion when it asks whether the fade finished.
        factory->script->faded = faded;
        // An event posted before the completion is handled before it.
        QStringList order;
        connect(controller.get(), &MusicalMainController::Stopped, this, [&] { order << "Stopped"; });
        connect(controller.get(), &MusicalMainController::FadeComplete, this, [&] { order << "FadeComplete"; });
        // Queued before the completion runs, so the ordering check below can prove the
        // completion's work waits behind it.
        PublishFromEngineThread({{PlayerEvent::PlaybackStopped, 0, ""}});
        if (guiThread) {
            factory->script->fadeCompletions.front()();
        } else {
            std::thread engineThread(factory->script->fadeCompletions.front());
            engineThread.join();
        }
        // The stop runs where the completion ran, the rest later on the GUI
        // thread, after the event posted before the completion.
        const QStringList onEngineThread = Calls();
        QCOMPARE(onEngineThread.size(), how == QLatin1String("fadeToStop") ? 1 : 0);
        Deliver();
        QCOMPARE(onEngineThread + Calls(), expected);
        // Stopped before FadeComplete shows the completion was queued behind the earlier
        // PlaybackStopped event instead of being handled at once.
        QCOMPARE(order, (QStringList{"Stopped", "FadeComplete"}));
    }

    void fadeCompletionAfterDestructionIsDropped()
    {
        Build();
        factory->script->playing = true;
        controller->Fade_(1000);
        // The callback is copied out before Destroy, so it can still be run after the controller
        // is gone.
        auto completion = factory->script->fadeCompletions.front();
        Destroy();
        // Calls() still works after Destroy because the factory lives until cleanup; this drains
        // the calls made during destruction.
        Calls();
        std::thread engineThread(completion);
        engineThread.join();
        QCoreApplication::sendPostedEvents();
        // A completion that runs after destruction must make no engine call, either on its own
        // thread or on delivery.
        QCOMPARE(Calls(), QStringList());
    }

    // msBeforeEnd is where playback starts relative to the song's end: with 7000 and a 5000 fade
    // the fade finishes inside the song, while with 3000 the song ends 2 seconds into the fade.
    void fadeOutLeavesTheNextSongAtItsStart_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("song");
        QTest::addColumn<int>("msBeforeEnd");
        QTest::addColumn<QString>("next");
        // Five-second fades; March runs on by attacca into Finale, the last song.
        QTest::newRow("fade over inside March") << "Fade_"
                                                << "4" << 7000 << "5";
        QTest::newRow("March ends during the fade") << "Fade_"
                                                    << "4" << 3000 << "5";
        QTest::newRow("Barcarolle ends during the fade") << "Fade_"
                                                         << "3" << 3000 << "4";
        QTest::newRow("fade to stop, March ends during the fade") << "FadeToStop_"
                                                                  << "4" << 3000 << "5";
    }

    // The product's engine, stepped in blocks with the window answering
    // between them. Guards against a fade that outlasted an attacca song
    // leaving the song run on into paused part-way, Pause lit.
    void fadeOutLeavesTheNextSongAtItsStart()
    {
        QFETCH(QString, slot);
        QFETCH(QString, song);
        QFETCH(int, msBeforeEnd);
        QFETCH(QString, next);
        // The product's own engine is driven by a hand-stepped clock, so fade and song timing
        // follow the step calls and not wall time.
        product = std::make_unique<app_test::ClockFactory>();
        Build(product.get());
        const auto player = controller->GetPlayer();
        // Moves the clock 10 at a time and delivers posted events after each step, so the window
        // answers between engine blocks; step(7000) runs 700 iterations.
        auto step = [&](int ms) {
            for (int at = 0; at < ms; at += 10) {
                product->clock->Advance(10);
                Deliver();
            }
        };
        const std::string number = song.toStdString();
        player->LoadSong(number);
        const UInt32 length = player->GetSongLength(number);
        // For a song whose attacca value is 1, the end is its length; otherwise it is the later of
        // its length and its audio end tick.
        const UInt32 end =
            player->GetAttacca(number) == 1 ? length : std::max(length, player->GetSongAudioEndTick(number));
        // msBeforeEnd is subtracted directly from the end tick: 3000 seeks to end − 3000.
        player->Seek(end - static_cast<UInt32>(msBeforeEnd));
        controller->Play_();
        // The comma expression steps the clock by 10 on every retry until the player reports
        // playing.
        QTRY_VERIFY((step(10), player->GetIsPlaying()));
        step(100);
        // The slot is chosen by name from the row and given a 5000 fade.
        QVERIFY(QMetaObject::invokeMethod(controller.get(), slot.toLatin1().constData(), Q_ARG(int, 5000)));
        // 7000 covers the 5000 fade plus margin for the song change and the events that follow it.
        step(7000);

        QCOMPARE(QString::fromStdString(player->GetCurrentSongNumber()), next);
        // The new song must be parked at its start tick, stopped and not paused.
        QCOMPARE(player->GetTickIndex(), player->GetSongStartTickIndex(next.toStdString()));
        QVERIFY(player->IsStopped());
        QVERIFY(!player->GetIsPaused());
        QVERIFY(!player->GetIsFaded());
        // The output gain must be back at 1.0, so the faded level does not carry over into the
        // next song.
        QCOMPARE(static_cast<vand::Pelorin2AudioInterface&>(*player).GetOutputGain(), 1.0);
        QCOMPARE(window->property("transportState").toString(), QStringLiteral("stopped"));
    }

    // Each row sets whether the engine reports stopped and whether Stop fails.
    void destructorStopsAndSurvivesAFailingEngine_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("expected");
        using V = QStringList;
        QTest::newRow("playing") << false << false << V{"IsStopped", "Stop"};
        QTest::newRow("stopped") << true << false << V{"IsStopped"};
        QTest::newRow("stop throws") << false << true << V{"IsStopped", "Stop"};
    }

    // Destruction asks IsStopped and calls Stop only when the engine is not stopped; a failing
    // Stop must not escape the reset.
    void destructorStopsAndSurvivesAFailingEngine()
    {
        QFETCH(bool, stopped);
        QFETCH(bool, fails);
        QFETCH(QStringList, expected);
        Build();
        Calls();
        factory->script->stopped = stopped;
        if (fails)
            factory->script->failing = {"Stop"};
        controller.reset();
        QStringList calls;
        // Filters out any other calls destruction makes, keeping the order of the two that matter.
        for (const QString& call : Calls()) {
            if (call == QLatin1String("IsStopped") || call == QLatin1String("Stop"))
                calls << call;
        }
        QCOMPARE(calls, expected);
    }

    // With no log files the save writes version 1.1. With "2.3" and "2.10" the minors are compared
    // as numbers, so 10 is highest and 11 is next; a text comparison would have picked 3 and
    // written 2.4. Names that do not parse, such as "nodash" and "Demo.Show-7-x", are skipped,
    // leaving 1.5 and giving 1.6.
    void saveWritesTheNextLocalVersion_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("demo 1.0") << QStringList() << "SaveChangelog(1,1)";
        QTest::newRow("2.3 and 2.10") << QStringList{"Demo Show-2.3.logdata", "Demo Show-2.10.logdata"}
                                      << "SaveChangelog(2,11)";
        QTest::newRow("odd names ignored")
            << QStringList{"nodash.logdata", "Demo.Show-7-x.logdata", "Demo Show-1.5.logdata"} << "SaveChangelog(1,6)";
    }

    // Files are created after Build, so only the scan done at save time sees them.
    void saveWritesTheNextLocalVersion()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        Build();
        Calls();
        // Written after the engine has read its change log.
        const QDir show(QString::fromStdString(folder->show.string()));
        for (const QString& name : files) {
            QFile file(show.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QSignalSpy saved(controller.get(), &MusicalMainController::SaveCompleted);
        controller->onSaveButton();
        // The logdata files are removed before the assertions, because init does not clear them
        // and later tests would otherwise see them.
        for (const QString& name : files)
            QFile::remove(show.filePath(name));
        // A successful save writes the change log and then asks the engine to reload it.
        QCOMPARE(Calls(), (QStringList{expected, "LoadNewChangeLog"}));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Save Complete"));
    }

    // One row makes the engine's save fail; the other leaves a 3.255 log file whose next minor
    // would wrap, as the row name says.
    void saveFailuresAreReported_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("failing");
        QTest::newRow("engine fails") << QString() << "SaveChangelog";
        QTest::newRow("minor 255 would wrap") << "Demo Show-3.255.logdata" << QString();
    }

    void saveFailuresAreReported()
    {
        QFETCH(QString, file);
        QFETCH(QString, failing);
        Build();
        Calls();
        const QDir show(QString::fromStdString(folder->show.string()));
        if (!file.isEmpty()) {
            QFile f(show.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (!failing.isEmpty())
            factory->script->failing = {failing.toStdString()};
        QSignalSpy saved(controller.get(), &MusicalMainController::SaveCompleted);
        controller->onSaveButton();
        if (!file.isEmpty())
            QFile::remove(show.filePath(file));
        // Either failure must end with no SaveCompleted signal, a "Save Failed" dialog and no
        // reload of the change log.
        QCOMPARE(saved.count(), 0);
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("Save Failed"));
        QVERIFY(!Calls().contains(QStringLiteral("LoadNewChangeLog")));
    }

    // The score view gets the show's pages at start and again at each show
    // load, and the engine's page events turn it.
    void scoreViewFollowsPageEventsAcrossShowLoads()
    {
        // Writes a score package for the demo show so the score view has pages to load.
        vand::demo::WriteScorePackage(folder->show / "score.score", vand::demo::DemoShowDefinition());
        Build();
        QObject* score = window->property("scoreControl").value<QObject*>();
        QVERIFY(score);
        // Read on a worker: the pages arrive through the event loop.
        QTRY_COMPARE(score->property("imageListModel").toStringList().size(), 9);
        const QStringList first = score->property("imageListModel").toStringList();
        PublishFromEngineThread({{PlayerEvent::PageNum, 3, ""}});
        Deliver();
        // Page events count from 1 and the view index from 0: page 3 gives index 2.
        QCOMPARE(score->property("currentIndex").toInt(), 2);

        controller->LoadShow_();
        QCOMPARE(controller->GetMessageDialog(), nullptr);
        QTRY_COMPARE(score->property("imageListModel").toStringList().size(), 9);
        const QStringList second = score->property("imageListModel").toStringList();
        // A reload must replace the page list with a different one, not keep the list from the
        // first load.
        QVERIFY(second != first);
        PublishFromEngineThread({{PlayerEvent::PageNum, 5, ""}});
        Deliver();
        // Page 5 gives index 4, showing the page events were connected again to the reloaded show.
        QCOMPARE(score->property("currentIndex").toInt(), 4);
    }

    void reloadReplacesTheShowAndKeepsOneWiring()
    {
        Build();
        // A weak_ptr does not keep the first player alive, so expired() proves nothing else still
        // holds it after the reload.
        std::weak_ptr<Interface> firstPlayer = controller->GetPlayer();
        auto firstManager = controller->GetShowManager();
        Calls();
        controller->LoadShow_();
        QCOMPARE(controller->GetMessageDialog(), nullptr);
        // The reload builds a second engine instance and a new show manager; the old manager has
        // released its player.
        QCOMPARE(factory->created, 2);
        QVERIFY(controller->GetShowManager() != firstManager);
        QVERIFY(!firstManager->GetPlayer());
        QVERIFY(firstPlayer.expired());
        QCOMPARE(window->property("title").toString(), QStringLiteral("Pelorin - Demo Show - Demo Theatre Company"));
        // Throws away the reload's own calls.
        Calls();
        // Every window and menu command still reaches the engine once.
        QVERIFY(QMetaObject::invokeMethod(window, "play"));
        QVERIFY(QMetaObject::invokeMethod(window->property("menu").value<QObject*>(), "nextBar"));
        QObject* editBar = Child(window, "editBar");
        QVERIFY(editBar);
        QVERIFY(QMetaObject::invokeMethod(editBar, "saveButton"));
        // Each command appears exactly once, so the reload did not leave a second connection from
        // the first show making duplicate calls.
        QCOMPARE(Calls(), (QStringList{"Play", "SeekToNextMeasure", "SaveChangelog(1,1)", "LoadNewChangeLog"}));
    }

    // The song-loaded event rebuilds the timeline at zoom 1, the playhead
    // event moves its playhead; both reach the view through the queue.
    void songLoadedAndPlayheadReachTheTimeline()
    {
        Build();
        Deliver();
        auto* timeline = window->property("timelineControl").value<QQuickItem*>();
        QVERIFY(timeline);
        QVERIFY(controller->GetTimelineController());
        // Zoom is set away from 1 so that the reset by SongLoaded can be observed.
        timeline->setProperty("viewScale", 2.5);
        // SongLoaded carries the song number as its text; the playhead value 5008 must place the
        // playhead at basePos 200 at zoom 1.
        PublishFromEngineThread({{PlayerEvent::SongLoaded, 0, "1"}, {PlayerEvent::Playhead, 5008, ""}});
        Deliver();
        QCOMPARE(timeline->property("viewScale").toDouble(), 1.0);
        QCOMPARE(timeline->property("playheadItem").value<QObject*>()->property("basePos").toInt(), 200);
        // The views of the earlier build are hidden and deleted later.
        const auto labels = [timeline](const char* lane) {
            QStringList out;
            for (QQuickItem* item : timeline->property(lane).value<QQuickItem*>()->childItems()) {
                // Only visible items are counted, because the views from the earlier build are
                // hidden but not yet deleted.
                if (item->isVisible())
                    out << item->property("labelText").toString();
            }
            // Sorted so that the comparison does not depend on the order in which the items were
            // created.
            out.sort();
            return out;
        };
        QCOMPARE(labels("markersBar"), (QStringList{" Intro", " Letter A", " Letter B"}));
        QCOMPARE(labels("tempoMarkersBar"), (QStringList{"", " 120.00", " 96.00"})); // "": the tempo scaling
    }

    // With the mixer switched on, each loaded song asks the product's hook
    // for a mixer controller over the window's mixer view, which replaces
    // (and so deletes) the one before; with it off the hook is never asked.
    void mixerHookRunsPerSongWhenSwitchedOn_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("mixer on") << true;
        QTest::newRow("mixer off, as in this product") << false;
    }
    // Tracks each hook call and each controller it returns while songs load, with the mixer
    // switched on or off.
    void mixerHookRunsPerSongWhenSwitchedOn()
    {
        QFETCH(bool, on);
        auto* mixerFactory = new MixerFactory(on);
        // The factory owner takes the raw pointer; mixerFactory stays valid for inspection until
        // cleanup resets the factory.
        factory.reset(mixerFactory);
        Build();
        Deliver();
        QCOMPARE(window->property("showMixer").toBool(), on);
        auto* view = window->property("mixerControl").value<QObject*>();
        QVERIFY(view);
        // A mixer switched off is never shown, so its panel is never built.
        QObject* groups = view->findChild<QObject*>(QStringLiteral("groupsRepeater"));
        // The groups repeater exists only when the mixer is switched on.
        QCOMPARE(groups != nullptr, on);
        // Counts the hook calls made during Build, so only those caused by the song loads below
        // are compared.
        const size_t before = mixerFactory->calls.size();

        vand::test::QmlWarningGuard guard;
        PublishFromEngineThread({{PlayerEvent::SongLoaded, 0, "1"}});
        Deliver();
        if (!on) {
            // With the mixer off, a song load calls no hook, builds no panel and produces no QML
            // warning.
            QCOMPARE(mixerFactory->calls.size(), before);
            QVERIFY(!view->findChild<QObject*>(QStringLiteral("groupsRepeater")));
            QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
            return;
        }
        QCOMPARE(mixerFactory->calls.size(), before + 1);
        const MixerFactory::Call& call = mixerFactory->calls.back();
        QCOMPARE(call.item, view);
        // The hook must receive the window's own mixer view, the fixture's engine, and the
        // controller's current settings and player.
        QCOMPARE(call.engine, static_cast<QQmlEngine*>(&engine));
        QCOMPARE(call.settings, controller->GetAppSettings().get());
        QCOMPARE(call.player, controller->GetPlayer().get());
        QPointer<FixtureMixerController> first = mixerFactory->controllers.back();
        QVERIFY(first);
        QCOMPARE(first->GetQmlObject(), view);
        QCOMPARE(view->property("mixerModel").value<QObject*>(), first->mixer.get());
        // The fixture model has two groups, which the repeater shows once the model is published.
        QCOMPARE(groups->property("count").toInt(), 2);

        PublishFromEngineThread({{PlayerEvent::SongLoaded, 0, "2"}});
        Deliver();
        QCOMPARE(mixerFactory->calls.size(), before + 2);
        // Loading the second song replaces the controller, which deletes the first.
        QVERIFY(first.isNull());
        QPointer<FixtureMixerController> second = mixerFactory->controllers.back();
        QVERIFY(second);
        QCOMPARE(view->property("mixerModel").value<QObject*>(), second->mixer.get());
        // The count is still 2 after the swap, so the destructor of the first controller did not
        // clear the second's model.
        QCOMPARE(groups->property("count").toInt(), 2);
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));

        // The controller wraps the view; it goes with the main controller and
        // the view stays until the window goes.
        Destroy();
        // The mixer controller is deleted along with the main controller.
        QVERIFY(second.isNull());
    }

    // The menu opens the MIDI manager on the settings as the file holds them
    // at that moment; each opening replaces the window before.
    void midiManagerOpensFromTheMenu()
    {
        // Removes MIDI settings left by other tests, so the manager opens on the source chosen in
        // the settings file.
        fs::remove(folder->data / "pelorin2" / "midi.json");
        auto midi = std::make_shared<app_test::FakeMidi>();
        midi->sources = {{"Keyboard", "20:0"}, {"Pads", "24:0"}};
        factory->script->midi = midi;
        Build();
        QObject* menu = window->property("menu").value<QObject*>();
        QVERIFY(menu);
        // No manager exists until the menu opens it.
        QCOMPARE(controller->GetMidiManager(), nullptr);
        QVERIFY(QMetaObject::invokeMethod(menu, "midiCommandsClicked"));
        QVERIFY(controller->GetMidiManager());
        QPointer<QObject> first = controller->GetMidiManager()->GetQmlObject();
        QVERIFY(first);
        QCOMPARE(first->property("visible").toBool(), true);
        QCOMPARE(first->property("transientParent").value<QObject*>(), window);
        // Opens on the first source.
        QCOMPARE(first->property("sourceIndex").toInt(), 0);

        // Another program chooses the second input in the file.
        {
            // The settings file is overwritten in INI form to select "Pads"; the scope closes the
            // file before the menu reopens the manager.
            QFile file(controller->GetSettingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\ncurrentMidiSourceName=Pads\n");
        }
        Calls();
        QVERIFY(QMetaObject::invokeMethod(menu, "midiCommandsClicked"));
        // The earlier manager window is removed through deferred deletion, which this call runs
        // now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QObject* second = controller->GetMidiManager()->GetQmlObject();
        // "Pads" is second in the source list, so the new manager opens at index 1 and tells the
        // engine SetMidiSource(1).
        QCOMPARE(second->property("sourceIndex").toInt(), 1);
        QCOMPARE(second->property("sourceStatus").toBool(), true);
        QCOMPARE(Calls(), QStringList{"SetMidiSource(1)"});
        QCOMPARE(controller->GetMessageDialog(), nullptr);
    }

    void midiEventsReachTheOpenManager()
    {
        fs::remove(folder->data / "pelorin2" / "midi.json");
        Build();
        Deliver();
        controller->ShowMidiManager_();
        auto* manager = controller->GetMidiManager();
        QVERIFY(manager);
        // Takes the rows at index 0 and 2, which the test uses as play and stop.
        QObject* play = manager->GetRows().at(0)->GetQmlObject();
        QObject* stop = manager->GetRows().at(2)->GetQmlObject();
        QVERIFY(QMetaObject::invokeMethod(play, "learnClicked"));
        QCOMPARE(play->property("learningCommand").toBool(), true);

        // Play learned as note 64 on channel 16, from the engine's thread.
        PublishFromEngineThread({{PlayerEvent::LearnedMIDICommand, (0 << 16) | (0x9F << 8) | 64, ""}});
        QCOMPARE(play->property("learningCommand").toBool(), true); // posted, not applied yet
        Deliver();
        QCOMPARE(play->property("learningCommand").toBool(), false);
        QCOMPARE(play->property("learnedCommand").toBool(), true);
        QCOMPARE(play->property("midiStatusIndex").toInt(), 0); // note on
        QCOMPARE(play->property("channelIndex").toInt(), 15);
        QCOMPARE(play->property("midiNoteIndex").toInt(), 64);

        QVERIFY(QMetaObject::invokeMethod(stop, "learnClicked"));
        // The cancel value 2 matches the stop row's index; that row leaves learning and stays
        // enabled without a learned command.
        PublishFromEngineThread({{PlayerEvent::MIDICommandCanceled, 2, ""}});
        Deliver();
        QCOMPARE(stop->property("learningCommand").toBool(), false);
        QCOMPARE(stop->property("enabledCommand").toBool(), true);
        QCOMPARE(stop->property("learnedCommand").toBool(), false);
    }

    // When the engine fails while the manager opens, no manager is kept and an error dialog names
    // the failing method.
    void midiManagerFailureIsReported()
    {
        auto midi = std::make_shared<app_test::FakeMidi>();
        midi->sources = {{"Keyboard", "20:0"}};
        factory->script->midi = midi;
        Build();
        factory->script->failing = {"SetMidiSource"};
        controller->ShowMidiManager_();
        QCOMPARE(controller->GetMidiManager(), nullptr);
        QCOMPARE(DialogText(*controller, "title"), QStringLiteral("MIDI Manager Error"));
        QCOMPARE(DialogText(*controller, "text"), QStringLiteral("engine refused SetMidiSource"));
    }
};

// QTEST_MAIN supplies main and the application object; the moc include is needed because the class
// declares Q_OBJECT in this source file.
QTEST_MAIN(TestMainController)
#include "tst_maincontroller.moc"
