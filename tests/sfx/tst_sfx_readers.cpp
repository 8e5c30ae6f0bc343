/*
 * Tests the two sound readers against fixture files written to a temporary directory.
 * PackagedVorbisFile is expected to stay empty until it emits isReady or loadFailed. UserAudioFile
 * is expected to decode to 16-bit PCM, to throw from its constructor for files it refuses at once,
 * and to signal failures found later. Each test writes fixture bytes with write(), builds a reader
 * and waits on a QSignalSpy before checking Read(), Duration() and the format getters.
 * GlobalPoolHeld lets the packaged test inspect a reader before its load can run.
 */
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <fstream>
#include <memory>

#include "AudioFixtures.h"
#include "sfx/CustomAudioParameters.h"
#include "sfx/PackagedVorbisFile.h"
#include "sfx/UserAudioFile.h"

using vand::audio::PackagedVorbisFile;
using vand::audio::UserAudioFile;
using vand_audio::SoundFileFormat;
namespace fixtures = vand_audio::fixtures;

// Registers std::string as a meta-type so QTest data columns can hold fixture bytes and expected
// exception texts.
Q_DECLARE_METATYPE(std::string)

namespace {

// Keeps every thread of Qt's global pool busy while alive, so that a load
// handed to it waits. The tasks share the semaphores: a task released by the
// destructor may still be inside acquire() when the holder is gone.
class GlobalPoolHeld
{
public:
    GlobalPoolHeld()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        // One blocking task is started per thread the pool may run, so every thread is taken.
        count_ = pool->maxThreadCount();
        for (int i = 0; i < count_; ++i)
            pool->start([gate = gate_] {
                // Each task announces itself before blocking, so the constructor can count the
                // threads that are taken.
                gate->started.release();
                // Blocks until the destructor hands out count_ permits.
                gate->release.acquire();
            });
        // Waits for all count_ tasks to be running; without this a thread could still be free and
        // the load under test could start early.
        gate_->started.acquire(count_);
    }
    // Releases one permit per task; each task holds its own copy of gate_, so the semaphores
    // outlive this object.
    ~GlobalPoolHeld() { gate_->release.release(count_); }

private:
    struct Gate
    {
        QSemaphore started;
        QSemaphore release;
    };
    int count_ = 0;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Returns a thrown CustomAudioException as "priority: message", or "nothing" if call returns;
// other exception types propagate. A "warning" priority with the message "Error decoding audio
// file: 2" gives the text compared in userFileRefused.
std::string caught(const std::function<void()>& call)
{
    try {
        call();
    } catch (const vand::sfx::CustomAudioException& e) {
        return e.Priority() + ": " + e.Message();
    }
    return "nothing";
}

} // namespace

class TestSfxReaders : public QObject
{
    Q_OBJECT

private slots:
    void packagedLoadsInTheBackground();
    void packagedFailureIsReported_data();
    void packagedFailureIsReported();
    void userFileDecodes_data();
    void userFileDecodes();
    void userFileRefused_data();
    void userFileRefused();
    void userFileFailingMidwayIsReported();
    void userFileDestroyedWhileDecoding();

private:
    // Writes bytes to name inside dir_, replacing any earlier file, and returns the full path; a
    // failed write only warns, so the test then fails on the reader's behaviour.
    QString write(const QString& name, const std::string& bytes)
    {
        const QString path = dir_.filePath(name);
        std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        if (!out)
            qWarning("Cannot write the fixture %s (disk full?)", qPrintable(path));
        return path;
    }

    // Every fixture path lives here; the directory and its files are removed with the test object.
    QTemporaryDir dir_;
};

