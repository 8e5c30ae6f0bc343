// The watch over the player's output device, with device lists given by
// hand and the product's engine with a scripted device: a device that goes
// away is said once, without a stop, and the player keeps it for when it is
// back; sound that comes back says on which device.

#include <QSignalSpy>
#include <QTest>
#include <memory>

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
    int listings = 0;
    std::unique_ptr<OutputDeviceMonitor> monitor;

    std::unique_ptr<QSignalSpy> warnings;

    void Make()
    {
        monitor = std::make_unique<OutputDeviceMonitor>([this] { return engine; },
                                                        [this] {
                                                            ++listings;
                                                            return devices;
                                                        });
        warnings = std::make_unique<QSignalSpy>(monitor.get(), &OutputDeviceMonitor::warning);
    }

    QString Warning(int i) const { return QString::fromStdString(warnings->at(i).at(0).value<std::string>()); }

private slots:
    void initTestCase() { folder = std::make_unique<DataFolder>(); }

    void init()
    {
        script = std::make_shared<EngineScript>();
        engine = std::make_shared<TestEngine>(folder->show.string(), folder->data.string(), script);
        devices = {AudioDevice(L"desk", "Desk Speakers", "desk"), AudioDevice(L"usb", "USB Interface", "usb")};
        listings = 0;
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
                                            "through the system's default device. Choose a device in Audio Manager."));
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

    // Lost output: told once, again at each start of playback while it lasts,
    // and told when the sound is back.
    void lostOutputIsToldUntilItIsBack()
    {
        QSignalSpy back(monitor.get(), &OutputDeviceMonitor::information);
        monitor->Poll();
        monitor->PlaybackStarted();
        QCOMPARE(warnings->count(), 0);

        script->outputLost = true;
        monitor->Poll();
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(Warning(0).toStdString(), OutputDeviceMonitor::LostText());
        QVERIFY(!Warning(0).contains(QStringLiteral("plays through")));
        monitor->PlaybackStarted();
        QCOMPARE(warnings->count(), 2);
        QCOMPARE(Warning(1).toStdString(), OutputDeviceMonitor::LostText());
        QCOMPARE(back.count(), 0);

        script->outputLost = false;
        monitor->Poll();
        QCOMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).value<std::string>(),
                 std::string("The sound output is open again: the show is heard."));
        monitor->Poll();
        monitor->PlaybackStarted();
        QCOMPARE(back.count(), 1);
        QCOMPARE(warnings->count(), 2);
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
        script->outputLost = true;
        script->outputDevice = chosen.toStdString();
        monitor->Check(chosen.toStdString());
        monitor->Poll();
        QCOMPARE(warnings->count(), 1);
        QCOMPARE(warnings->at(0).at(1).value<std::string>(), std::string(OutputDeviceMonitor::kLostTitle));

        if (onTheDefault)
            devices.pop_back();
        script->outputLost = false;
        script->outputDevice = playsOn.toStdString();
        monitor->Poll();
        if (onTheDefault) {
            QCOMPARE(back.count(), 0);
            QCOMPARE(warnings->count(), 2);
            QCOMPARE(Warning(1),
                     QStringLiteral("The sound output is open again, through the system's default device: the "
                                    "output device \"USB Interface\" was not available when it opened. Choose a "
                                    "device in Audio Manager."));
            QCOMPARE(warnings->at(1).at(1).value<std::string>(), std::string(OutputDeviceMonitor::kWarningTitle));
        } else {
            QCOMPARE(warnings->count(), 1);
            QCOMPARE(back.count(), 1);
            QCOMPARE(back.at(0).at(0).value<std::string>(), OutputDeviceMonitor::BackText());
        }
        // Said once.
        monitor->Poll();
        QCOMPARE(warnings->count() + back.count(), 2);
        QCOMPARE(script->Take(), QStringList{});
    }

    void failuresStayInThePoll()
    {
        script->failDeviceQuery = true;
        {
            audio_test::LogLines log;
            monitor->Poll();
            QCOMPARE(log.lines, std::vector<std::string>{
                                    "audio: Checking the output device failed: engine refused GetOutputDeviceUid"});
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
