// The program started before its sound server, on the product's engine
// playing the demo show: a PulseAudio daemon of the test's own (its two null
// sinks "null", the default, and "null2", both "Null Output") starts only
// after the main controller, with a device chosen before. Once the server is
// up the device lists show its sinks and the show plays on the chosen device;
// while the chosen device is missing the message says the default device
// plays (label "audio").

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "AppFixture.h"
#include "SoundServer.h"
#include "app/AppQmlEngineSetup.h"
#include "app/MusicalMainController.h"
#include "audio/AudioManagerController.h"
#include "audio/OutputDeviceMonitor.h"
#include "audio/OutputPathsManagerController.h"
#include "notify/CallbackDispatcher.h"
#include "ui/DialogController.h"

using vand::qt::MusicalMainController;
using vand::qt::OutputDeviceMonitor;

namespace {

// Well above the noise floor of silence (0), well below the demo's music.
constexpr double kSound = 0.01;
// A new null sink takes a stream up once its first idle block has run out.
constexpr double kHearWithinMs = 10000;
// The engine tries to open an output about every second.
constexpr int kPatienceMs = 15000;

bool RunScript(const char* script, const QString& folder)
{
    QProcess process;
    process.start(QStringLiteral(VAND_SCRIPTS_DIR "/") + QLatin1String(script), {folder});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestAudioLateServer : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir audio;
    std::unique_ptr<app_test::DataFolder> folder;
    QQmlApplicationEngine engine;
    vand::qt::PelorinPlayerFactory factory;
    std::unique_ptr<MusicalMainController> controller;

    QString AudioFolder() const { return audio.path() + "/audio"; }
    QString SettingsPath() const { return QString::fromStdString((folder->data / "general_settings.vand").string()); }

    void Start()
    {
        controller = std::make_unique<MusicalMainController>(&engine, &factory);
        QVERIFY(controller->GetQmlObject());
        QCoreApplication::sendPostedEvents();
    }

    void Quit()
    {
        controller.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString DialogProperty(const char* name) const
    {
        auto* dialog = controller->GetMessageDialog();
        return dialog && dialog->GetQmlObject() ? dialog->GetQmlObject()->property(name).toString() : QString();
    }

    // The Audio Manager's entries, in a dialog opened now, and its preselected entry.
    QStringList AudioManagerEntries(int* preselected = nullptr)
    {
        if (!QMetaObject::invokeMethod(controller->GetQmlObject()->property("menu").value<QObject*>(),
                                       "audioManagerClicked"))
            return {QStringLiteral("no Audio Manager")};
        auto* manager = controller->GetAudioManager();
        if (!manager)
            return {QStringLiteral("no Audio Manager")};
        QObject* dialog = manager->GetQmlObject();
        if (preselected)
            *preselected = dialog->property("outputDeviceIndex").toInt();
        QStringList entries = dialog->property("outputDeviceModel").toStringList();
        manager->SetVisible(false);
        return entries;
    }

    // The Output Paths window's device entries, as it is opened now.
    QStringList OutputPathEntries()
    {
        QMetaObject::invokeMethod(controller.get(), "ShowOutputPaths_");
        auto* paths = controller->GetOutputPathsManager();
        if (!paths)
            return {QStringLiteral("no Output Paths window")};
        QStringList entries = paths->GetQmlObject()->property("deviceList").toStringList();
        paths->SetVisible(false);
        return entries;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(audio.isValid());
        // Every client of this process (the engine, the device list, pactl and
        // the recordings) reaches the test's own server, which is not there yet.
        qputenv("PULSE_SERVER", ("unix:" + AudioFolder() + "/runtime/pulse/native").toUtf8());
        folder = std::make_unique<app_test::DataFolder>();
        vand::demo::AudioStyle style;
        style.format = vand::demo::AudioStyle::Format::Wav;
        style.sampleRate = 8000;
        style.channels = 1;
        vand::demo::WriteShowFolder(folder->show, vand::demo::DemoShowDefinition(), style);
        vand::qt::PrepareAppQmlEngine(engine);
    }

    void cleanup()
    {
        Quit();
        RunScript("stop-audio", AudioFolder());
        QFile::remove(SettingsPath());
        QCOMPARE(notify::callbackDispatcher->CallbackCount(), std::size_t(0));
    }

    void chosenDeviceOnceTheServerIsUp_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("playsOn"); // the sink that gets the music
        // The Audio Manager's entry after the server's devices ("" for
        // none) and its preselected entry: a missing device stays chosen.
        QTest::addColumn<QString>("missingEntry");
        QTest::addColumn<int>("preselected");
        QTest::addColumn<QString>("message"); // once the sound is back
        QTest::addColumn<QString>("title");
        QTest::newRow("chosen device on the server")
            << "null2"
            << "null2"
            << "" << 2 << QString::fromStdString(OutputDeviceMonitor::BackText())
            << QString(OutputDeviceMonitor::kBackTitle);
        QTest::newRow("chosen device missing: the default device")
            << "gone-card"
            << "null"
            << "gone-card (not available)" << 3 << QString::fromStdString(OutputDeviceMonitor::BackText("gone-card"))
            << QString(OutputDeviceMonitor::kWarningTitle);
    }

    void chosenDeviceOnceTheServerIsUp()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, playsOn);
        QFETCH(QString, missingEntry);
        QFETCH(int, preselected);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QSettings(SettingsPath(), QSettings::IniFormat).setValue("defaultOutputDeviceString", chosen);

        Start();
        auto player = controller->GetPlayer();
        QVERIFY(player->IsOutputLost());
        QCOMPARE(DialogProperty("title"), QString(OutputDeviceMonitor::kLostTitle));
        // No list is known yet: the chosen device stays chosen.
        int entry = -1;
        QCOMPARE(AudioManagerEntries(&entry), (QStringList{"(default)", chosen + " (not available)"}));
        QCOMPARE(entry, 1);
        QCOMPARE(OutputPathEntries(), QStringList{"(default)"});
        controller->Play_();

        QVERIFY(RunScript("start-audio", AudioFolder()));
        QTRY_VERIFY_WITH_TIMEOUT(!player->IsOutputLost(), kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(vand::test::SinksOfOurStreams(), QStringList{playsOn}, kPatienceMs);
        QVERIFY(vand::test::HeardOn(playsOn.toStdString(), kSound, kHearWithinMs));
        QCOMPARE(player->GetOutputDeviceUid(), playsOn == chosen ? chosen.toStdString() : std::string());

        // Said once the engine tells it; true when said.
        QTRY_COMPARE_WITH_TIMEOUT(DialogProperty("text"), message, kPatienceMs);
        QCOMPARE(DialogProperty("title"), title);
        QCOMPARE(vand::test::SinksOfOurStreams(), QStringList{playsOn});

        const QStringList sinks{"(default)", "Null Output (null)", "Null Output (null2)"};
        entry = -1;
        QCOMPARE(AudioManagerEntries(&entry), missingEntry.isEmpty() ? sinks : sinks + QStringList{missingEntry});
        QCOMPARE(entry, preselected);
        QCOMPARE(OutputPathEntries(), sinks);
        // The choice stays in the settings for when the device is there.
        QCOMPARE(QSettings(SettingsPath(), QSettings::IniFormat).value("defaultOutputDeviceString").toString(), chosen);
    }
};

QTEST_MAIN(TestAudioLateServer)
#include "tst_audio_lateserver.moc"