// Empty until isReady; then the whole sound, the same range on every call.
void TestSfxReaders::packagedLoadsInTheBackground()
{
    // One second of stereo 44.1 kHz audio; as 16-bit PCM that is 44100 frames × 2 channels × 2
    // bytes = 176400 bytes, the size checked once ready.
    const QString path = write("one-second.sfx", fixtures::Sine(SoundFileFormat::OggVorbis, 44100, 2, 1.0));
    std::unique_ptr<PackagedVorbisFile> file;
    std::unique_ptr<QSignalSpy> ready;
    {
        // The pool stays held only inside this block, so each check in it sees the reader before
        // its load can run; leaving the block frees the pool.
        GlobalPoolHeld held;
        file = std::make_unique<PackagedVorbisFile>(path.toStdString());
        // The spy is connected while the pool is still held, so isReady cannot be emitted before
        // it listens.
        ready = std::make_unique<QSignalSpy>(file.get(), &PackagedVorbisFile::isReady);
        const auto [begin, end] = file->Read();
        QCOMPARE(begin, end);
        QCOMPARE(file->Duration(), 0.0f);
        QCOMPARE(file->ChannelCount(), 0u);
        QCOMPARE(file->SampleRate(), 0.0);
        QCOMPARE(file->BitsPerSample(), 0);
    }
    QVERIFY(ready->wait(10000));
    QCOMPARE(ready->count(), 1);
    const auto [begin, end] = file->Read();
    QCOMPARE(end - begin, 44100 * 2 * 2);
    // A second Read() returns the same pair, so reading neither consumes nor moves the buffer.
    QCOMPARE(file->Read(), std::make_pair(begin, end));
    QCOMPARE(file->Duration(), 1.0f);
    QCOMPARE(file->ChannelCount(), 2u);
    QCOMPARE(file->SampleRate(), 44100.0);
    QCOMPARE(file->BitsPerSample(), 16);
    QCOMPARE(file->Path(), path.toStdString());
}

void TestSfxReaders::packagedFailureIsReported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("message");
    const std::string ogg = fixtures::Sine(SoundFileFormat::OggVorbis, 44100, 2, 1.0);
    // Empty bytes mean no file is written, so the path names a file that does not exist.
    QTest::newRow("missing") << "missing.sfx" << std::string() << "SFX File Failed to Open: %1";
    QTest::newRow("truncated") << "cut.sfx" << fixtures::Truncated(ogg, ogg.size() / 2)
                               << "%1: The Ogg Vorbis data is truncated.";
    // Valid audio in the wrong container under an .sfx name.
    QTest::newRow("WAV inside") << "wav.sfx" << fixtures::Sine(SoundFileFormat::Wav16, 44100, 2, 0.1)
                                << "%1: This is not Ogg Vorbis data.";
}

// A file that cannot be played is reported once, by signal; the reader
// stays empty and never becomes ready.
void TestSfxReaders::packagedFailureIsReported()
{
    QFETCH(QString, name);
    QFETCH(std::string, bytes);
    QFETCH(QString, message);
    // Only rows with bytes get a file on disk.
    const QString path = bytes.empty() ? dir_.filePath(name) : write(name, bytes);
    PackagedVorbisFile file(path.toStdString());
    QSignalSpy ready(&file, &PackagedVorbisFile::isReady);
    QSignalSpy failed(&file, &PackagedVorbisFile::loadFailed);
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QString("error"));
    // The message column holds %1, which is replaced by the full path the reader was given.
    QCOMPARE(failed.at(0).at(1).toString(), message.arg(path));
    QCOMPARE(ready.count(), 0);
    const auto [begin, end] = file.Read();
    QCOMPARE(begin, end);
    QCOMPARE(file.Duration(), 0.0f);
    QCOMPARE(file.BitsPerSample(), 0);
}

void TestSfxReaders::userFileDecodes_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("asUrl");
    QTest::newRow("WAV 2.7 s") << int(SoundFileFormat::Wav16) << 44100 << 2 << 2.7 << false;
    QTest::newRow("Ogg Vorbis as Int16") << int(SoundFileFormat::OggVorbis) << 48000 << 1 << 1.25 << false;
    QTest::newRow("float WAV as Int16") << int(SoundFileFormat::WavFloat) << 22050 << 2 << 0.5 << false;
    // This row passes the path as a file: URL string, which Path() must return unchanged.
    QTest::newRow("file: URL") << int(SoundFileFormat::Flac) << 44100 << 1 << 0.3 << true;
}

