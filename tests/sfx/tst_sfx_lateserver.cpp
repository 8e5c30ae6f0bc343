#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <fstream>
#include <memory>

#include "AudioFixtures.h"
#include "SoundServer.h"
#include "sfx/PackagedVorbisFile.h"
#include "sfx/SfxPlayerImpl.h"

using vand::audio::PackagedVorbisFile;
using vand::audio::SfxException;
using vand::audio::SfxPlayerImpl;
using vand::audio::sfx::SfxDto;
using vand_audio::SoundFileFormat;

namespace {

// Well above silence (0), well below the tone's level.
constexpr double kSound = 0.01;

// A private sound server in `folder` (scripts/start-audio, scripts/stop-audio).
bool RunScript(const char* script, const QString& folder)
{
    QProcess process;
    process.start(QStringLiteral(VAND_SCRIPTS_DIR "/") + QLatin1String(script), {folder});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// A program started before its sound server: PULSE_SERVER names the socket of
// a daemon of the test's own, which the test starts only after the first
// plays. Plays made while no server runs are refused and reported, and they
// must not leave the sound effects silent once the server is up.
class TestSfxLateServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void heardOnceTheServerIsUp();

private:
    QString audioFolder() const { return dir_.path() + "/audio"; }

    QTemporaryDir dir_;
    std::unique_ptr<PackagedVorbisFile> tone_;
    std::shared_ptr<QThreadPool> playPool_ = std::make_shared<QThreadPool>();
    std::shared_ptr<QThreadPool> fadePool_ = std::make_shared<QThreadPool>();
    std::shared_ptr<QThreadPool> stopPool_ = std::make_shared<QThreadPool>();
};

void TestSfxLateServer::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Every client of this process, the test's recordings included, reaches
    // the test's own server, which is not there yet.
    qputenv("PULSE_SERVER", ("unix:" + audioFolder() + "/runtime/pulse/native").toUtf8());
    const QString tone = dir_.filePath("tone.sfx");
    std::ofstream(tone.toStdString(), std::ios::binary)
        << vand_audio::fixtures::Sine(SoundFileFormat::OggVorbis, 44100, 2, 1.0, 440.0, 0.5);
    tone_ = std::make_unique<PackagedVorbisFile>(tone.toStdString());
    QSignalSpy ready(tone_.get(), &PackagedVorbisFile::isReady);
    QVERIFY(ready.wait(10000));
}

void TestSfxLateServer::cleanupTestCase()
{
    RunScript("stop-audio", audioFolder());
}

void TestSfxLateServer::heardOnceTheServerIsUp()
{
    // Runs report from pool threads while this thread reads the counts: they
    // count into atomics (a QSignalSpy appends on the emitting thread).
    std::atomic<int> failed{0};
    std::atomic<int> started{0};
    SfxPlayerImpl player(SfxDto::builder().name("Late").eventId("sfx.late").repeats(-1).build(), playPool_, stopPool_,
                         fadePool_);
    player.UseFile(tone_.get());
    connect(
        &player, &SfxPlayerImpl::outputFailed, &player, [&failed] { ++failed; }, Qt::DirectConnection);
    connect(
        &player, &SfxPlayerImpl::outputStarted, &player, [&started] { ++started; }, Qt::DirectConnection);

    // No server: the first play fails (at once, or from its run while the
    // library has not heard from the server yet), every later one at once.
    player.Play(0.0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.load(), 1, 10000);
    QTRY_VERIFY(player.Done());
    QVERIFY_THROWS_EXCEPTION(SfxException, player.SetOutputDevice(L"null"));
    player.Play(0.0);
    QCOMPARE(failed.load(), 2);
    QVERIFY(player.Done());
    QCOMPARE(started.load(), 0);

    QVERIFY(RunScript("start-audio", audioFolder()));
    // A play that finds no server asks for it again, so a play soon after
    // starts; nobody else lists the devices meanwhile. Each try is one play.
    const auto playStarts = [&] {
        const int before = failed.load();
        player.Play(0.0);
        return failed.load() == before;
    };
    QVERIFY(QTest::qWaitFor(playStarts, 10000));
    const int refused = failed.load();
    QTRY_COMPARE_WITH_TIMEOUT(started.load(), 1, 10000);
    QVERIFY(vand::test::HeardOn("null", kSound, 10000));
    QCOMPARE(failed.load(), refused);
    player.SetOutputDevice(L"null");
    player.Stop(true);
    QTRY_VERIFY_WITH_TIMEOUT(player.Done(), 10000);
}

QTEST_GUILESS_MAIN(TestSfxLateServer)
#include "tst_sfx_lateserver.moc"
