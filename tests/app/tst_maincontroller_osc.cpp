// The main controller's show control: the OSC server it starts (commands
// over UDP reach the engine, the lamp follows), the OSC commands it holds
// while the player is not playing, and the OSC manager's new settings.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "../showcontrol/OscReceiver.h"
#include "../showcontrol/UdpPorts.h"
#include "AppFixture.h"
#include "MainWindowFixture.h"
#include "QmlWarningGuard.h"
#include "StreamCapture.h"
#include "app/MusicalMainController.h"
#include "app/ResponsiveMenuController.h"
#include "cmn/ShowIdentity.h"
#include "engine/SongGrid.h"
#include "model/EditModel.h"
#include "notify/EventObserver.h"
#include "showcontrol/OscManagerController.h"
#include "showcontrol/OscMessage.h"
#include "showcontrol/OscServer.h"
#include "showcontrol/OscSettings.h"
#include "showcontrol/VandPlayerOscCallback.h"
#include "ui/DialogController.h"

using app_test::TestFactory;
using notify::PlayerEvent;
using vand::osc::OscSettings;

using vand::test::OscReceiver;

namespace {

constexpr int kWaitMs = 10000;

using Held = std::list<std::pair<std::string, std::string>>;

CL::Osc Cue(const std::string& id, const std::string& message)
{
    return CL::Osc(0, id, CL::OscProperties(message, "NETWORK0"));
}

// The product's engine on a manual clock, really playing, its timeline OSC
// handed to the main controller's sender; the show's NETWORK0 leads to a port
// of the test's choice.
class CueEngine : public vand::Pelorin2AudioInterface
{
public:
    CueEngine(const std::string& show, const std::string& data, std::shared_ptr<vand::PlayerOscCallback> osc,
              vand::player::EngineOptions options, quint16 port)
        : Pelorin2AudioInterface(show, data, std::move(osc), std::move(options))
        , destination_("NETWORK0", "Desk", "127.0.0.1", port, 0)
    {
    }
    const CL::NetworkPath& GetNetwork(const std::string& id) const override
    {
        return id == destination_.NetworkId() ? destination_ : Pelorin2AudioInterface::GetNetwork(id);
    }

private:
    CL::NetworkPath destination_;
};

class CueFactory : public vand::qt::PelorinPlayerFactory
{
public:
    explicit CueFactory(quint16 destination)
        : destination_(destination)
    {
    }

    std::unique_ptr<AudioInterface> CreateAudioInterface(const QString& showFolder,
                                                         std::shared_ptr<vand::PlayerOscCallback> osc) override
    {
        clock = std::make_shared<vand::player::ManualClock>();
        vand::player::EngineOptions options;
        options.clock = clock;
        auto engine = std::make_unique<CueEngine>(showFolder.toStdString(), DataFolderPath().toStdString(),
                                                  std::move(osc), options, destination_);
        engine->ThrowIfThreadExceptions();
        return engine;
    }

    std::shared_ptr<vand::player::ManualClock> clock;

private:
    quint16 destination_;
};

} // namespace

class TestMainControllerOsc : public QObject, public app_test::MainWindowFixture<>
{
    Q_OBJECT
private:
    std::unique_ptr<CueFactory> cueFactory; // reset after the controller it made (cleanup)
    QUdpSocket desk;

    QString SettingsPath() const { return QString::fromStdString((folder->data / "osc_settings.vand").string()); }
    QStringList Calls() { return factory->script->Take(); }
    // Waits until the engine has been called as expected (the calls are
    // taken as they come).
    bool CallsBecome(const QStringList& expected)
    {
        QStringList calls;
        return QTest::qWaitFor(
                   [&] {
                       calls << Calls();
                       return calls.size() >= expected.size();
                   },
                   kWaitMs)
               && calls == expected;
    }
    void Deliver() { QCoreApplication::sendPostedEvents(); }

    // Builds the main controller and lets the window be drawn, which starts
    // the OSC server.
    void Build(vand::qt::PelorinPlayerFactory* with = nullptr)
    {
        vand::test::QmlWarningGuard guard;
        MainWindowFixture::Build(with);
        WaitForOscStart();
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

    // A show-control desk sends to the listen port.
    void SendToServer(const QString& text, quint16 port = 0)
    {
        desk.writeDatagram(vand::osc::BuildOscPacket(text), QHostAddress::LocalHost, port ? port : folder->oscPort);
    }

    vand::VandPlayerOscCallback& Sender()
    {
        auto sender = controller->GetOscSender();
        if (!sender)
            qFatal("no timed OSC sender");
        return *sender;
    }

    // Runs the engine's clock for `ms` on a thread of its own, as the engine
    // thread runs it, then delivers what the engine posted to this thread.
    void RunClock(double ms)
    {
        std::thread engineThread([this, ms] {
            if (ms > 0.0)
                cueFactory->clock->Advance(ms);
            else
                cueFactory->clock->Pump();
        });
        engineThread.join();
        Deliver();
    }
    // Runs the clock 50 ms at a time (a third of the engine's look-ahead)
    // until `done`.
    bool RunClockUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(
            [&] {
                RunClock(50);
                return done();
            },
            kWaitMs);
    }