// Decoded off the thread into 16-bit PCM; the duration is frames / rate.
void TestSfxReaders::userFileDecodes()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, seconds);
    QFETCH(bool, asUrl);
    const QString path = write(QString("user-%1").arg(QTest::currentDataTag()),
                               fixtures::Sine(SoundFileFormat(format), rate, channels, seconds));
    const std::string given = asUrl ? QUrl::fromLocalFile(path).toString().toStdString() : path.toStdString();
    UserAudioFile file(given);
    QSignalSpy ready(&file, &UserAudioFile::isReady);
    // Nothing has reached the reader before its thread's event loop runs.
    QCOMPARE(file.Read().first, file.Read().second);
    QCOMPARE(file.Duration(), 0.0f);
    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.count(), 1);
    // Frames are rounded to the nearest integer: 2.7 s at 44100 Hz gives 119070 frames, so stereo
    // 16-bit data is 119070 × 2 × 2 = 476280 bytes.
    const auto frames = std::llround(seconds * rate);
    const auto [begin, end] = file.Read();
    QCOMPARE(end - begin, frames * channels * 2);
    // For the Ogg row, 60000 frames / 48000 Hz gives 1.25 s.
    QCOMPARE(file.Duration(), float(double(frames) / rate));
    QCOMPARE(file.ChannelCount(), unsigned(channels));
    QCOMPARE(file.SampleRate(), double(rate));
    QCOMPARE(file.BitsPerSample(), 16);
    // Float WAV and Ogg Vorbis inputs must also come out as Int16.
    QCOMPARE(file.Format().sampleFormat(), QAudioFormat::Int16);
    QCOMPARE(file.Format().channelCount(), channels);
    QCOMPARE(file.Path(), given);
}

void TestSfxReaders::userFileRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::string>("thrown");
    // Plain text under a .wav name.
    QTest::newRow("unknown format") << "words.wav" << std::string("no sound in here")
                                    << std::string("warning: Error decoding audio file: 2");
    QTest::newRow("missing") << "missing.wav" << std::string() << std::string("warning: Error decoding audio file: 1");
    const std::string ogg = fixtures::Sine(SoundFileFormat::OggVorbis, 44100, 2, 1.0);
    QTest::newRow("truncated Ogg Vorbis") << "cut.ogg" << fixtures::Truncated(ogg, ogg.size() / 2)
                                          << std::string("warning: Error decoding audio file: 2");
    // A rate of 192001 Hz must be refused when the reader is constructed.
    QTest::newRow("192.1 kHz") << "fast.wav" << fixtures::Sine(SoundFileFormat::Wav16, 192001, 1, 0.01)
                               << std::string("warning: Error decoding audio file: 4");
}

void TestSfxReaders::userFileRefused()
{
    QFETCH(QString, name);
    QFETCH(std::string, bytes);
    QFETCH(std::string, thrown);
    const QString path = bytes.empty() ? dir_.filePath(name) : write(name, bytes);
    // The reader is built and destroyed inside the lambda; a refused file has to throw from the
    // constructor, so no reader is left to signal.
    QCOMPARE(caught([&] { UserAudioFile file(path.toStdString()); }), thrown);
}

// An error after the constructor returned is reported by signal, never thrown
// through the event loop, and the reader does not become ready.
void TestSfxReaders::userFileFailingMidwayIsReported()
{
    const std::string flac = fixtures::Sine(SoundFileFormat::Flac, 44100, 2, 2.0);
    // Two thirds of a two-second FLAC stream: the constructor must accept it, and decoding must
    // fail partway.
    const QString path = write("cut.flac", fixtures::Truncated(flac, flac.size() * 2 / 3));
    UserAudioFile file(path.toStdString());
    QSignalSpy ready(&file, &UserAudioFile::isReady);
    QSignalSpy failed(&file, &UserAudioFile::loadFailed);
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QString("warning"));
    // The same priority and text that the constructor throws for the truncated Ogg row, here
    // delivered as signal arguments.
    QCOMPARE(failed.at(0).at(1).toString(), QString("Error decoding audio file: 2"));
    QCOMPARE(ready.count(), 0);
    QCOMPARE(file.Read().first, file.Read().second);
}

// The destructor stops the decoding; nothing reaches the dead reader.
void TestSfxReaders::userFileDestroyedWhileDecoding()
{
    const QString path = write("long.wav", fixtures::Sine(SoundFileFormat::Wav16, 48000, 2, 20.0));
    // Each round destroys the reader right after construction, while a 20-second file is still
    // being decoded.
    for (int i = 0; i < 20; ++i) {
        auto file = std::make_unique<UserAudioFile>(path.toStdString());
        QSignalSpy ready(file.get(), &UserAudioFile::isReady);
        file.reset();
        // Delivers queued events, so an isReady posted by the decoder after destruction would be
        // counted here.
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 0);
    }
}

QTEST_GUILESS_MAIN(TestSfxReaders)
#include "tst_sfx_readers.moc"
