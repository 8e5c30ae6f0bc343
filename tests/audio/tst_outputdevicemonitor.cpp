// The watch over the player's output device, with device lists given by
// hand and the product's engine with a scripted device: a device that goes
// away is said once, without a stop, and the player keeps it for when it is
// back; a lost output and the sound's return are said as soon as the player
// tells them, from its own thread, and say on which device it plays.

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <thread>

#include "../app/AppFixture.h"
#include "AudioDevicesFixture.h"
#include "audio/OutputDeviceMonitor.h"

using app_test::DataFolder;
using app_test::EngineScript;
using app_test::TestEngine;
using vand::audio::AudioDevice;
using vand::qt::OutputDeviceMonitor;

class TestOutputDeviceMonitor : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<DataFolder> folder;
    std::shared_ptr<EngineScript> script;
    std::shared_ptr<TestEngine> engine;
    std::vector<AudioDevice> devices;
    bool listKnown = true; // false: the lister has no list (no news)
    int listings = 0;
    std::unique_ptr<OutputDeviceMonitor> monitor;

    std::unique_ptr<QSignalSpy> warnings;

    void Make()
    {
        monitor = std::make_unique<OutputDeviceMonitor>([this] { return engine; },
                                                        [this]() -> std::optional<std::vector<AudioDevice>> {
                                                            ++listings;
                                                            if (!listKnown)
                                                                return std::nullopt;
                                                            return devices;
                                                        });
        warnings = std::make_unique<QSignalSpy>(monitor.get(), &OutputDeviceMonitor::warning);
    }

    QString Warning(int i) const { return QString::fromStdString(warnings->at(i).at(0).value<std::string>()); }

    // The player's output is lost (or back) and its listener hears of it on
    // a thread of the player's, as the engine's clock tells it.
    void Tell(bool lost)
    {
        std::thread([s = script, lost] { s->SetOutputLost(lost); }).join();
    }
    // The GUI thread takes what was queued for it.
    static void Deliver() { QCoreApplication::sendPostedEvents(); }

