#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>

#include "StallingServer.h"
#include "sfx/DeviceControlWin32.h"

using vand::audio::AudioDevice;
using vand::audio::DeviceControlWin32;

namespace {

// Run as a child with this variable set, the program lists the devices:
// "thrice", three times once the list is known, printing how many it found
// each time; "on-input", once for each line on its standard input (once the
// list is known), printing their ids; "at-once", once for each line without
// waiting, printing how many it found and whether the list was known.
constexpr char kChildVariable[] = "TST_SFX_DEVICES_CHILD";
constexpr char kNoServerLine[] = "No audio output devices found: no sound server answers.\n";

QStringList narrowIds(const std::vector<AudioDevice>& devices)
{
    QStringList ids;
    for (const AudioDevice& device : devices)
        ids << QString::fromStdString(device.narrowId);
    return ids;
}

const AudioDevice* find(const std::vector<AudioDevice>& devices, const char* narrowId)
{
    for (const AudioDevice& device : devices) {
        if (device.narrowId == narrowId)
            return &device;
    }
    return nullptr;
}

// pactl against the test's sound server; its standard output.
QByteArray pactl(const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start("pactl", arguments);
    const bool finished = process.waitForFinished(10000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput().trimmed();
}

// A private sound server in `folder` (scripts/start-audio, scripts/stop-audio).
bool runAudioScript(const char* script, const QString& folder)
{
    QProcess process;
    process.start(QStringLiteral(VAND_SCRIPTS_DIR "/") + QLatin1String(script), {folder});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The list once the library's connection has an answer from the server
// (the calls never wait for it).
std::vector<AudioDevice> knownList()
{
    for (int i = 0; i < 10000; ++i) {
        if (std::optional<std::vector<AudioDevice>> devices = DeviceControlWin32().KnownOutputDevices())
            return *devices;
        QThread::msleep(1);
    }
    return {};
}

int listOnInput()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        QStringList ids;
        for (const AudioDevice& device : knownList())
            ids << QString::fromStdString(device.narrowId);
        std::printf("devices: %s\n", qPrintable(ids.join(',')));
        std::fflush(stdout);
    }
    return 0;
}

// Starts this program as a child in `mode` (see kChildVariable) with the
// sound server at `server`.
void startChild(QProcess& child, const char* mode, const QString& server)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable, mode);
    environment.insert("PULSE_SERVER", server);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
}

// Sends the child a line and reads the one it prints for it.
QByteArray look(QProcess& child)
{
    child.write("\n");
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(10000))
            return "no answer";
    }
    return child.readLine().trimmed();
}

} // namespace

// Lists the outputs of the private PulseAudio daemon that scripts/test starts
// (PULSE_SERVER), whose null sinks Qt shows as ids "null" and "null2", both
// "Null Output".
class TestSfxDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsTheNullSinks();
    void followsQtsList();
    void stableBetweenCalls();
    void idOutlivesItsRecords();
    void sameNameKeptApartById();
    void cleanup();
    void movedFromListsNothing();
    void noSoundServerGivesEmptyList();
    void hungSoundServerIsNoNews();
    void serverThatStartsLaterIsListed();

private:
    QString ownModule_;
};

void TestSfxDevices::initTestCase()
{
    const QByteArray failure = qgetenv("VAND_AUDIO_ERROR");
    if (!failure.isEmpty())
        QFAIL(qPrintable("The test sound server did not start: " + QString::fromUtf8(failure)));
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (server.isEmpty())
        QFAIL("PULSE_SERVER is not set: the test sound server did not start (scripts/test starts it with "
              "scripts/start-audio)");
    bool ok = false;
    pactl({"info"}, &ok);
    if (!ok)
        QFAIL(qPrintable("No PulseAudio server answers at " + server + " (scripts/start-audio did not start it)"));
    // The list is known once the server has answered the first call.
    QTRY_VERIFY_WITH_TIMEOUT(DeviceControlWin32().KnownOutputDevices().has_value(), 10000);
}

