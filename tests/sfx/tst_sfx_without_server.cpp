#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "SfxShow.h"
#include "StallingServer.h"
#include "sfx/ActiveAudioListModel.h"
#include "sfx/SfxPlayer.h"
#include "sfx/SfxPlayerConnectionMediator.h"
#include "sfx/SfxPlayerControllerImpl.h"

using vand::audio::SfxPlayer;
using vand::audio::SfxPlayerConnectionMediator;
using vand::audio::SfxPlayerControllerImpl;
using vand::audio::sfx::SfxDto;
using vand::sfx::ActiveAudioListModel;

// The player controller where no sound server gives an output: PULSE_SERVER
// names a socket that nobody serves (its CTest entry sets it), or, with
// VAND_TEST_SOUND_SERVER=hung, a server of the test's own that takes the
// connection and never answers, so that every play comes before the library
// knows whether there is an output. No sound can reach an output, and every
// play says so. A play reported as started would keep its row playing, its
// player not done and a voice taken for ever, while nothing is heard.
class TestSfxWithoutServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void playIsRefusedAndReported_data();
    void playIsRefusedAndReported();
    void clientsWaitIsOver();

private:
    // The id of the event's player: ids are given in order from 1.
    quint64 playerIdOf(const std::string& eventId)
    {
        const auto player = controller_->GetPlayer(eventId);
        for (quint64 id = 1; player && id < 1000; ++id) {
            try {
                if (controller_->GetPlayer(id) == player)
                    return id;
            } catch (const std::out_of_range&) {
            }
        }
        return 0;
    }

    QTemporaryDir dir_;
    vand::test::StallingServer hung_;
    std::unique_ptr<vand::test::SfxShow> show_;
    SfxPlayerControllerImpl* controller_ = nullptr;
    std::shared_ptr<ActiveAudioListModel> list_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    std::string knock_;
};

void TestSfxWithoutServer::initTestCase()
{
    // Before anything of the library reaches for a sound server.
    if (qgetenv("VAND_TEST_SOUND_SERVER") == "hung") {
        QVERIFY(hung_.Start());
        qputenv("PULSE_SERVER", "tcp:127.0.0.1:" + QByteArray::number(hung_.Port()));
    } else {
        QVERIFY2(!vand::test::SoundServerSilent().isEmpty(), "a sound server answers: this test needs none");
    }
    vand::test::InstallDemoCatalogue(dir_);
    show_ = std::make_unique<vand::test::SfxShow>();
    controller_ = show_->Controller();
    list_ = controller_->getActiveAudioList();
    tester_ =
        std::make_unique<QAbstractItemModelTester>(list_.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy ready(controller_, &SfxPlayerControllerImpl::sfxIsReady);
    knock_ = show_->Add("knock", "Knock");
    controller_->onSoundEffectsChanged();
    QVERIFY(ready.wait(10000));
}

void TestSfxWithoutServer::cleanup()
{
    // Ends whatever a failed test left running.
    controller_->stop(true);
    QTRY_COMPARE_WITH_TIMEOUT(list_->rowCount(), 0, 10000);
}

void TestSfxWithoutServer::cleanupTestCase()
{
    tester_.reset();
    show_.reset();
}

void TestSfxWithoutServer::playIsRefusedAndReported_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("by event id") << "event id";
    QTest::newRow("by player id") << "player id";
    QTest::newRow("the list's play button") << "onPlaySfx";
    QTest::newRow("seventeen times, more than there are voices") << "seventeen";
}

// The play is taken, and answered once the library has asked the sound
// server: never playingSfx, never a row, an error for each play that names the
// missing output, and the player is done. The answer is the same whether the
// library had heard from the server before the play or not; this guards
// against a play made before the answer being reported as played and listed,
// and refused only by its run.
void TestSfxWithoutServer::playIsRefusedAndReported()
{
    QFETCH(QString, how);
    const quint64 id = playerIdOf(knock_);
    QVERIFY(id != 0);
    QSignalSpy playing(controller_, &SfxPlayerControllerImpl::playingSfx);
    QSignalSpy errors(controller_, &SfxPlayerControllerImpl::soundEffectError);
    QSignalSpy listed(list_.get(), &QAbstractItemModel::rowsInserted);
    int plays = 1;
    if (how == "event id") {
        QCOMPARE(controller_->play(knock_), id);
    } else if (how == "player id") {
        QVERIFY(controller_->play(id));
    } else if (how == "onPlaySfx") {
        controller_->onPlaySfx(id);
    } else {
        plays = 17;
        for (int i = 0; i < plays; ++i)
            QVERIFY(controller_->play(id));
    }
    // Answered from the event loop, whatever the library knew at the play.
    QCOMPARE(errors.count(), 0);
    QVERIFY(!controller_->Done(id));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), plays, 10000);
    QCOMPARE(playing.count(), 0);
    QCOMPARE(listed.count(), 0);
    for (const QList<QVariant>& error : errors) {
        QCOMPARE(error.at(0).toString(), QString("error"));
        const QString message = error.at(1).toString();
        QVERIFY2(message.contains("Knock") && message.contains("no audio output"), qPrintable(message));
        QCOMPARE(error.at(2).toString(), QString::fromStdString(knock_));
    }
    QVERIFY(controller_->Done(id));
    QCOMPARE(list_->rowCount(), 0);
}

// A client that plays and then waits for its sound's end gets its answer at
// once, not never; the failure reaches the mediator's listeners.
void TestSfxWithoutServer::clientsWaitIsOver()
{
    QSignalSpy errors(SfxPlayerConnectionMediator::instance(), &SfxPlayerConnectionMediator::soundEffectError);
    auto doneSignal = std::make_shared<std::promise<bool>>();
    std::future<bool> done = doneSignal->get_future();
    std::thread client([doneSignal] {
        SfxPlayer player(SfxDto::builder().name("Client knock").effectId("knock").eventId("sfx.client").build());
        player.Play(0.0);
        player.WaitUntilDone();
        doneSignal->set_value(player.Done());
    });
    const auto over = [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    const bool answered = QTest::qWaitFor(over, 10000);
    // A client still waiting is released before the test ends.
    if (!answered) {
        controller_->stop(true);
        if (!QTest::qWaitFor(over, 10000))
            client.detach();
    }
    if (client.joinable())
        client.join();
    QVERIFY(answered);
    QVERIFY(done.get());
    QCOMPARE(list_->rowCount(), 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(2).toString(), QString("sfx.client"));
}

QTEST_GUILESS_MAIN(TestSfxWithoutServer)
#include "tst_sfx_without_server.moc"