private slots:
    void initTestCase() { folder = std::make_unique<DataFolder>(); }

    void init()
    {
        script = std::make_shared<EngineScript>();
        engine = std::make_shared<TestEngine>(folder->show.string(), folder->data.string(), script);
        devices = {AudioDevice(L"desk", "Desk Speakers", "desk"), AudioDevice(L"usb", "USB Interface", "usb")};
        listings = 0;
        listKnown = true;
        Make();
    }

    void cleanup()
    {
        warnings.reset();
        monitor.reset();
        engine.reset();
    }

    void pollsEveryTwoSeconds()
    {
        QVERIFY(monitor->Timer().isActive());
        QCOMPARE(monitor->Timer().interval(), 2000);
    }

    // The player is not switched to the default device: it keeps the device,
    // which it opens again when its output reopens (a sound server that
    // returns, with the device or without).
    void deviceThatGoesAwayIsToldOnceAndKept()
    {
        script->outputDevice = "usb";
        monitor->Poll();
        QCOMPARE(warnings->count(), 0);
        QCOMPARE(listings, 1);

        const AudioDevice usb = devices.back();
        devices.pop_back();
        script->Take();
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(Warning(0), QStringLiteral("The output device \"USB Interface\" is not available. The show now plays "
                                            "through the system's default device, and goes back to \"USB Interface\" "
                                            "by itself once it is available again."));
        QCOMPARE(warnings->at(0).at(1).value<std::string>(), std::string("Audio Device Not Available"));

        // Said once while it lasts; no stop, and the device stays chosen.
        monitor->Poll();
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(script->Take(), QStringList{});

        // Back, then gone again: said again.
        devices.push_back(usb);
        monitor->Poll();
        devices.pop_back();
        monitor->Poll();
        QCOMPARE(warnings->count(), 2);
        QCOMPARE(Warning(1), Warning(0));
        QCOMPARE(script->Take(), QStringList{});
    }

    // A device asked for that is not listed: said at the check and not again
    // at the polls, which watch it rather than the device the player plays on.
    void missingDeviceAskedForIsWatched()
    {
        monitor->Check("hdmi-3");
        QCOMPARE(warnings->count(), 1);
        monitor->Poll();
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(script->Take(), QStringList{});

        devices.push_back(AudioDevice(L"hdmi-3", "HDMI 3", "hdmi-3"));
        monitor->Poll();
        devices.pop_back();
        monitor->Poll();
        QCOMPARE(warnings->count(), 2);
        QVERIFY2(Warning(1).startsWith(QStringLiteral("The output device \"HDMI 3\" is not available.")),
                 qPrintable(Warning(1)));
    }

    // A device that comes back: said once the player plays on it again
    // (it moves back by itself, a moment after the device is listed), never
    // while the player still plays elsewhere or hears nothing.
    void deviceBackIsToldOnceThePlayerPlaysThere_data()
    {
        QTest::addColumn<bool>("lostMeanwhile"); // no output while it is listed again
        QTest::newRow("the player still on the default device") << false;
        QTest::newRow("the player's output lost") << true;
    }

    void deviceBackIsToldOnceThePlayerPlaysThere()
    {
        QFETCH(bool, lostMeanwhile);
        QSignalSpy back(monitor.get(), &OutputDeviceMonitor::information);
        script->outputDevice = "usb";
        QVERIFY(monitor->Check("usb"));
        const AudioDevice usb = devices.back();
        devices.pop_back();
        script->outputDevice = "";
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);

        // Listed again while the player does not play on it yet.
        devices.push_back(usb);
        script->outputLost = lostMeanwhile;
        monitor->Poll();
        monitor->Poll();
        QCOMPARE(back.count(), 0);
        script->outputLost = false;
        script->outputDevice = "usb";
        monitor->Poll();
        QCOMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).value<std::string>(),
                 std::string("The output device \"USB Interface\" is available again. The show now plays through it."));
        QCOMPARE(back.at(0).at(1).value<std::string>(), std::string(OutputDeviceMonitor::kReturnTitle));
        monitor->Poll();
        QCOMPARE(back.count(), 1);
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(script->Take(), QStringList{});
    }

    // A list not known (a sound server that does not answer) is no news: no
    // device is said to be gone, and what was said stands.
    void unknownListIsNoNews()
    {
        script->outputDevice = "usb";
        listKnown = false;
        QVERIFY(monitor->Check("usb"));
        monitor->Poll();
        QCOMPARE(warnings->count(), 0);

        listKnown = true;
        devices.pop_back();
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        listKnown = false;
        monitor->Poll();
        listKnown = true;
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
    }

    // Of two devices of one description, the one that went away is named
    // with its id.
    void lostDeviceOfARepeatedNameIsToldApart()
    {
        devices = {AudioDevice(L"null", "Null Output", "null"), AudioDevice(L"null2", "Null Output", "null2")};
        script->outputDevice = "null2";
        monitor->Poll();
        QCOMPARE(warnings->count(), 0);
        devices.pop_back();
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        QVERIFY2(Warning(0).contains(QStringLiteral("\"Null Output (null2)\"")), qPrintable(Warning(0)));
    }

    void checkOfADeviceAskedFor_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("named"); // in the warning; empty for none
        QTest::newRow("default device") << "" << true << 0 << "";
        QTest::newRow("listed") << "desk" << true << 1 << "";
        // Never seen here: named by its id.
        QTest::newRow("not listed") << "hdmi-3" << false << 1 << "hdmi-3";
    }

    void checkOfADeviceAskedFor()
    {
        QFETCH(QString, device);
        QFETCH(bool, available);
        QFETCH(int, listed);
        QFETCH(QString, named);
        QCOMPARE(monitor->Check(device.toStdString()), available);
        QCOMPARE(listings, listed);
        QCOMPARE(warnings->count(), named.isEmpty() ? 0 : 1);
        if (!named.isEmpty())
            QVERIFY2(Warning(0).startsWith("The output device \"" + named + "\" is not"), qPrintable(Warning(0)));
        // The player keeps the device it was asked for.
        QCOMPARE(script->Take(), QStringList{});
    }

    // A device that goes away while no output can be opened: the warning says
    // that nothing is heard, never that the default device plays.
    void deviceGoneWhileNothingIsHeard()
    {
        script->outputDevice = "usb";
        monitor->Poll();
        devices.pop_back();
        script->outputLost = true;
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(Warning(0),
                 QStringLiteral("The output device \"USB Interface\" is not available. No sound output can be opened: "
                                "nothing is heard. Playback goes on silently, and the sound comes back by itself as "
                                "soon as an output opens."));
        QCOMPARE(warnings->at(0).at(1).value<std::string>(), std::string("No Sound Output"));
    }

    // Lost output: told as soon as the player says so, once, again at each
    // start of playback while it lasts; told when the sound is back, and a
    // loss right after that is told at once in its place.
    void lostOutputIsToldUntilItIsBack()
    {
        QSignalSpy back(monitor.get(), &OutputDeviceMonitor::information);
        monitor->Listen(*engine);
        monitor->PlaybackStarted();
        QCOMPARE(warnings->count(), 0);

        Tell(true);
        // Queued for the monitor's thread, never said on the player's.
        QCOMPARE(warnings->count(), 0);
        Deliver();
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(Warning(0).toStdString(), OutputDeviceMonitor::LostText());
        QCOMPARE(warnings->at(0).at(1).value<std::string>(), std::string(OutputDeviceMonitor::kLostTitle));
        QVERIFY(!Warning(0).contains(QStringLiteral("plays through")));
        Tell(true);
        Deliver();
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        monitor->PlaybackStarted();
        QCOMPARE(warnings->count(), 2);
        QCOMPARE(Warning(1).toStdString(), OutputDeviceMonitor::LostText());
        QCOMPARE(back.count(), 0);

        Tell(false);
        QCOMPARE(back.count(), 0);
        Deliver();
        QCOMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).value<std::string>(),
                 std::string("The sound output is open again: the show is heard."));
        QCOMPARE(back.at(0).at(1).value<std::string>(), std::string(OutputDeviceMonitor::kBackTitle));
        monitor->Poll();
        monitor->PlaybackStarted();
        QCOMPARE(back.count(), 1);
        QCOMPARE(warnings->count(), 2);

        Tell(true);
        Deliver();
        QCOMPARE(warnings->count(), 3);
        QCOMPARE(Warning(2).toStdString(), OutputDeviceMonitor::LostText());
        QCOMPARE(back.count(), 1);
    }

    // News that comes faster than the GUI thread takes it: each message says
    // what holds when it is said, never a return while the output is lost.
    void newsIsReadAgainWhenItArrives_data()
    {
        QTest::addColumn<bool>("lostAtStart"); // and said so
        QTest::addColumn<QList<bool>>("news"); // lost (true) or back, in order
        QTest::addColumn<int>("lostSaid");
        QTest::addColumn<int>("backSaid");
        QTest::newRow("back, then lost again") << true << QList<bool>{false, true} << 0 << 0;
        QTest::newRow("lost, then back again") << false << QList<bool>{true, false} << 0 << 0;
        QTest::newRow("lost, back, lost") << false << QList<bool>{true, false, true} << 1 << 0;
        QTest::newRow("back, lost, back") << true << QList<bool>{false, true, false} << 0 << 1;
    }

    void newsIsReadAgainWhenItArrives()
    {
        QFETCH(bool, lostAtStart);
        QFETCH(QList<bool>, news);
        QFETCH(int, lostSaid);
        QFETCH(int, backSaid);
        QSignalSpy back(monitor.get(), &OutputDeviceMonitor::information);
        script->outputLost = lostAtStart;
        monitor->Listen(*engine);
        QCOMPARE(warnings->count(), lostAtStart ? 1 : 0);
        warnings->clear();

        for (bool lost : news)
            Tell(lost);
        Deliver();
        QCOMPARE(warnings->count(), lostSaid);
        QCOMPARE(back.count(), backSaid);
        for (const QList<QVariant>& said : *warnings)
            QCOMPARE(said.at(0).value<std::string>(), OutputDeviceMonitor::LostText());
    }

    // News still queued, or told, once the monitor is gone is dropped.
    void newsAfterTheMonitorIsGoneIsDropped()
    {
        int said = 0;
        QObject receiver;
        connect(monitor.get(), &OutputDeviceMonitor::warning, &receiver, [&] { ++said; });
        monitor->Listen(*engine);
        Tell(true);
        warnings.reset();
        monitor.reset();
        Deliver();
        Tell(false);
        Tell(true);
        Deliver();
        QCOMPARE(said, 0);
    }

    // Sound back after a loss: on the chosen device it is heard; on another
    // (the chosen one is missing) the message says the default device plays.
    void soundBackSaysWhereItPlays_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("playsOn"); // the player's device once back
        QTest::addColumn<bool>("onTheDefault");
        QTest::newRow("back on the chosen device") << "usb"
                                                   << "usb" << false;
        QTest::newRow("back on the default device, the chosen one missing") << "usb"
                                                                            << "" << true;
        QTest::newRow("the default device chosen") << ""
                                                   << "" << false;
    }

    void soundBackSaysWhereItPlays()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, playsOn);
        QFETCH(bool, onTheDefault);
        QSignalSpy back(monitor.get(), &OutputDeviceMonitor::information);
        script->outputDevice = chosen.toStdString();
        monitor->Check(chosen.toStdString());
        monitor->Listen(*engine);
        Tell(true);
        Deliver();
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(warnings->at(0).at(1).value<std::string>(), std::string(OutputDeviceMonitor::kLostTitle));

        if (onTheDefault)
            devices.pop_back();
        script->outputDevice = playsOn.toStdString();
        Tell(false);
        Deliver();
        if (onTheDefault) {
            QCOMPARE(back.count(), 0);
            QCOMPARE(warnings->count(), 2);
            QCOMPARE(Warning(1),
                     QStringLiteral("The sound output is open again, through the system's default device: the "
                                    "output device \"USB Interface\" was not available when it opened. The show "
                                    "goes back to it by itself once it is available again."));
            QCOMPARE(warnings->at(1).at(1).value<std::string>(), std::string(OutputDeviceMonitor::kWarningTitle));
        } else {
            QCOMPARE(warnings->count(), 1);
            QCOMPARE(back.count(), 1);
            QCOMPARE(back.at(0).at(0).value<std::string>(), OutputDeviceMonitor::BackText());
        }
        // Said once.
        monitor->Poll();
        Tell(false);
        Deliver();
        QCOMPARE(warnings->count() + back.count(), 2);
        QCOMPARE(script->Take(), QStringList{});
    }

    // A player that fails to answer: the poll and the news of its output log
    // it and say nothing.
    void failuresAreLogged()
    {
        script->failDeviceQuery = true;
        {
            audio_test::LogLines log;
            monitor->Poll();
            QCOMPARE(log.lines, std::vector<std::string>{
                                    "audio: Checking the output device failed: engine refused GetOutputDeviceUid"});
        }
        {
            audio_test::LogLines log;
            monitor->Listen(*engine);
            QCOMPARE(log.lines, std::vector<std::string>{
                                    "audio: Checking the sound output failed: engine refused GetOutputDeviceUid"});
        }
        QCOMPARE(listings, 0);
        QCOMPARE(warnings->count(), 0);

        engine.reset();
        monitor->Poll();
        QCOMPARE(listings, 0);
    }
};

QTEST_GUILESS_MAIN(TestOutputDeviceMonitor)
#include "tst_outputdevicemonitor.moc"
