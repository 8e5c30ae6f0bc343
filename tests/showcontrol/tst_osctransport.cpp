/*
 * Tests the OSC transport over UDP on the local host, in both directions. Incoming datagrams go
 * through OscServer, which hands each one to a RecordingHandler; the handler writes each call it
 * gets as a string into an OscCalls list that the test owns. Outgoing messages go through
 * OscUdpClient. Because datagrams arrive through the event loop, each test sends with a plain
 * QUdpSocket, polls with the QTRY macros until the expected number of calls is recorded, and then
 * compares the exact strings. StreamCapture collects std::cout or std::cerr, so the tests can
 * check the opening, closing and error lines.
 */
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include "RecordingHandler.h"
#include "StreamCapture.h"
#include "UdpPorts.h"
#include "showcontrol/OscMessage.h"
#include "showcontrol/OscServer.h"
#include "showcontrol/OscUdpClient.h"

#include <iostream>
#include <memory>
#include <stdexcept>

using vand::osc::BuildOscPacket;
using vand::osc::OscServer;
using vand::osc::OscUdpClient;
using vand::osc::QUdpSocketWrapper;
using vand::test::FreeUdpPort;
using vand::test::OscCalls;
using vand::test::RecordingHandler;
using vand::test::StreamCapture;

namespace {

// Upper bound for every QTRY wait, since delivery depends on the event loop running rather than on
// the send returning.
constexpr int kWaitMs = 10000;

std::unique_ptr<OscServer> StartServer(quint16 port, OscCalls& calls)
{
    // The server owns the handler; each test declares its OscCalls before the server, so the list
    // outlives the handler that writes into it.
    return std::make_unique<OscServer>(port, std::make_unique<RecordingHandler>(calls));
}

void SendTo(quint16 port, const QByteArray& datagram)
{
    QUdpSocket sender;
    // QCOMPARE returns only from SendTo on failure; the failure is still recorded against the
    // running test.
    QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
}

} // namespace

class TestOscTransport : public QObject
{
    Q_OBJECT
private slots:
    void datagramsAreDispatchedInOrder()
    {
        OscCalls calls;
        const quint16 port = FreeUdpPort();
        const auto server = StartServer(port, calls);
        QUdpSocket sender;
        sender.writeDatagram(BuildOscPacket("/vand/song/3/play"), QHostAddress::LocalHost, port);
        sender.writeDatagram(BuildOscPacket("/vand/volume -6"), QHostAddress::LocalHost, port);

        // Each datagram yields two calls, a Notification with its address and argument count and
        // then the command, so two datagrams make 4; -6 becomes 10^(-6/20) ≈ 0.501187.
        QTRY_COMPARE_WITH_TIMEOUT(calls.calls.size(), 4, kWaitMs);
        QCOMPARE(calls.calls, (QStringList{"Notification(/vand/song/3/play,0)", "Play(,3)",
                                           "Notification(/vand/volume,1)", "SetVolume(0.501187)"}));
    }