// The server's two sinks, "null" and "null2", both "Null Output".
void TestSfxDevices::listsTheNullSinks()
{
    const std::vector<AudioDevice> devices = DeviceControlWin32().GetOutputDevices();
    for (const char* id : {"null", "null2"}) {
        const AudioDevice* sink = find(devices, id);
        QVERIFY2(sink, qPrintable(narrowIds(devices).join(", ")));
        QCOMPARE(sink->name, std::string("Null Output"));
        QVERIFY(sink->id);
        QCOMPARE(QString::fromWCharArray(sink->id), QString::fromLatin1(id));
    }
}

void TestSfxDevices::followsQtsList()
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    const std::vector<AudioDevice> devices = DeviceControlWin32().GetOutputDevices();
    QCOMPARE(devices.size(), std::size_t(outputs.size()));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const QAudioDevice& output = outputs.at(qsizetype(i));
        QCOMPARE(QByteArray::fromStdString(devices[i].narrowId), output.id());
        QCOMPARE(QString::fromStdString(devices[i].name), output.description());
        QCOMPARE(QString::fromWCharArray(devices[i].id), QString::fromUtf8(output.id()));
    }
}

void TestSfxDevices::stableBetweenCalls()
{
    DeviceControlWin32 control;
    const std::vector<AudioDevice> first = control.GetOutputDevices();
    const std::vector<AudioDevice> second = DeviceControlWin32().GetOutputDevices();
    QCOMPARE(narrowIds(second), narrowIds(first));
    for (std::size_t i = 0; i < first.size(); ++i)
        QCOMPARE(second[i].id, first[i].id);
}

void TestSfxDevices::idOutlivesItsRecords()
{
    const wchar_t* id = nullptr;
    {
        DeviceControlWin32 control;
        std::vector<AudioDevice> devices = control.GetOutputDevices();
        QVERIFY(find(devices, "null"));
        id = find(devices, "null")->id;
    }
    // Records and enumerator are gone; the text stays for whoever kept it.
    QCOMPARE(QString::fromWCharArray(id), QString("null"));
}

// Every null sink is described "Null Output": one more, of this test's own,
// shows that records are told apart by id, not name.
void TestSfxDevices::sameNameKeptApartById()
{
    const QByteArray ownId = "tst_sfx_devices_" + QByteArray::number(QCoreApplication::applicationPid());
    bool ok = false;
    ownModule_ = QString::fromUtf8(pactl({"load-module", "module-null-sink", "sink_name=" + ownId}, &ok));
    QVERIFY2(ok, "pactl could not load a null sink");
    // The list follows the server's sink events, which come a moment later.
    std::vector<AudioDevice> list;
    const auto listed = [&] {
        list = DeviceControlWin32().GetOutputDevices();
        return find(list, ownId.constData()) != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);

    const AudioDevice* first = find(list, "null");
    const AudioDevice* second = find(list, ownId.constData());
    QVERIFY2(first && second, qPrintable(narrowIds(list).join(", ")));
    QCOMPARE(first->name, std::string("Null Output"));
    QCOMPARE(second->name, first->name);
    QVERIFY(first->id != second->id);
    QCOMPARE(QString::fromWCharArray(second->id), QString::fromLatin1(ownId));
}

void TestSfxDevices::cleanup()
{
    if (!ownModule_.isEmpty()) {
        pactl({"unload-module", ownModule_});
        ownModule_.clear();
    }
}

void TestSfxDevices::movedFromListsNothing()
{
    DeviceControlWin32 source;
    DeviceControlWin32 target(std::move(source));
    QVERIFY(source.GetOutputDevices().empty());
    QVERIFY(find(target.GetOutputDevices(), "null"));

    DeviceControlWin32 assigned;
    assigned = std::move(target);
    QVERIFY(target.GetOutputDevices().empty());
    QVERIFY(find(assigned.GetOutputDevices(), "null"));
}

