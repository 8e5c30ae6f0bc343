// Interoperation with liblo's oscsend and oscdump, an independent OSC
// implementation (Debian liblo-tools), on 127.0.0.1 only.

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include "RecordingHandler.h"
#include "StreamCapture.h"
#include "UdpPorts.h"
#include "showcontrol/OscMessage.h"
#include "showcontrol/OscServer.h"
#include "showcontrol/OscUdpClient.h"

#include <iostream>
#include <memory>

using vand::osc::BuildOscPacket;
using vand::test::OscCalls;
using vand::test::RecordingHandler;

namespace {

// One bound for process start and finish and for every QTRY wait, so a hung tool fails the test
// instead of blocking the run.
constexpr int kWaitMs = 10000;

// Searches PATH; an empty result means the tool is absent, which initTestCase checks before
// anything tries to start it.
QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs oscsend to completion and returns what it wrote to standard output.
QByteArray RunOscsend(const QStringList& arguments)
{
    QProcess process;
    // With "-" in place of host and port, oscsend writes the packet bytes to standard output,
    // which is what the packet test compares.
    process.start(Tool("oscsend"), arguments);
    // Fails on a timeout, a crash or a non-zero exit code.
    if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Kills the process and waits for it before reading its standard error, so a hung oscsend
        // is not left behind.
        process.kill();
        process.waitForFinished();
        qWarning() << "oscsend" << arguments << "failed:" << process.readAllStandardError();
        // A non-empty marker makes every caller's comparison fail. A packet starts with "/", and
        // the dispatch test expects empty output.
        return "(oscsend failed)";
    }
    return process.readAllStandardOutput();
}

} // namespace