    // A socket bound earlier and handed over is listened on: what it held
    // (also when its readyRead went out before anyone heard it) is
    // dispatched first, in order, and the lines name its port. Guards
    // against commands sent to a port held until the program could act on
    // them being lost.
    void boundSocketHandedOverIsReadFromWhatItHeld()
    {
        auto held = std::make_unique<QUdpSocket>();
        // Port 0 lets the system choose the port, and DontShareAddress keeps any other socket from
        // binding it.
        QVERIFY(held->bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress));
        const quint16 port = held->localPort();
        SendTo(port, BuildOscPacket("/vand/song/3/play"));
        QTRY_VERIFY_WITH_TIMEOUT(held->hasPendingDatagrams(), kWaitMs);
        // readyRead for the first datagram is emitted here while nothing is connected, so the
        // server must drain what is pending without waiting for that signal.
        QCoreApplication::processEvents();
        SendTo(port, BuildOscPacket("/vand/stop"));
        OscCalls calls;
        const StreamCapture out(std::cout);
        auto server = std::make_unique<OscServer>(std::move(held), std::make_unique<RecordingHandler>(calls));
        // The opening line is printed during construction, naming the handed-over socket's port.
        QCOMPARE(QString::fromStdString(out.text()), QStringLiteral("****Opening port %1\n").arg(port));
        SendTo(port, BuildOscPacket("/vand/volume -6"));
        // Seven calls, because /vand/stop dispatches three of them: Notification, Stop and
        // SfxStopAll.
        QTRY_COMPARE_WITH_TIMEOUT(calls.calls.size(), 7, kWaitMs);
        QCOMPARE(calls.calls,
                 (QStringList{"Notification(/vand/song/3/play,0)", "Play(,3)", "Notification(/vand/stop,0)", "Stop(,)",
                              "SfxStopAll()", "Notification(/vand/volume,1)", "SetVolume(0.501187)"}));
        server.reset();
        // Destroying the server closes the socket it took over, which frees the port.
        QVERIFY(vand::test::UdpPortIsFree(port));
        // A socket that was never bound is refused at construction.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 OscServer(std::make_unique<QUdpSocket>(), std::make_unique<RecordingHandler>(calls)));
    }

    // A datagram that does not decode leaves one error line and nothing
    // else; the next one is handled.
    void malformedDatagramIsDropped_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("line");

        QTest::newRow("empty") << QByteArray() << "OSC string is larger than buffer during read of null terminator.\n";
        // The length is given explicitly so the embedded NUL bytes stay in the array.
        QTest::newRow("bundle") << QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16)
                                << "OSC Bundle detected. OSC Bundles unsupported at this time.\n";
        // "/vand/play" is 10 bytes; after its NUL at index 10, the 'X' at index 11 falls where the
        // zero padding up to 12 must be.
        QTest::newRow("bad padding") << QByteArray(
            "/vand/play\0X",
            12) << "The OSC string /vand/play does not contain proper pad to extend the string to a multiple of 4.\n";
        QTest::newRow("blob") << QByteArray("/vand/play\0\0,b\0\0\0\0\0\0", 20) << "Unsupported or unknown OSC Type.\n";
    }
    void malformedDatagramIsDropped()
    {
        QFETCH(QByteArray, datagram);
        OscCalls calls;
        const quint16 port = FreeUdpPort();
        const auto server = StartServer(port, calls);
        const StreamCapture err(std::cerr);
        SendTo(port, datagram);
        // Sent after the bad datagram, to show the server still dispatches what follows.
        SendTo(port, BuildOscPacket("/vand/pause"));

        QTRY_COMPARE_WITH_TIMEOUT(calls.calls.size(), 2, kWaitMs);
        QCOMPARE(calls.calls, (QStringList{"Notification(/vand/pause,0)", "Pause(,)"}));
        QTEST(QString::fromStdString(err.text()), "line");
    }

    // More datagrams than one read takes: all are dispatched in order, and
    // the event loop runs between the batches.
    void floodIsReadInBatches()
    {
        // Small enough for the receive buffer a stock Linux grants (rmem_max 208 KiB).
        constexpr int total = QUdpSocketWrapper::kMaxDatagramsPerRead + 10;
        OscCalls calls;
        int dispatchedWhenLoopRan = -1;
        calls.afterCall = [&] {
            // Two calls means the first datagram is fully dispatched. The queued probe runs only
            // when control returns to the event loop, and it records calls/2, the number of
            // datagrams handled by then.
            if (calls.calls.size() == 2) // the first Play: post a probe behind it
                QMetaObject::invokeMethod(
                    this, [&] { dispatchedWhenLoopRan = int(calls.calls.size() / 2); }, Qt::QueuedConnection);
        };
        const quint16 port = FreeUdpPort();
        const auto server = StartServer(port, calls);
        QUdpSocket sender;
        for (int i = 0; i < total; ++i) {
            const QByteArray packet = BuildOscPacket(QStringLiteral("/vand/song/%1/play").arg(i));
            QCOMPARE(sender.writeDatagram(packet, QHostAddress::LocalHost, port), packet.size());
        }

        QTRY_COMPARE_WITH_TIMEOUT(calls.calls.size(), 2 * total, kWaitMs);
        for (int i = 0; i < total; ++i)
            QCOMPARE(calls.calls.at(2 * i + 1), QStringLiteral("Play(,%1)").arg(i));
        QVERIFY(dispatchedWhenLoopRan > 0);
        // A value above one batch would mean the server read past kMaxDatagramsPerRead without
        // yielding to the event loop.
        QVERIFY2(dispatchedWhenLoopRan <= QUdpSocketWrapper::kMaxDatagramsPerRead,
                 qPrintable(QStringLiteral("%1 datagrams before the event loop ran").arg(dispatchedWhenLoopRan)));
    }

    void portInUseThrowsAndOpensNothing()
    {
        const quint16 port = FreeUdpPort();
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::Any, port, QUdpSocket::DontShareAddress));
        QUdpSocket second;
        // The failed second bind supplies the exact operating-system error text that the server's
        // message must carry.
        QVERIFY(!second.bind(QHostAddress::Any, port, QUdpSocket::DontShareAddress));
        const QString expected =
            QStringLiteral("Unable to bind to OSC server port %1: %2").arg(port).arg(second.errorString());

        OscCalls calls;
        const StreamCapture out(std::cout);
        // The same text also goes out as a qDebug message, which has to be declared as expected.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(expected));
        QString thrown;
        try {
            // The constructor throws, so no server exists. The test then checks that nothing was
            // printed and that the handler passed in was destroyed.
            StartServer(port, calls);
        } catch (const std::runtime_error& e) {
            thrown = QString::fromStdString(e.what());
        }
        QCOMPARE(thrown, expected);
        QCOMPARE(QString::fromStdString(out.text()), QString());
        QVERIFY(calls.handlerDestroyed);
    }

    void openingAndClosingLines_data()
    {
        QTest::addColumn<bool>("systemChoosesPort");
        QTest::newRow("given port") << false;
        QTest::newRow("port 0") << true;
    }
    void openingAndClosingLines()
    {
        QFETCH(bool, systemChoosesPort);
        // With port 0 the expected text is "****Opening port 0", so the lines name the requested
        // number, not the port the system picks.
        const quint16 port = systemChoosesPort ? 0 : FreeUdpPort();
        OscCalls calls;
        const StreamCapture out(std::cout);
        auto server = StartServer(port, calls);
        QCOMPARE(QString::fromStdString(out.text()), QStringLiteral("****Opening port %1\n").arg(port));
        server.reset();
        QCOMPARE(QString::fromStdString(out.text()),
                 QStringLiteral("****Opening port %1\n****Closing port %1\n").arg(port));
        QVERIFY(calls.handlerDestroyed);
        // Only a fixed port can be checked afterwards; a system-chosen one is never known to the
        // test.
        if (!systemChoosesPort)
            QVERIFY(vand::test::UdpPortIsFree(port));
    }

    void clientSendsTheBuiltPacket()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const StreamCapture err(std::cerr);
        OscUdpClient client;
        QSignalSpy errors(&client, &OscUdpClient::onError);

        // Whitespace-only text sends nothing and returns false, without a stderr line or an
        // onError signal (both checked below).
        QVERIFY(!client.Send("  \t ", QHostAddress::LocalHost, receiver.localPort()));
        QVERIFY(client.Send("/x 1 2.5 \"hello world\"", QHostAddress::LocalHost, receiver.localPort()));

        QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), kWaitMs);
        QByteArray got(receiver.pendingDatagramSize(), Qt::Uninitialized);
        receiver.readDatagram(got.data(), got.size());
        // Comparing hex with spaces makes a mismatch show the differing bytes.
        QCOMPARE(got.toHex(' '), BuildOscPacket("/x 1 2.5 \"hello world\"").toHex(' '));
        QCOMPARE(QString::fromStdString(err.text()), QString());
        QCOMPARE(errors.count(), 0);
    }

    // A send that cannot leave returns false and says so in one line.
    void clientReportsFailedSend_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QHostAddress>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("line");

        // A null address is printed as "(no address)".
        QTest::newRow("null address") << "/cue/1/go" << QHostAddress() << 53000
                                      << "Unable to send OSC message /cue/1/go to (no address):53000: "
                                         "no valid destination address\n";
        QTest::newRow("port 0") << "/cue/1/go 5" << QHostAddress(QHostAddress::LocalHost) << 0
                                << "Unable to send OSC message /cue/1/go to 127.0.0.1:0: "
                                   "port 0 is not a destination port\n";
        const QString tooLarge = "/x \"" + QString(70000, QLatin1Char('a')) + "\"";
        // Port -1 means the receiver's own port. Seventy thousand bytes exceed the largest UDP
        // payload, so the send fails; only the prefix is fixed because the rest is the operating
        // system's error text.
        QTest::newRow("datagram too large")
            << tooLarge << QHostAddress(QHostAddress::LocalHost) << -1 << "Unable to send OSC message /x to 127.0.0.1:";
    }
    void clientReportsFailedSend()
    {
        QFETCH(QString, text);
        QFETCH(QHostAddress, address);
        QFETCH(int, port);
        QFETCH(QString, line);

        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const quint16 destination = port < 0 ? receiver.localPort() : quint16(port);
        const StreamCapture err(std::cerr);
        OscUdpClient client;
        QVERIFY(!client.Send(text, address, destination));

        const QString written = QString::fromStdString(err.text());
        // Exactly one line is written, and it starts with the expected prefix.
        QCOMPARE(written.count(QLatin1Char('\n')), 1);
        QVERIFY2(written.startsWith(line), qPrintable(written));
        // Nothing reached the receiver, so the failure is reported rather than the datagram being
        // sent partially.
        QVERIFY(!receiver.hasPendingDatagrams());
    }
};

// Runs under a QCoreApplication, whose event loop delivers the socket signals these tests wait on.
QTEST_GUILESS_MAIN(TestOscTransport)
#include "tst_osctransport.moc"