    // Makes the current show (until the guard goes) the demo show whose
    // Finale, song 5, which the March runs into, starts with a pick-up beat
    // and sends "/cue/5/go" on its first tick, or on bar 1 after the pick-up.
    // Returns the cue's tick.
    UInt32 WriteCueShow(bool onFirstTick)
    {
        vand::player::ShowDefinition show = vand::demo::DemoShowDefinition();
        vand::player::SongDefinition& finale = show.songs.at(4);
        finale.pickupBeats = 1;
        UInt32 tick = finale.startTick;
        if (!onFirstTick) {
            for (const vand::player::GridEntry& beat : vand::player::BuildSongGrid(finale).beats) {
                if (beat.beat == 1 && beat.label == "1") {
                    tick = beat.tick;
                    break;
                }
            }
        }
        CL::ChangeLog log = vand::demo::DemoChangeLog(show);
        log.GetOrCreateSongLog("5").Add(CL::Osc(tick, "S5", CL::OscProperties("/cue/5/go", "NETWORK0")));
        const std::filesystem::path showFolder = folder->data / "shows" / "cues";
        vand::demo::AudioStyle style;
        style.format = vand::demo::AudioStyle::Format::Wav;
        style.sampleRate = 8000;
        style.channels = 1;
        style.silent = true;
        vand::demo::WriteShowFolder(showFolder, show, style);
        log.SaveToFile(showFolder / CL::ChangeLog::MakeFileName(show.showName, log.GetVersion()));
        vand::ShowIdentityService(folder->data)
            .SetCurrent(
                {vand::demo::kDemoIdentifier, vand::demo::kDemoShowName, vand::demo::kDemoOrganisation, "shows/cues"});
        return tick;
    }

    // The OSC server's lines of what went to standard output (the window's
    // first turns of the event loop print others).
    static QString PortLines(const std::string& text)
    {
        QString out;
        for (const QString& line : QString::fromStdString(text).split('\n')) {
            if (line.startsWith("****"))
                out += line + '\n';
        }
        return out;
    }

    QObject* OscLamp()
    {
        QObject* banner = window->property("statusBannerControl").value<QObject*>();
        return banner ? banner->findChild<QObject*>("oscNotice") : nullptr;
    }
    QColor LampColor() { return OscLamp()->property("color").value<QColor>(); }
    void DarkenLamp()
    {
        QObject* banner = window->property("statusBannerControl").value<QObject*>();
        QObject* timer = banner->findChild<QObject*>("revertOscColorTimer");
        QVERIFY(QMetaObject::invokeMethod(timer, "stop"));
        QVERIFY(OscLamp()->setProperty("color", QColor("dimgray")));
    }

private slots:
    void initTestCase()
    {
        SetUpTestCase();
        desk.bind(QHostAddress::LocalHost, 0);
    }

    void init()
    {
        factory = std::make_unique<TestFactory>();
        OscSettings(true, folder->oscPort).Save(SettingsPath().toStdString());
    }

    void cleanup()
    {
        Destroy();
        factory.reset();
        cueFactory.reset();
    }

    // The saved settings are loaded at construction and the server opens
    // their port once; the engine learns the port (its timeline OSC is
    // never switched, on or off).
    void serverStartsOnTheSavedPort()
    {
        vand::test::StreamCapture out(std::cout);
        Build();
        QVERIFY(controller->GetOscServer());
        QCOMPARE(controller->GetOscSettings(), OscSettings(true, folder->oscPort));
        const QStringList calls = Calls();
        QCOMPARE(calls.filter("Osc"),
                 QStringList{"SetOscControlDefaultPort(" + QString::number(folder->oscPort) + ")"});
        QCOMPARE(PortLines(out.text()), "****Opening port " + QString::number(folder->oscPort) + "\n");
        QVERIFY(factory->oscCallback);
        QCOMPARE(factory->oscCallback, std::static_pointer_cast<vand::PlayerOscCallback>(controller->GetOscSender()));
        Destroy();
        QVERIFY(vand::test::UdpPortIsFree(folder->oscPort));
    }

    // The server says it listens once the window has drawn its first frame,
    // which holds the GUI thread, where the desk is read, up (for seconds on
    // a software renderer): a command sent once it listens is carried out as
    // it comes. What the desk sent before is carried out then, in order.
    // Guards against the first GO after a start waiting behind the window's
    // first frame, and against a command sent meanwhile being lost.
    void serverListensOnceTheWindowIsDrawn()
    {
        auto frames = std::make_shared<std::atomic<int>>(0);
        vand::test::StreamCapture out(std::cout);
        MainWindowFixture::Build();
        connect(
            window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::DirectConnection);
        QVERIFY(!controller->GetOscServer());
        QCOMPARE(PortLines(out.text()), QString());
        Calls();
        SendToServer("/vand/song/3/play");
        SendToServer("/vand/stop");
        QTRY_VERIFY_WITH_TIMEOUT(controller->GetOscServer(), kWaitMs);
        QVERIFY(frames->load() > 0);
        QCOMPARE(PortLines(out.text()), "****Opening port " + QString::number(folder->oscPort) + "\n");
        QVERIFY(CallsBecome(
            {"SetOscControlDefaultPort(" + QString::number(folder->oscPort) + ")", "LoadSong(3)", "Play", "Stop"}));
        SendToServer("/vand/play");
        QVERIFY(CallsBecome({"Stop", "Play"}));
    }

    // A window that draws nothing (hidden before it was shown) still opens
    // the port.
    void undrawnWindowStillOpensThePort()
    {
        MainWindowFixture::Build();
        window->setVisible(false);
        QTRY_VERIFY_WITH_TIMEOUT(controller->GetOscServer(), kWaitMs);
        Calls();
        SendToServer("/vand/play");
        QVERIFY(CallsBecome({"Stop", "Play"}));
    }

