// The Audio Manager dialog over its controller, offscreen, on the test sound
// server's devices ("null" and "null2", both "Null Output") and the
// product's engine with scripted device and volume answers.

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "../app/AppFixture.h"
#include "QmlWarningGuard.h"
#include "SoundServer.h"
#include "app/AppQmlEngineSetup.h"
#include "audio/AudioManagerController.h"
#include "sfx/DeviceControlWin32.h"

using app_test::DataFolder;
using app_test::EngineScript;
using app_test::TestEngine;
using vand::qt::AudioManagerController;

// Each test builds a fresh controller over a fresh scripted engine, while one QML engine, prepared
// once, serves the whole run. The tests drive the dialog through its properties and the invokable
// signals of named children, as a user's clicks would.
class TestAudioManager : public QObject
{
    Q_OBJECT
private:
    // Made once in initTestCase; every test's engine reads its show and data folders.
    std::unique_ptr<DataFolder> folder;
    QQmlApplicationEngine qml;
    // The answers the engine gives: its device, volume and failures. Tests set them before Open,
    // or between Open and OK, to model a player that changes meanwhile.
    std::shared_ptr<EngineScript> script;
    std::shared_ptr<TestEngine> engine;
    std::unique_ptr<AudioManagerController> manager;
    // Borrowed from the controller and only valid while manager lives; cleanup clears it together
    // with manager.
    QObject* window = nullptr;