// A process whose sound server is unreachable gets an empty list, no
// exception, and one line on the standard error stream that says why, however
// often it looks.
void TestSfxDevices::noSoundServerGivesEmptyList()
{
    QProcess child;
    startChild(child, "thrice", "unix:/nonexistent/pulse/native");
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("devices: 0\ndevices: 0\ndevices: 0\n"));
    QCOMPARE(child.readAllStandardError(), QByteArray(kNoServerLine));
}

// A server that takes the connection and never answers (hung): every call
// answers at once from what the library knows, which is nothing, and says
// nothing, since that is no finding. A call that waited on the server would
// have heard nothing and said that no server answers.
void TestSfxDevices::hungSoundServerIsNoNews()
{
    vand::test::StallingServer hung;
    QVERIFY(hung.Start());
    QProcess child;
    startChild(child, "at-once", "tcp:127.0.0.1:" + QString::number(hung.Port()));
    QVERIFY(child.waitForStarted());

    const QByteArray noNews("devices: 0 unknown");
    QCOMPARE(look(child), noNews);
    // The library's connection reaches the server, which does not answer.
    QTRY_VERIFY_WITH_TIMEOUT(hung.Connections() >= 1, 10000);
    QCOMPARE(look(child), noNews);
    // Given up unanswered, it is asked again by a later call: still no news.
    QTRY_VERIFY_WITH_TIMEOUT((look(child) == noNews && hung.Connections() >= 2), 15000);
    QCOMPARE(look(child), noNews);

    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardError(), QByteArray());
}

// A server that starts after the process first looked is listed, in the
// server's order, with the ids Qt gives its sinks; one that goes away leaves
// an empty list, and one that comes back is listed again. Each time no server
// answers is said once.
void TestSfxDevices::serverThatStartsLaterIsListed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + "/audio";
    struct Stopper
    {
        QString folder;
        ~Stopper() { runAudioScript("stop-audio", folder); }
    } stopper{folder};

    QProcess child;
    startChild(child, "on-input", "unix:" + folder + "/runtime/pulse/native");
    QVERIFY(child.waitForStarted());

    QCOMPARE(look(child), QByteArray("devices:"));
    QCOMPARE(look(child), QByteArray("devices:"));
    QVERIFY(runAudioScript("start-audio", folder));
    // Asked again by a look; a later look has its answer.
    QTRY_COMPARE_WITH_TIMEOUT(look(child), QByteArray("devices: null,null2"), 10000);
    QVERIFY(runAudioScript("stop-audio", folder));
    // The server's going is seen as soon as its socket closes.
    QTRY_COMPARE_WITH_TIMEOUT(look(child), QByteArray("devices:"), 10000);
    QVERIFY(runAudioScript("start-audio", folder));
    QTRY_COMPARE_WITH_TIMEOUT(look(child), QByteArray("devices: null,null2"), 10000);

    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(errors, QByteArray(kNoServerLine) + kNoServerLine);
}

int main(int argc, char** argv)
{
    const QByteArray child = qgetenv(kChildVariable);
    if (child == "thrice") {
        QCoreApplication app(argc, argv);
        for (int i = 0; i < 3; ++i)
            std::printf("devices: %zu\n", knownList().size());
        return 0;
    }
    if (child == "at-once") {
        QCoreApplication app(argc, argv);
        std::string line;
        while (std::getline(std::cin, line)) {
            const std::size_t listed = DeviceControlWin32().GetOutputDevices().size();
            const bool known = DeviceControlWin32().KnownOutputDevices().has_value();
            std::printf("devices: %zu %s\n", listed, known ? "known" : "unknown");
            std::fflush(stdout);
        }
        return 0;
    }
    if (child == "on-input") {
        QCoreApplication app(argc, argv);
        return listOnInput();
    }
    QCoreApplication app(argc, argv);
    TestSfxDevices test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sfx_devices.moc"