class TestOscLiblo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs once before every other test, so a missing tool fails early with the install hint.
        QVERIFY2(!Tool("oscsend").isEmpty() && !Tool("oscdump").isEmpty(),
                 "oscsend and oscdump are missing: scripts/setup installs liblo-tools");
    }

    // Our packets carry the bytes liblo writes for the same types.
    void builtPacketMatchesOscsend_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("oscsend");

        QTest::newRow("int, float, string") << "/x 1 2.5 hello" << QStringList{"/x", "ifs", "1", "2.5", "hello"};
        // 1e3 is parsed as the float 1000, matching oscsend's "1000" under type tag f.
        QTest::newRow("negative, exponent, quoted blank")
            << "/x -3 1e3 \"a b\"" << QStringList{"/x", "ifs", "-3", "1000", "a b"};
        QTest::newRow("sfx fade") << "/vand/sfx/2/fadeto -6 1.5"
                                  << QStringList{"/vand/sfx/2/fadeto", "if", "-6", "1.5"};
        // OSC strings end in a zero byte and are padded to four bytes: "" takes four zero bytes,
        // and "abcd" takes eight, four characters then four zeros.
        QTest::newRow("empty and four-byte strings") << "/vand/x \"\" abcd" << QStringList{"/vand/x", "ss", "", "abcd"};
        // Quotes keep "12" a string while the bare 12 becomes an int, hence the tags "si".
        QTest::newRow("quoted number") << "/x \"12\" 12" << QStringList{"/x", "si", "12", "12"};
        QTest::newRow("no arguments: an empty type-tag string") << "/vand/play" << QStringList{"/vand/play"};
    }
    void builtPacketMatchesOscsend()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, oscsend);
        // Hex with spaces shows the byte where two packets differ.
        QCOMPARE(BuildOscPacket(text).toHex(' '), RunOscsend(QStringList{"-"} + oscsend).toHex(' '));
    }

    void oscsendCommandsAreDispatched_data()
    {
        QTest::addColumn<QStringList>("oscsend");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("errors");

        QTest::newRow("stop without arguments")
            << QStringList{"/vand/stop"} << QStringList{"Notification(/vand/stop,0)", "Stop(,)", "SfxStopAll()"} << "";
        // -6 dB becomes the level 10^(-6/20) = 0.501187.
        QTest::newRow("volume float") << QStringList{"/vand/volume", "f", "-6"}
                                      << QStringList{"Notification(/vand/volume,1)", "SetVolume(0.501187)"} << "";
        QTest::newRow("fadeout int") << QStringList{"/vand/show/my_show/song/3/fadeout", "i", "2"}
                                     << QStringList{"Notification(/vand/show/my_show/song/3/fadeout,1)",
                                                    "FadeOut(my_show,3,2)"}
                                     << "";
        // The exported QLab patch sends its fade time as text.
        QTest::newRow("fadeout text") << QStringList{"/vand/fadeout", "s", "3.0"}
                                      << QStringList{"Notification(/vand/fadeout,1)", "FadeOut(,,3)"} << "";
        // -6.5 dB truncates to -6 (0.501187), and 1.5 seconds becomes 1500 milliseconds.
        QTest::newRow("sfx fadeto") << QStringList{"/vand/sfx/2/fadeto", "ff", "-6.5", "1.5"}
                                    << QStringList{"Notification(/vand/sfx/2/fadeto,2)", "SfxFadeTo(,2,0.501187,1500)"}
                                    << "";
        QTest::newRow("event with an ignored string")
            << QStringList{"/vand/event/E5/go", "s", "now"}
            << QStringList{"Notification(/vand/event/E5/go,1)", "EventCommand(,,E5)"} << "";
        // Type tag d is refused: no handler call, only the message on standard error.
        QTest::newRow("unsupported type")
            << QStringList{"/vand/play", "d", "1"} << QStringList{} << "Unsupported or unknown OSC Type.\n";
    }
    void oscsendCommandsAreDispatched()
    {
        QFETCH(QStringList, oscsend);
        QFETCH(QStringList, calls);

        OscCalls seen;
        const quint16 port = vand::test::FreeUdpPort();
        // The server owns the handler, which appends each call to seen.
        vand::osc::OscServer server(port, std::make_unique<RecordingHandler>(seen));
        const vand::test::StreamCapture err(std::cerr);
        // Sending to a host and port prints nothing, so any output, or the failure marker, fails
        // the check.
        QCOMPARE(RunOscsend(QStringList{"127.0.0.1", QString::number(port)} + oscsend), QByteArray());
        // A follow-up marks the end: whatever the first datagram caused is in by then.
        QCOMPARE(RunOscsend({"127.0.0.1", QString::number(port), "/vand/pause"}), QByteArray());
        // QTRY_ keeps running the event loop while it polls, so the datagrams can arrive.
        QTRY_VERIFY_WITH_TIMEOUT(seen.calls.contains("Pause(,)"), kWaitMs);
        // The pause calls come last and after everything the first datagram caused, so the whole
        // list, order included, must match. The unsupported row expects only them.
        QCOMPARE(seen.calls, (calls + QStringList{"Notification(/vand/pause,0)", "Pause(,)"}));
        QTEST(QString::fromStdString(err.text()), "errors");
    }

    // What our client sends, liblo receives and prints.
    void oscdumpPrintsClientPackets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");

        QTest::newRow("int, float, string") << "/x 1 2.5 \"hello world\""
                                            << "/x ifs 1 2.500000 \"hello world\"";
        // 4294967296 does not fit an int32, so the client sends it as a float, which oscdump
        // prints with six decimals.
        QTest::newRow("big number and word") << "/cue/7/go 4294967296 go"
                                             << "/cue/7/go fs 4294967296.000000 \"go\"";
        // liblo drops a message without a type-tag string.
        QTest::newRow("address only") << "/cue/1/go"
                                      << "/cue/1/go";
    }
    void oscdumpPrintsClientPackets()
    {
        QFETCH(QString, text);
        const quint16 port = vand::test::FreeUdpPort();
        QProcess dump;
        dump.start(Tool("oscdump"), {"-L", QString::number(port)});
        QVERIFY(dump.waitForStarted(kWaitMs));
        // Kills oscdump on every way out of the test, including a failed check that returns early.
        const auto stop = qScopeGuard([&] {
            dump.kill();
            dump.waitForFinished(kWaitMs);
        });
        // UDP drops a datagram sent before oscdump binds, so the send waits for the port to be
        // bound.
        QTRY_VERIFY_WITH_TIMEOUT(vand::test::UdpPortIsBound(port), kWaitMs);

        vand::osc::OscUdpClient client;
        QVERIFY(client.Send(text, QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(dump.canReadLine(), kWaitMs);
        // A line is a time tag, then the message.
        const QString line = QString::fromUtf8(dump.readLine()).trimmed();
        // Drops everything up to the first space and keeps the rest whole, including blanks inside
        // quoted strings.
        QTEST(line.section(QLatin1Char(' '), 1), "printed");
    }
};

QTEST_GUILESS_MAIN(TestOscLiblo)
#include "tst_osc_liblo.moc"