    void incomingOscOffStartsNoServer()
    {
        OscSettings(false, folder->oscPort).Save(SettingsPath().toStdString());
        Build();
        QVERIFY(!controller->GetOscServer());
        QCOMPARE(Calls().filter("Osc"), QStringList{});
        QVERIFY(vand::test::UdpPortIsFree(folder->oscPort));
        QCOMPARE(controller->GetMessageDialog(), nullptr);
    }

    void portInUseIsReported()
    {
        QUdpSocket squatter;
        QVERIFY(squatter.bind(QHostAddress::Any, folder->oscPort, QUdpSocket::DontShareAddress));
        Build();
        QVERIFY(!controller->GetOscServer());
        QVERIFY(controller->GetMessageDialog());
        QObject* dialog = controller->GetMessageDialog()->GetQmlObject();
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("OSC Server Error"));
        QVERIFY(dialog->property("text").toString().startsWith("Unable to bind to OSC server port "
                                                               + QString::number(folder->oscPort) + ": "));
    }

    void settingsFileNotTakenIsReported_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text"); // the start of what the dialog says; %1 is the file
        QTest::addColumn<bool>("kept");    // a copy of the file stays beside it
        QTest::newRow("not JSON") << QByteArray("{ not json")
                                  << "The OSC settings file \"%1\" cannot be read: offset 2: not valid JSON (" << true;
        QTest::newRow("a listen port out of range")
            << QByteArray(R"({"version":"1.0","oscEnabled":true,"oscListenPort":70000})")
            << "The OSC listen port 70000 in \"%1\" is not a whole number from 1 to 65535, so OSC uses port 55037."
            << false;
    }

    // A settings file the program does not take as the crew wrote it is
    // said at start (the desk cannot reach the show on the port they set);
    // one that does not parse is kept beside it, also after the OSC manager
    // saves new settings (guards against a file dropped and overwritten
    // unseen).
    void settingsFileNotTakenIsReported()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QFETCH(bool, kept);
        const QString copy = SettingsPath() + ".unreadable";
        QFile::remove(copy);
        const auto removeCopy = qScopeGuard([&] { QFile::remove(copy); });
        QFile file(SettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        Build();
        QVERIFY(controller->GetMessageDialog());
        QObject* dialog = controller->GetMessageDialog()->GetQmlObject();
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("OSC Settings Failed to Load"));
        const QString said = dialog->property("text").toString();
        QVERIFY2(said.startsWith(text.arg(SettingsPath())), qPrintable(said));
        QCOMPARE(said.contains("A copy of it is kept as \"" + copy + "\"."), kept);
        QCOMPARE(controller->GetOscSettings().oscListenPort, OscSettings::kDefaultListenPort);

        CL::NetworkPathVectorT networks;
        controller->onOscSettingsUpdated_(OscSettings(true, folder->oscPort), networks);
        OscSettings saved(false, 1);
        QCOMPARE(saved.Load(SettingsPath().toStdString()), std::string());
        QCOMPARE(saved, OscSettings(true, folder->oscPort));
        QCOMPARE(QFile::exists(copy), kept);
        if (kept) {
            QFile keptFile(copy);
            QVERIFY(keptFile.open(QIODevice::ReadOnly));
            QCOMPARE(keptFile.readAll(), content);
        }
    }

    // Timeline cues follow the show, not the listener: the demo's "/cue/1/go"
    // (on the first song's bar 1) reaches its destination after Play whether
    // incoming OSC is on or off and whether its port could be bound or not; a
    // port that cannot be bound is still reported. Guards against the engine
    // sending only while the server listens.
    void timelineCuesGoOutWhateverTheListenerDoes_data()
    {
        QTest::addColumn<bool>("listen"); // the saved choice
        // "free", "taken", or "out of range": the OSC manager turns listening
        // on at such a port after a start with it off (nothing ever bound).
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("serverError");
        QTest::newRow("listen on") << true << "free" << false;
        QTest::newRow("listen off") << false << "free" << false;
        QTest::newRow("listen port taken") << true << "taken" << true;
        QTest::newRow("listen port out of range") << false << "out of range" << true;
    }
    void timelineCuesGoOutWhateverTheListenerDoes()
    {
        QFETCH(bool, listen);
        QFETCH(QString, port);
        QFETCH(bool, serverError);
        OscReceiver destination;
        QUdpSocket squatter;
        if (port == "taken")
            QVERIFY(squatter.bind(QHostAddress::Any, folder->oscPort, QUdpSocket::DontShareAddress));
        OscSettings(listen, folder->oscPort).Save(SettingsPath().toStdString());
        cueFactory = std::make_unique<CueFactory>(destination.port());
        Build(cueFactory.get());
        if (port == "out of range") {
            CL::NetworkPathVectorT networks = controller->GetPlayer()->GetNetworks();
            controller->onOscSettingsUpdated_(OscSettings(true, 65536 + folder->oscPort), networks);
        }
        QCOMPARE(bool(controller->GetOscServer()), port == "free" && listen);
        QCOMPARE(bool(controller->GetMessageDialog()), serverError);
        if (serverError) {
            QCOMPARE(controller->GetMessageDialog()->GetQmlObject()->property("title").toString(),
                     QStringLiteral("OSC Server Error"));
        }

        // The cue lies on bar 1, after a pickup beat: the show's time runs on
        // by hand until it has left.
        QVERIFY(QMetaObject::invokeMethod(window, "play"));
        Deliver();
        QTRY_VERIFY_WITH_TIMEOUT((cueFactory->clock->Advance(50), !destination.addresses().isEmpty()), kWaitMs);
        QCOMPARE(destination.addresses(), QStringList{"/cue/1/go"});
        QVERIFY(QMetaObject::invokeMethod(window, "stop"));
        Deliver();
    }

    // Commands from a desk drive the engine; each decoded one lights the lamp.
    void commandsFromADeskDriveTheEngine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("play") << "/vand/play" << false << QStringList{"Stop", "Play"};
        QTest::newRow("song 3") << "/vand/song/3/play" << false << QStringList{"LoadSong(3)", "Play"};
        QTest::newRow("stop") << "/vand/stop" << true << QStringList{"Stop"};
        QTest::newRow("fade out over 2 s") << "/vand/fadeout 2.0" << true << QStringList{"Fade(2)"};
        QTest::newRow("fade out, not playing") << "/vand/fadeout 2.0" << false << QStringList{};
        QTest::newRow("fade to -6 dB over 1 s") << "/vand/fadeto -6 1" << true << QStringList{"FadeTo(1,0.501187)"};
        QTest::newRow("volume") << "/vand/volume -6" << true << QStringList{"SetVolume(0.501187)"};
        QTest::newRow("another show") << "/vand/show/other/stop" << true << QStringList{};
    }
    void commandsFromADeskDriveTheEngine()
    {
        QFETCH(QString, message);
        QFETCH(bool, playing);
        QFETCH(QStringList, calls);
        Build();
        Calls();
        DarkenLamp();
        factory->script->playing = playing;
        SendToServer(message);
        QTRY_COMPARE_WITH_TIMEOUT(LampColor(), QColor("lawngreen"), kWaitMs);
        QCOMPARE(Calls(), calls);
    }

    // liblo's oscsend stands in for a desk.
    void oscsendPlays()
    {
        const QString oscsend = QStandardPaths::findExecutable("oscsend");
        QVERIFY2(!oscsend.isEmpty(), "scripts/setup installs liblo-tools");
        Build();
        Calls();
        QProcess process;
        process.start(oscsend, {"localhost", QString::number(folder->oscPort), "/vand/play"});
        QVERIFY(process.waitForFinished(kWaitMs));
        QVERIFY(CallsBecome({"Stop", "Play"}));
    }

    // A datagram that does not decode is reported and lights nothing.
    void malformedDatagramLightsNothing()
    {
        Build();
        DarkenLamp();
        vand::test::StreamCapture errors(std::cerr);
        desk.writeDatagram(QByteArray("/vand/play\0\0,i", 14), QHostAddress::LocalHost, folder->oscPort);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.text().empty(), kWaitMs);
        Deliver();
        QCOMPARE(LampColor(), QColor("dimgray"));
        QVERIFY(Calls().filter("Play").isEmpty());
    }

    // Commands that come due while stopped wait for playback in the same
    // song, then go at once (their delay is not kept), in order.
    void heldCommandsGoWhenPlaybackStarts_data()
    {
        QTest::addColumn<QString>("heldIn");    // current song when held ("" none)
        QTest::addColumn<QString>("playingIn"); // current song at play
        QTest::addColumn<bool>("sent");
        QTest::newRow("same song") << "5"
                                   << "5" << true;
        QTest::newRow("another song") << "5"
                                      << "3" << false;
        QTest::newRow("no song, first song") << ""
                                             << "1" << true;
        QTest::newRow("no song, another song") << ""
                                               << "2" << false;
    }
    void heldCommandsGoWhenPlaybackStarts()
    {
        QFETCH(QString, heldIn);
        QFETCH(QString, playingIn);
        QFETCH(bool, sent);
        OscReceiver destination;
        factory->script->networks = {CL::NetworkPath("NETWORK0", "Desk", "127.0.0.1", destination.port(), 0)};
        Build();
        factory->script->playing = false;
        factory->script->currentSong = heldIn.toStdString();
        // From an engine thread, as the engine hands them over.
        std::thread engineThread([&] {
            Sender().EnqueueEvent(Cue("S1", "/first"), 400);
            Sender().EnqueueEvent(Cue("S2", "/second"), 100);
        });
        engineThread.join();
        Deliver();
        QCOMPARE(controller->GetPendingOscCommands(),
                 (Held{{heldIn.toStdString(), "S1"}, {heldIn.toStdString(), "S2"}}));
        QCOMPARE(destination.addresses(), QStringList{});

        factory->script->currentSong = playingIn.toStdString();
        QVERIFY(QMetaObject::invokeMethod(window, "play"));
        QCOMPARE(controller->GetPendingOscCommands(), Held{});
        if (sent) {
            QTRY_COMPARE_WITH_TIMEOUT(destination.addresses().size(), 2, kWaitMs);
            QCOMPARE(destination.addresses(), (QStringList{"/first", "/second"}));
        } else {
            // A command sent right after marks the end.
            Sender().ExecuteHeldEvent(Cue("S9", "/marker"), 0);
            QTRY_COMPARE_WITH_TIMEOUT(destination.addresses(), QStringList{"/marker"}, kWaitMs);
        }
    }

    // The engine hands a rest position's commands over at each stop: one
    // entry per command and song is kept.
    void repeatedStopsHoldOneEntry()
    {
        Build();
        factory->script->currentSong = "2";
        for (int i = 0; i < 3; ++i)
            Sender().EnqueueEvent(Cue("S1", "/cue/1/go"), 0);
        Sender().EnqueueEvent(Cue("S3", "/cue/3/go"), 0);
        factory->script->currentSong = "3";
        Sender().EnqueueEvent(Cue("S1", "/cue/1/go"), 0);
        Deliver();
        QCOMPARE(controller->GetPendingOscCommands(), (Held{{"2", "S1"}, {"2", "S3"}, {"3", "S1"}}));
    }

    // While playing a command goes to the sender at once, keeping its delay.
    void commandsWhilePlayingAreNotHeld()
    {
        OscReceiver destination;
        factory->script->networks = {CL::NetworkPath("NETWORK0", "Desk", "127.0.0.1", destination.port(), 0)};
        Build();
        factory->script->playing = true;
        Sender().EnqueueEvent(Cue("S1", "/later"), 300);
        Sender().EnqueueEvent(Cue("S2", "/sooner"), 0);
        Deliver();
        QCOMPARE(controller->GetPendingOscCommands(), Held{});
        QTRY_COMPARE_WITH_TIMEOUT(destination.addresses().size(), 2, kWaitMs);
        QCOMPARE(destination.addresses(), (QStringList{"/sooner", "/later"}));
    }

    // Playback started inside the engine (a MIDI command) sends them too, and
    // so does a play command from a desk.
    void playbackStartedSendsHeldCommands_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("engine reports playing") << "event";
        QTest::newRow("desk plays") << "osc";
        QTest::newRow("window resumes") << "pause";
        QTest::newRow("continue") << "continueFlow";
    }
    void playbackStartedSendsHeldCommands()
    {
        QFETCH(QString, start);
        OscReceiver destination;
        factory->script->networks = {CL::NetworkPath("NETWORK0", "Desk", "127.0.0.1", destination.port(), 0)};
        Build();
        Sender().EnqueueEvent(Cue("S1", "/held"), 0);
        Deliver();
        QCOMPARE(controller->GetPendingOscCommands().size(), std::size_t(1));
        if (start == "event") {
            std::thread engineThread([] { notify::PublishPlayerEvent(PlayerEvent::PlaybackStarted, 0, ""); });
            engineThread.join();
            Deliver();
        } else if (start == "osc") {
            SendToServer("/vand/play");
        } else {
            factory->script->paused = true;
            QVERIFY(QMetaObject::invokeMethod(window, start.toLatin1().constData()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(destination.addresses(), QStringList{"/held"}, kWaitMs);
        QCOMPARE(controller->GetPendingOscCommands(), Held{});
    }

    // Every timeline cue reaches the desk once per pass of the music over it,
    // whatever starts the song, also a cue on the song's very first tick.
    // Guards against a desk's play sending the cue of the place it starts
    // from twice: once held until the play, once handed over again by the
    // stop that the desk's play begins with.
    void eachTimelineCueGoesOutOncePerPass_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("onFirstTick"); // else on bar 1, after the pick-up
        QTest::addColumn<int>("cues");
        const QStringList starts{"window play",
                                 "Space",
                                 "desk play",
                                 "desk play of the song",
                                 "desk go",
                                 "attacca",
                                 "desk song change while playing",
                                 "continue after a pause",
                                 "desk continue after a pause"};
        for (const QString& start : starts) {
            QTest::addRow("%s, first tick", qPrintable(start)) << start << true << 1;
            QTest::addRow("%s, after a pick-up", qPrintable(start)) << start << false << 1;
        }
        // The song starts again from its start: a second pass.
        QTest::newRow("desk play while playing, first tick") << "desk play while playing" << true << 2;
        QTest::newRow("desk play while playing, after a pick-up") << "desk play while playing" << false << 2;
    }
    void eachTimelineCueGoesOutOncePerPass()
    {
        QFETCH(QString, start);
        QFETCH(bool, onFirstTick);
        QFETCH(int, cues);
        const auto demoAgain = qScopeGuard([this] {
            vand::ShowIdentityService(folder->data)
                .SetCurrent({vand::demo::kDemoIdentifier, vand::demo::kDemoShowName, vand::demo::kDemoOrganisation,
                             "shows/demo"});
        });
        const UInt32 cueTick = WriteCueShow(onFirstTick);
        OscReceiver destination;
        cueFactory = std::make_unique<CueFactory>(destination.port());
        Build(cueFactory.get());
        const std::shared_ptr<Interface> player = controller->GetPlayer();
        QVERIFY(player);
        const auto playing = [&] { return player->GetIsPlaying(); };
        const auto sent = [&] { return static_cast<int>(destination.addresses().count("/cue/5/go")); };
        const auto resume = [&](const QString& how) {
            if (how == "window")
                QVERIFY(QMetaObject::invokeMethod(window, "pause"));
            else
                SendToServer("/vand/pause");
        };

        if (start == "attacca" || start == "desk song change while playing") {
            player->LoadSong("4");
            RunClock(0);
            if (start == "attacca")
                player->Seek(player->GetSongAudioEndTick("4") - 200);
            QVERIFY(QMetaObject::invokeMethod(window, "play"));
            QVERIFY(RunClockUntil(playing));
            if (start == "desk song change while playing")
                SendToServer("/vand/song/5/play");
            QVERIFY(RunClockUntil([&] { return player->GetCurrentSongNumber() == "5" && playing(); }));
        } else {
            player->LoadSong("5");
            RunClock(0);
            QCOMPARE(player->GetCurrentSongNumber(), std::string("5"));
            if (start == "Space") {
                QVERIFY(QMetaObject::invokeMethod(window->property("menu").value<QObject*>(), "playPause"));
            } else if (start == "desk play") {
                SendToServer("/vand/play");
            } else if (start == "desk play of the song") {
                SendToServer("/vand/song/5/play");
            } else if (start == "desk go") {
                SendToServer("/vand/go");
            } else {
                QVERIFY(QMetaObject::invokeMethod(window, "play"));
            }
            QVERIFY(RunClockUntil(playing));
            if (start.endsWith("continue after a pause")) {
                const QString how = start.startsWith("desk") ? "desk" : "window";
                // Paused before the cue after the pick-up.
                resume(how);
                QVERIFY(RunClockUntil([&] { return !playing(); }));
                resume(how);
                QVERIFY(RunClockUntil(playing));
            } else if (start == "desk play while playing") {
                QVERIFY(RunClockUntil([&] { return sent() == 1 && player->GetTickIndex() > cueTick + 200; }));
                SendToServer("/vand/play");
                QVERIFY(RunClockUntil([&] { return player->GetTickIndex() < cueTick + 200; }));
            }
        }
        QVERIFY(RunClockUntil([&] { return sent() >= 1 && player->GetTickIndex() > cueTick + 500; }));
        // Sends leave in deadline order: one due after every send handed over
        // so far (the engine hands out a cue up to 150 ms early) marks the end.
        Sender().ExecuteHeldEvent(Cue("S9", "/marker"), 300);
        QTRY_VERIFY_WITH_TIMEOUT(destination.addresses().contains("/marker"), kWaitMs);
        QVERIFY2(sent() == cues, qPrintable(destination.addresses().join(' ')));
        QVERIFY(QMetaObject::invokeMethod(window, "stop"));
        Deliver();
    }

    void secondPauseBeforeTheFirstIsTakenGoesOn_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("paused"); // before the presses
        const QStringList presses{"Space", "the window's pause", "the desk's pause"};
        for (bool paused : {false, true}) {
            for (const QString& first : presses) {
                for (const QString& second : presses) {
                    QTest::addRow("%s, then %s, while %s", qPrintable(first), qPrintable(second),
                                  paused ? "paused" : "playing")
                        << first << second << paused;
                }
            }
        }
    }
    // Guards a second pause press (Space, the window's button, the desk's
    // /vand/pause) made before the engine took the first, as two presses 20
    // ms apart on a busy machine are: it toggled on the state the first had
    // not changed yet, paused again, and the music stayed paused. Each press
    // toggles on the state the presses before it bring: the two are a pause
    // and a continue, or a continue and a pause.
    void secondPauseBeforeTheFirstIsTakenGoesOn()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, paused);
        OscReceiver destination;
        cueFactory = std::make_unique<CueFactory>(destination.port());
        Build(cueFactory.get());
        const std::shared_ptr<Interface> player = controller->GetPlayer();
        QVERIFY(player);
        double decibels = 0.0;
        // The engine's blocks run only when the test runs its clock: until
        // then every press waits for it, untaken.
        const auto press = [&](const QString& how) {
            if (how == "Space") {
                QVERIFY(QMetaObject::invokeMethod(window->property("menu").value<QObject*>(), "playPause"));
            } else if (how == "the window's pause") {
                QVERIFY(QMetaObject::invokeMethod(window, "pause"));
            } else {
                // A level sent after it tells that the server has read it.
                decibels -= 6.0;
                SendToServer("/vand/pause");
                SendToServer(QString("/vand/volume %1").arg(decibels));
                QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->GetVolume() - std::pow(10.0, decibels / 20.0)) < 1e-3,
                                         kWaitMs);
            }
        };
        QVERIFY(QMetaObject::invokeMethod(window, "play"));
        QVERIFY(RunClockUntil([&] { return player->GetIsPlaying(); }));
        if (paused) {
            press("Space");
            RunClock(0);
            QVERIFY(player->GetIsPaused());
        }
        press(first);
        press(second);
        RunClock(0);
        RunClock(50);
        QCOMPARE(player->GetIsPlaying(), !paused);
        QCOMPARE(player->GetIsPaused(), paused);
        QVERIFY(QMetaObject::invokeMethod(window, "stop"));
        Deliver();
    }

    // A desk's play begins with a stop, and the engine hands the commands of
    // the place it stops at over again, after the held ones went out with the
    // play: that copy is not sent, whether the engine plays by the time it
    // comes or not yet. Once the engine reports the start, what it hands over
    // belongs to a later stop and is held again.
    void commandHandedOverAgainByTheStartIsSentOnce_data()
    {
        QTest::addColumn<bool>("playingByThen");
        QTest::newRow("engine already playing") << true;
        QTest::newRow("engine not playing yet") << false;
    }
    void commandHandedOverAgainByTheStartIsSentOnce()
    {
        QFETCH(bool, playingByThen);
        OscReceiver destination;
        factory->script->networks = {CL::NetworkPath("NETWORK0", "Desk", "127.0.0.1", destination.port(), 0)};
        Build();
        const auto handOver = [this] {
            std::thread engineThread([this] { Sender().EnqueueEvent(Cue("S1", "/cue/1/go"), 0); });
            engineThread.join();
            Deliver();
        };
        handOver();
        QCOMPARE(controller->GetPendingOscCommands().size(), std::size_t(1));
        Calls();
        SendToServer("/vand/play");
        QVERIFY(CallsBecome({"Stop", "Play"}));
        QTRY_COMPARE_WITH_TIMEOUT(destination.addresses(), QStringList{"/cue/1/go"}, kWaitMs);

        factory->script->playing = playingByThen;
        handOver();
        QCOMPARE(controller->GetPendingOscCommands(), Held{});
        factory->script->playing = true;
        std::thread engineThread([] { notify::PublishPlayerEvent(PlayerEvent::PlaybackStarted, 0, ""); });
        engineThread.join();
        Deliver();
        Sender().ExecuteHeldEvent(Cue("S9", "/marker"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(destination.addresses(), (QStringList{"/cue/1/go", "/marker"}), kWaitMs);

        factory->script->playing = false;
        handOver();
        QCOMPARE(controller->GetPendingOscCommands().size(), std::size_t(1));
    }

    // Moving elsewhere drops the held commands (a seek from the menu after
    // seeking).
    void movingElsewhereDropsHeldCommands_data()
    {
        QTest::addColumn<QString>("source"); // "window" or "menu"
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("call");
        QTest::newRow("next song") << "window"
                                   << "nextSong"
                                   << "NextSong";
        QTest::newRow("previous song") << "window"
                                       << "prevSong"
                                       << "PrevSong";
        QTest::newRow("next bar") << "menu"
                                  << "nextBar"
                                  << "SeekToNextMeasure";
        QTest::newRow("previous bar") << "menu"
                                      << "previousBar"
                                      << "SeekToPreviousMeasure";
        QTest::newRow("next marker") << "menu"
                                     << "nextMarker"
                                     << "SeekRight";
        QTest::newRow("previous marker") << "menu"
                                         << "previousMarker"
                                         << "SeekLeft";
    }
    void movingElsewhereDropsHeldCommands()
    {
        QFETCH(QString, source);
        QFETCH(QString, signal);
        QFETCH(QString, call);
        Build();
        Sender().EnqueueEvent(Cue("S1", "/held"), 0);
        Deliver();
        QCOMPARE(controller->GetPendingOscCommands().size(), std::size_t(1));
        Calls();
        QObject* sender = source == "menu" ? window->property("menu").value<QObject*>() : window;
        QVERIFY(QMetaObject::invokeMethod(sender, signal.toLatin1().constData()));
        QCOMPARE(Calls(), QStringList{call});
        QCOMPARE(controller->GetPendingOscCommands(), Held{});
    }

    void jumpToBarDropsHeldCommands()
    {
        Build();
        Sender().EnqueueEvent(Cue("S1", "/held"), 0);
        Deliver();
        QVERIFY(QMetaObject::invokeMethod(window, "jumpToBar", Q_ARG(QString, "5")));
        QCOMPARE(controller->GetPendingOscCommands(), Held{});
    }

    // The outgoing lamp turns gold for a send that left, not for one refused.
    void outgoingLampFollowsSendsThatLeft()
    {
        OscReceiver destination;
        factory->script->networks = {CL::NetworkPath("NETWORK0", "Desk", "127.0.0.1", destination.port(), 0),
                                     CL::NetworkPath("BAD", "Desk", "no address", destination.port(), 0)};
        Build();
        DarkenLamp();
        Sender().ExecuteHeldEvent(CL::Osc(0, "S1", CL::OscProperties("/refused", "BAD")), 0);
        Sender().ExecuteHeldEvent(Cue("S2", "/marker"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(destination.addresses(), QStringList{"/marker"}, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(LampColor(), QColor("#FFD700"), kWaitMs);
        DarkenLamp();
        Sender().ExecuteHeldEvent(CL::Osc(0, "S1", CL::OscProperties("/refused", "BAD")), 0);
        Sender().ExecuteHeldEvent(CL::Osc(0, "S1", CL::OscProperties("  ", "NETWORK0")), 0);
        // The refused sends were handled before this one; its lamp comes later.
        QSignalSpy lamp(&Sender(), &vand::VandPlayerOscCallback::OutgoingNotification);
        Sender().ExecuteHeldEvent(Cue("S3", "/marker2"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(lamp.count(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(LampColor(), QColor("#FFD700"), kWaitMs);
    }

    // The menu opens the OSC manager; its OK saves the settings, hands the
    // destinations to the change log and moves the server.
    void oscManagerMovesThePortAndKeepsTheDestinations()
    {
        Build();
        QObject* menu = window->property("menu").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(menu, "oscManagerClicked"));
        vand::qt::OscManagerController* manager = controller->GetOscManager();
        QVERIFY(manager);
        QObject* view = manager->GetQmlObject();
        QVERIFY(view->property("visible").toBool());
        QCOMPARE(view->property("oscListenPortString").toString(), QString::number(folder->oscPort));
        const quint16 newPort = vand::test::FreeUdpPort();
        QVERIFY(view->property("oscListenPortString").isValid());
        view->setProperty("oscListenPortString", QString::number(newPort));
        manager->onCreateNetwork_("10.0.0.9", 9000, "udp", "Lights");
        Calls();
        vand::test::StreamCapture out(std::cout);
        manager->onOkayClicked_();

        QCOMPARE(controller->GetMessageDialog(), nullptr);
        QCOMPARE(controller->GetOscSettings(), OscSettings(true, newPort));
        OscSettings saved(false, 1);
        saved.Load(SettingsPath().toStdString());
        QCOMPARE(saved, OscSettings(true, newPort));
        const CL::NetworkPathVectorT& networks =
            controller->GetPlayer()->GetChangeLogEditor()->GetChangeLog().GetNetworks();
        QCOMPARE(networks.size(), std::size_t(2));
        QCOMPARE(networks.back(), CL::NetworkPath("NETWORK1", "Lights", "10.0.0.9", 9000, 0));
        QVERIFY(controller->GetEditModel()->needsSave);
        QVERIFY(controller->GetEditModel()->needsUpload);
        QCOMPARE(Calls(), (QStringList{"LoadNewChangeLog", "Pause(false)", "LoadNewChangeLog",
                                       "SetOscControlDefaultPort(" + QString::number(newPort) + ")"}));
        QCOMPARE(QString::fromStdString(out.text()), "****Closing port " + QString::number(folder->oscPort)
                                                         + "\n****Opening port " + QString::number(newPort) + "\n");
        QVERIFY(vand::test::UdpPortIsFree(folder->oscPort));
        QCOMPARE(Sender().DefaultPort(), newPort);
        QVERIFY(!view->property("visible").toBool());
        Calls();
        SendToServer("/vand/stop", newPort);
        QVERIFY(CallsBecome({"Stop"}));
    }

    void oscManagerTurningIncomingOscOff()
    {
        Build();
        QVERIFY(QMetaObject::invokeMethod(controller.get(), "ShowOscManager_"));
        QObject* view = controller->GetOscManager()->GetQmlObject();
        view->setProperty("oscEnabled", false);
        Calls();
        controller->GetOscManager()->onOkayClicked_();
        QVERIFY(!controller->GetOscServer());
        // The edit controller reloads the change log, then refreshes after the edit.
        QCOMPARE(Calls(), (QStringList{"LoadNewChangeLog", "Pause(false)", "LoadNewChangeLog"}));
        QVERIFY(vand::test::UdpPortIsFree(folder->oscPort));
    }

    // A settings file that cannot be written is reported; the destinations
    // and the new settings are taken all the same and the server restarts.
    void failingSaveIsReportedAndTheSettingsStillApply()
    {
        Build();
        QVERIFY(QFile::remove(SettingsPath()));
        QVERIFY(QDir().mkdir(SettingsPath()));
        const auto restore = qScopeGuard([&] { QDir().rmdir(SettingsPath()); });
        const quint16 newPort = vand::test::FreeUdpPort();
        CL::NetworkPathVectorT networks{CL::NetworkPath("N", "Desk", "10.0.0.1", 7000, 1)};
        controller->onOscSettingsUpdated_(OscSettings(true, newPort), networks);
        QVERIFY(controller->GetMessageDialog());
        QObject* dialog = controller->GetMessageDialog()->GetQmlObject();
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("OSC Settings Failed to Save"));
        QVERIFY(dialog->property("text").toString().startsWith("Failed to save osc settings to "));
        QCOMPARE(controller->GetOscSettings(), OscSettings(true, newPort));
        QVERIFY(controller->GetOscServer());
        QVERIFY(vand::test::UdpPortIsFree(folder->oscPort));
        QCOMPARE(controller->GetPlayer()->GetChangeLogEditor()->GetChangeLog().GetNetworks(), networks);
    }

    // A port outside 1 to 65535 is refused, not taken as its low 16 bits.
    void listenPortOutsideTheRangeIsAServerError()
    {
        Build();
        CL::NetworkPathVectorT networks;
        controller->onOscSettingsUpdated_(OscSettings(true, 65536 + folder->oscPort), networks);
        QVERIFY(!controller->GetOscServer());
        QVERIFY(vand::test::UdpPortIsFree(folder->oscPort));
        QObject* dialog = controller->GetMessageDialog()->GetQmlObject();
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("OSC Server Error"));
    }

    // A refused listen port outside 1 to 65535 never reaches the next show's
    // timed sender as its low 16 bits (65536 + n would send to n): events
    // without a destination go to the default port, as from a file holding it.
    void listenPortOutsideTheRangeIsNotWrappedAtTheNextLoad()
    {
        Build();
        CL::NetworkPathVectorT networks;
        controller->onOscSettingsUpdated_(OscSettings(true, 65536 + folder->oscPort), networks);
        controller->LoadShow_();
        QCOMPARE(Sender().DefaultPort(), quint16(OscSettings::kDefaultListenPort));
        QVERIFY(!controller->GetOscServer());
    }

    // The saved choice to refuse incoming OSC survives a new show load.
    void reloadKeepsIncomingOscOff()
    {
        OscSettings(false, folder->oscPort).Save(SettingsPath().toStdString());
        Build();
        auto firstSender = controller->GetOscSender();
        controller->LoadShow_();
        QVERIFY(!controller->GetOscServer());
        QVERIFY(controller->GetOscSender() != firstSender);
        QCOMPARE(firstSender->WaitingSends(), std::size_t(0));
        QCOMPARE(factory->oscCallback, std::static_pointer_cast<vand::PlayerOscCallback>(controller->GetOscSender()));
    }
};

QTEST_MAIN(TestMainControllerOsc)
#include "tst_maincontroller_osc.moc"
