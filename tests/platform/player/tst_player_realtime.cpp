// Real-time scheduling for the engine's threads through the desktop's
// real-time service: a private message bus (dbus-daemon) with a stand-in
// service that grants or refuses, and none at all. The system's own call is
// left out, so that the service is what is asked.

#include <atomic>
#include <thread>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

#include "engine/Realtime.h"

using vand::player::MakeRealtime;
using vand::player::RealtimeBy;

namespace {

// A thread that waits until it is let go, and tells its kernel id.
class Sleeper {
 public:
  Sleeper()
      : thread_([this] {
          tid_.store(vand::player::CurrentThreadId());
          while (!done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }) {
    while (tid_.load() == 0) std::this_thread::yield();
  }
  ~Sleeper() {
    done_.store(true);
    thread_.join();
  }
  pid_t Tid() const { return tid_.load(); }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

class TstPlayerRealtime : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void serviceIsAsked_data();
  void serviceIsAsked();

 private:
  QTemporaryDir dir_;
  QProcess bus_;
};

void TstPlayerRealtime::initTestCase() {
  {
    // The stand-in grants with the scheduling call itself, which needs the privilege.
    Sleeper probe;
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (sched_setscheduler(probe.Tid(), SCHED_FIFO, &param) != 0) {
      QSKIP("setting real-time scheduling is not allowed here, which the stand-in service needs");
    }
  }
  const QString socket = dir_.path() + "/bus";
  const QString config = dir_.path() + "/bus.conf";
  QFile file(config);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig><type>system</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                            "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n")
                 .arg(socket)
                 .toUtf8());
  file.close();
  bus_.start("dbus-daemon", {"--nofork", "--config-file=" + config, "--print-address"});
  QVERIFY2(bus_.waitForReadyRead(10000), "dbus-daemon did not start");
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).toUtf8());
}

void TstPlayerRealtime::cleanupTestCase() {
  bus_.terminate();
  bus_.waitForFinished(5000);
}

void TstPlayerRealtime::serviceIsAsked_data() {
  QTest::addColumn<QString>("service");  // how the stand-in runs; empty: none on the bus
  QTest::addColumn<bool>("granted");
  QTest::newRow("a service that grants it") << QString("grant") << true;
  QTest::newRow("a service that refuses") << QString("--refuse") << false;
  QTest::newRow("no service") << QString() << false;
}

// Granted, the thread runs first-in-first-out at the priority asked for;
// refused or without a service it runs as it did.
void TstPlayerRealtime::serviceIsAsked() {
  QFETCH(QString, service);
  QFETCH(bool, granted);
  QProcess stub;
  if (!service.isEmpty()) {
    stub.start(QStringLiteral(VAND_REALTIME_STUB), {service});
    QVERIFY2(stub.waitForReadyRead(10000), qPrintable(QString::fromUtf8(stub.readAllStandardError())));
    QCOMPARE(stub.readLine().trimmed(), QByteArray("ready"));
  }
  Sleeper sleeper;
  QCOMPARE(sched_getscheduler(sleeper.Tid()), SCHED_OTHER);
  const RealtimeBy by = MakeRealtime(sleeper.Tid(), 2, false);
  QCOMPARE(by == RealtimeBy::Service, granted);
  QCOMPARE(sched_getscheduler(sleeper.Tid()), granted ? SCHED_FIFO : SCHED_OTHER);
  if (granted) {
    sched_param param{};
    QCOMPARE(sched_getparam(sleeper.Tid(), &param), 0);
    QCOMPARE(param.sched_priority, sched_get_priority_min(SCHED_FIFO) + 2);
  }
  stub.terminate();
  stub.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TstPlayerRealtime)
#include "tst_player_realtime.moc"