    // Shows the dialog as a user would open it, optionally with a device chosen earlier. Any QML
    // warning raised while building or showing it fails the test. The dialog must start hidden, so
    // the visible state the tests see comes from SetVisible(true).
    void Open(std::optional<std::string> chosen = std::nullopt)
    {
        vand::test::QmlWarningGuard guard;
        manager = std::make_unique<AudioManagerController>(&qml, engine, nullptr, chosen);
        window = manager->GetQmlObject();
        QVERIFY(window);
        QCOMPARE(window->property("visible").toBool(), false);
        manager->SetVisible(true);
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

    // The dialog's entry of a device id ("" for the default device).
    int EntryOf(const std::string& deviceId) const
    {
        // An empty id is the "(default)" entry, which always heads the list.
        if (deviceId.empty())
            return 0;
        // Devices follow "(default)" in the controller's order, so device i is entry i + 1: the
        // second listed device is entry 2.
        const auto& devices = manager->GetDevices();
        for (size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].narrowId == deviceId)
                return static_cast<int>(i) + 1;
        }
        // -1 for an id the server does not list, such as "gone-card"; such a device only ever
        // shows as the extra entry after the list.
        return -1;
    }

    // Invokes okButton's clicked signal as a click would, with the same warning guard as Open.
    void Ok()
    {
        vand::test::QmlWarningGuard guard;
        QVERIFY(QMetaObject::invokeMethod(window->findChild<QObject*>(QStringLiteral("okButton")), "clicked"));
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

private slots:
    void initTestCase()
    {
        // A missing or broken sound server fails the run rather than skipping it, since every row
        // needs its devices.
        const QString problem = vand::test::SoundServerProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(problem));
        // Windows list the devices as the server last told them: once it has.
        QTRY_VERIFY_WITH_TIMEOUT(vand::audio::DeviceControlWin32().KnownOutputDevices().has_value(), 10000);
        folder = std::make_unique<DataFolder>();
        // Done once: every controller in the run builds its dialog on this one engine.
        vand::qt::PrepareAppQmlEngine(qml);
    }

    // A new script and engine per test, so volumes and device answers set by one test never reach
    // the next.
    void init()
    {
        script = std::make_shared<EngineScript>();
        engine = std::make_shared<TestEngine>(folder->show.string(), folder->data.string(), script);
    }

    void cleanup()
    {
        // The controller goes first, then the engine it was given. Processing the deferred
        // deletions destroys objects the dialog queued for deletion now, instead of leaving them
        // pending on the shared QML engine into the next test.
        manager.reset();
        window = nullptr;
        engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A device the player reports that is not listed (its output lost, say)
    // is listed last and preselected.
    void listsAndPreselectsThePlayersDevice_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("selected"); // the device whose entry is preselected
        QTest::addColumn<QString>("missing");  // the entry after the devices ("" for none)
        QTest::newRow("system default") << ""
                                        << ""
                                        << "";
        QTest::newRow("first Null Output") << "null"
                                           << "null"
                                           << "";
        QTest::newRow("second Null Output") << "null2"
                                            << "null2"
                                            << "";
        QTest::newRow("a device that is gone") << "gone-card"
                                               << "gone-card"
                                               << "gone-card (not available)";
    }

    void listsAndPreselectsThePlayersDevice()
    {
        QFETCH(QString, current);
        QFETCH(QString, selected);
        QFETCH(QString, missing);
        script->outputDevice = current.toStdString();
        Open();
        const QStringList names = window->property("outputDeviceModel").toStringList();
        const auto listed = static_cast<qsizetype>(manager->GetDevices().size());
        // One entry for "(default)", plus one more for a missing device. With two listed devices
        // and the "gone-card" row, that makes 4 names and a preselected index of 3 (listed + 1).
        QCOMPARE(names.size(), listed + (missing.isEmpty() ? 1 : 2));
        QCOMPARE(names.value(0), QStringLiteral("(default)"));
        QVERIFY(EntryOf("null") > 0 && EntryOf("null2") > 0);
        // The two devices of one description are told apart by their ids.
        QCOMPARE(names.value(EntryOf("null")), QStringLiteral("Null Output (null)"));
        QCOMPARE(names.value(EntryOf("null2")), QStringLiteral("Null Output (null2)"));
        if (missing.isEmpty()) {
            // For a listed or default device the preselected entry is its own, found through
            // EntryOf.
            QCOMPARE(window->property("outputDeviceIndex").toInt(), EntryOf(selected.toStdString()));
        } else {
            QCOMPARE(names.last(), missing);
            QCOMPARE(window->property("outputDeviceIndex").toInt(), listed + 1);
        }
        // Nothing is stored before OK.
        QCOMPARE(manager->GetOutputDeviceUid(), QString());
        QCOMPARE(manager->GetOutputVolume(), 0.0);
    }

    void okHandsOnTheChosenDevice_data()
    {
        QTest::addColumn<QString>("chosen"); // "-" for no entry
        QTest::addColumn<QString>("deviceId");
        QTest::newRow("(default)") << ""
                                   << "";
        QTest::newRow("second Null Output") << "null2"
                                            << "null2";
        QTest::newRow("nothing selected") << "-"
                                          << "";
    }

    void okHandsOnTheChosenDevice()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, deviceId);
        script->outputDevice = "null";
        Open();
        QSignalSpy updated(manager.get(), &AudioManagerController::audioSettingsUpdated);
        // Setting the index stands in for the user's pick. -1 (no entry) hands on "", the same as
        // choosing "(default)".
        QVERIFY(window->setProperty("outputDeviceIndex", chosen == "-" ? -1 : EntryOf(chosen.toStdString())));
        Ok();
        // OK emits exactly one update and hides the dialog.
        QCOMPARE(updated.count(), 1);
        QCOMPARE(manager->GetOutputDeviceUid(), deviceId);
        QCOMPARE(window->property("visible").toBool(), false);
    }

    // The chosen device stays chosen while it is missing (the player then
    // plays through the default device and reports that): OK hands it on
    // until the user picks another. Guards against OK saving the default
    // device in its place, so that the show never goes back to it.
    void okKeepsAChosenDeviceThatIsMissing_data()
    {
        QTest::addColumn<QString>("chosen"); // "-" for none given: the player's device
        QTest::addColumn<QString>("inUse");  // what the player reports
        QTest::addColumn<QString>("entry");  // the entry preselected
        QTest::addColumn<QString>("picked"); // the device picked before OK ("-" for none)
        QTest::addColumn<QString>("handedOn");
        QTest::newRow("missing, the player on the default device") << "gone-card"
                                                                   << ""
                                                                   << "gone-card (not available)"
                                                                   << "-"
                                                                   << "gone-card";
        QTest::newRow("missing, the player's output lost") << "-"
                                                           << "gone-card"
                                                           << "gone-card (not available)"
                                                           << "-"
                                                           << "gone-card";
        QTest::newRow("missing, the default picked instead") << "gone-card"
                                                             << ""
                                                             << "gone-card (not available)"
                                                             << ""
                                                             << "";
        QTest::newRow("missing, another device picked instead") << "gone-card"
                                                                << ""
                                                                << "gone-card (not available)"
                                                                << "null"
                                                                << "null";
        QTest::newRow("listed, the player not there yet") << "null2"
                                                          << "null"
                                                          << "Null Output (null2)"
                                                          << "-"
                                                          << "null2";
        QTest::newRow("the default, the player not there yet") << ""
                                                               << "null"
                                                               << "(default)"
                                                               << "-"
                                                               << "";
    }

    void okKeepsAChosenDeviceThatIsMissing()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, inUse);
        QFETCH(QString, entry);
        QFETCH(QString, picked);
        QFETCH(QString, handedOn);
        script->outputDevice = inUse.toStdString();
        // The second argument is the device chosen earlier, which may differ from what the player
        // reports; "-" opens with none, so the player's device is used.
        Open(chosen == "-" ? std::nullopt : std::optional<std::string>(chosen.toStdString()));
        const QStringList names = window->property("outputDeviceModel").toStringList();
        // value() gives an empty string for an index out of range, so a wrong preselection fails
        // the comparison instead of reading past the list.
        QCOMPARE(names.value(window->property("outputDeviceIndex").toInt()), entry);
        // With "-" the preselection stands, so OK must hand on the missing device's own id, not
        // "".
        if (picked != "-")
            QVERIFY(window->setProperty("outputDeviceIndex", EntryOf(picked.toStdString())));
        QSignalSpy updated(manager.get(), &AudioManagerController::audioSettingsUpdated);
        Ok();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(manager->GetOutputDeviceUid(), handedOn);
    }

    void enterInTheClosedListConfirms()
    {
        Open();
        QSignalSpy updated(manager.get(), &AudioManagerController::audioSettingsUpdated);
        QVERIFY(window->setProperty("outputDeviceIndex", EntryOf("null2")));
        // Enter on the closed list confirms as OK does: one update, with the picked device stored.
        QVERIFY(QMetaObject::invokeMethod(window->findChild<QObject*>(QStringLiteral("deviceList")), "enterPressed"));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(manager->GetOutputDeviceUid(), QStringLiteral("null2"));
    }

    // The slider is hidden: untouched, OK hands on the player's volume as it
    // is at that moment, not the slider's rounding of it.
    void untouchedVolumeIsHandedOnAsIs_data()
    {
        QTest::addColumn<double>("atOpen");
        QTest::addColumn<double>("atOk");
        QTest::newRow("silent") << 0.0 << 0.0;
        QTest::newRow("half") << 0.5 << 0.5;
        QTest::newRow("unity") << 1.0 << 1.0;
        QTest::newRow("above unity") << 1.5 << 1.5;
        QTest::newRow("changed meanwhile (OSC)") << 0.5 << 0.25;
    }

    void untouchedVolumeIsHandedOnAsIs()
    {
        QFETCH(double, atOpen);
        QFETCH(double, atOk);
        script->volume = atOpen;
        Open();
        // Changed after opening: OK reads the player's volume again, so the row "changed
        // meanwhile" hands on 0.25, not the 0.5 seen at opening.
        script->volume = atOk;
        Ok();
        QCOMPARE(manager->GetOutputVolume(), atOk);
    }

    void movedSliderHandsOnItsGain_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("gain");
        QTest::newRow("top, 0 dB") << 1.0 << 1.0;
        // Gains are 10^(dB/20): -6 dB is about 0.5012 and -80 dB is 0.0001. The positions are the
        // slider's places for those gains, checked in reverse by sliderStartsAtThePlayersVolume.
        QTest::newRow("zero mark, -6 dB") << 0.7866278611 << std::pow(10.0, -6.0 / 20.0);
        QTest::newRow("bottom, -80 dB") << 0.04076220398 << 0.0001;
    }

    void movedSliderHandsOnItsGain()
    {
        QFETCH(double, position);
        QFETCH(double, gain);
        // 0.3 differs from every row's gain, so a passing row shows that the moved slider, not the
        // player's volume, was handed on.
        script->volume = 0.3;
        Open();
        QVERIFY(window->setProperty("outputVolume", position));
        Ok();
        // A relative tolerance of one millionth of the gain, about 1e-10 at the bottom row. On
        // failure the message shows the value to 12 digits.
        QVERIFY2(std::abs(manager->GetOutputVolume() - gain) < gain * 1e-6,
                 qPrintable(QString::number(manager->GetOutputVolume(), 'g', 12)));
    }

    void sliderStartsAtThePlayersVolume_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("position");
        QTest::newRow("unity") << 1.0 << 1.0;
        QTest::newRow("-6 dB") << std::pow(10.0, -6.0 / 20.0) << 0.7866278611;
        // Out-of-range volumes clamp: silence sits at the bottom position and 1.5 at the top.
        QTest::newRow("silent: the minimum") << 0.0 << 0.04076220398;
        QTest::newRow("above unity: the top") << 1.5 << 1.0;
    }

    void sliderStartsAtThePlayersVolume()
    {
        QFETCH(double, volume);
        QFETCH(double, position);
        script->volume = volume;
        Open();
        QVERIFY(std::abs(window->property("outputVolume").toDouble() - position) < 1e-6);
        // The slider is positioned even though it is hidden.
        QCOMPARE(window->findChild<QObject*>(QStringLiteral("volumeSlider"))->property("visible").toBool(), false);
    }

    // An entry past the list is refused whole: no signal, nothing stored.
    void entryPastTheListIsAnError()
    {
        script->volume = 0.5;
        Open();
        QVERIFY(window->setProperty("outputDeviceIndex", EntryOf("null2")));
        // The first OK stores null2 at volume 0.5. The spies are made afterwards, so they count
        // only the second OK.
        Ok();
        QSignalSpy updated(manager.get(), &AudioManagerController::audioSettingsUpdated);
        QSignalSpy errors(manager.get(), &vand::qt::QmlController::error);
        script->volume = 0.25;
        const int past = static_cast<int>(manager->GetDevices().size()) + 1;
        QVERIFY(window->setProperty("outputDeviceIndex", past));
        // The dialog keeps the out-of-range index; only the controller refuses it, at OK.
        QCOMPARE(window->property("outputDeviceIndex").toInt(), past);
        Ok();
        QCOMPARE(updated.count(), 0);
        QCOMPARE(errors.count(), 1);
        // The error signal carries its title as the second argument.
        QCOMPARE(errors.at(0).at(1).value<std::string>(), std::string("Error Configuring Audio"));
        QCOMPARE(manager->GetOutputDeviceUid(), QStringLiteral("null2"));
        // The stored values stay those of the first OK, even though the player's volume is now
        // 0.25.
        QCOMPARE(manager->GetOutputVolume(), 0.5);
    }

    void playerFailureLeavesTheConstructor()
    {
        script->failDeviceQuery = true;
        // Construction asks the player for its device, so a scripted failure or a null engine both
        // throw std::runtime_error from the constructor.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AudioManagerController(&qml, engine, nullptr));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AudioManagerController(&qml, nullptr, nullptr));
    }

    void dialogIsFixedInSize()
    {
        Open();
        auto* dialog = qobject_cast<QWindow*>(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("Audio Manager"));
        QCOMPARE(dialog->width(), 360);
        // Equal minimum, maximum and current sizes keep the window from being resized; its width
        // is fixed at 360.
        QCOMPARE(dialog->minimumSize(), dialog->size());
        QCOMPARE(dialog->maximumSize(), dialog->size());
        QCOMPARE(dialog->modality(), Qt::ApplicationModal);
    }
};

// QTEST_MAIN provides the application object that the QML dialog and its windows need.
QTEST_MAIN(TestAudioManager)
#include "tst_audiomanager.moc"
