// Real-time scheduling for the engine's threads through the desktop's
// real-time service: a private message bus (dbus-daemon) with a stand-in
// service that grants or refuses, and none at all. The system's own call is
// left out, so that the service is what is asked. A thread that overruns the
// real-time limit does so in a child process (this program, started with
// kOverrunChild), which the system may end. The sound clock's threads play on
// the test sound server.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include "engine/Realtime.h"
#include "kit/Log.h"
#include "vand_pelorin/OutputClock.h"
#include "vand_pelorin/PulseClock.h"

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

constexpr const char* kOverrunChild = "--overrun-child";

bool IsRealtime(int policy) {
  policy &= ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The child: `rounds` times, a thread made real-time through the service
// computes without sleeping until it runs without real-time scheduling (or
// has used 3 s of CPU), optionally with SIGXCPU blocked as libpulse's
// mainloop threads block it; then the child waits for the log line of that
// round. Prints the limits and, per round, the CPU used and the policy after,
// then the warnings logged. The system ends it when it outlives the limit.
int RunOverruns(int rounds, bool blockSignal, bool oneProcessor) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // what was printed survives the system's end of the process
  if (oneProcessor) {
    // The overrunning thread holds the only processor: a thread of normal
    // priority that takes the signal is not run before the hard limit.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      std::printf("not pinned\n");
      return 3;
    }
  }
  std::mutex mutex;
  std::condition_variable logged;
  std::vector<std::string> warnings;
  kit::SetLogSink([&](kit::LogLevel level, std::string_view, std::string_view text) {
    if (level != kit::LogLevel::Warning) return;
    {
      std::lock_guard lock(mutex);
      warnings.emplace_back(text);
    }
    logged.notify_all();
  });
  for (int round = 0; round < rounds; ++round) {
    RealtimeBy by = RealtimeBy::None;
    double spentMs = 0.0;
    int after = -1;
    std::thread([&] {
      if (blockSignal) {
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGXCPU);
        pthread_sigmask(SIG_BLOCK, &mask, nullptr);
      }
      by = MakeRealtime(vand::player::CurrentThreadId(), 2, false);
      if (by == RealtimeBy::None) return;
      if (round == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_RTTIME, &limit);
        std::printf("limits %llu %llu\n", static_cast<unsigned long long>(limit.rlim_cur),
                    static_cast<unsigned long long>(limit.rlim_max));
      }
      const double start = ThreadCpuMs();
      while (IsRealtime(sched_getscheduler(0)) && ThreadCpuMs() - start < 3000.0) {
      }
      spentMs = ThreadCpuMs() - start;
      after = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    }).join();
    if (by != RealtimeBy::Service) {
      std::printf("not granted\n");
      return 2;
    }
    std::printf("round %d %.0f %d\n", round, spentMs, after);
    std::unique_lock lock(mutex);
    logged.wait_for(lock, std::chrono::seconds(10), [&] { return warnings.size() > static_cast<std::size_t>(round); });
  }
  kit::SetLogSink({});
  for (const auto& w : warnings) std::printf("warning %s\n", w.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

class TstPlayerRealtime : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void serviceIsAsked_data();
  void serviceIsAsked();
  void overrunLeavesRealtime_data();
  void overrunLeavesRealtime();
  void onlyRenderingIsRealtime();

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
  QTest::addColumn<bool>("realtime");  // real-time scheduling asked for, else a raised nice level
  QTest::newRow("a service that grants it") << QString("grant") << true << true;
  QTest::newRow("a service that refuses") << QString("--refuse") << false << true;
  QTest::newRow("no service") << QString() << false << true;
  QTest::newRow("a service that grants a raised nice level") << QString("grant") << true << false;
  QTest::newRow("a service that refuses a raised nice level") << QString("--refuse") << false << false;
  QTest::newRow("no service for a raised nice level") << QString() << false << false;
}

// Granted, the thread runs first-in-first-out at the priority asked for, or
// under normal scheduling at the nice level asked for; refused or without a
// service it runs as it did.
void TstPlayerRealtime::serviceIsAsked() {
  QFETCH(QString, service);
  QFETCH(bool, granted);
  QFETCH(bool, realtime);
  QProcess stub;
  if (!service.isEmpty()) {
    stub.start(QStringLiteral(VAND_REALTIME_STUB), {service});
    QVERIFY2(stub.waitForReadyRead(10000), qPrintable(QString::fromUtf8(stub.readAllStandardError())));
    QCOMPARE(stub.readLine().trimmed(), QByteArray("ready"));
  }
  Sleeper sleeper;
  QCOMPARE(sched_getscheduler(sleeper.Tid()), SCHED_OTHER);
  if (!realtime) {
    const RealtimeBy by = vand::player::MakeHighPriority(sleeper.Tid(), -7, false);
    QCOMPARE(by == RealtimeBy::Service, granted);
    QCOMPARE(sched_getscheduler(sleeper.Tid()), SCHED_OTHER);
    QCOMPARE(getpriority(PRIO_PROCESS, static_cast<id_t>(sleeper.Tid())), granted ? -7 : 0);
    stub.terminate();
    stub.waitForFinished(5000);
    return;
  }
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

void TstPlayerRealtime::overrunLeavesRealtime_data() {
  QTest::addColumn<int>("rounds");
  QTest::addColumn<bool>("blockSignal");
  QTest::addColumn<bool>("oneProcessor");  // the process runs on one processor only
  QTest::newRow("the overrunning thread takes the signal") << 1 << false << false;
  QTest::newRow("the overrunning thread blocks the signal") << 1 << true << false;
  QTest::newRow("a second overrun after the first") << 2 << false << false;
  QTest::newRow("it takes the signal on the only processor") << 1 << false << true;
  QTest::newRow("it blocks the signal on the only processor") << 1 << true << true;
}

// A real-time thread that computes past the soft limit, below the hard one,
// goes on without real-time scheduling, and a warning says so; the process
// lives. Guards the limit at which the system ends the process without a word.
void TstPlayerRealtime::overrunLeavesRealtime() {
  QFETCH(int, rounds);
  QFETCH(bool, blockSignal);
  QFETCH(bool, oneProcessor);
  QProcess stub;
  stub.start(QStringLiteral(VAND_REALTIME_STUB), {"grant"});
  QVERIFY2(stub.waitForReadyRead(10000), qPrintable(QString::fromUtf8(stub.readAllStandardError())));
  QCOMPARE(stub.readLine().trimmed(), QByteArray("ready"));
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(),
              {kOverrunChild, QString::number(rounds), blockSignal ? "block" : "take", oneProcessor ? "one" : "all"});
  QVERIFY(child.waitForFinished(60000));
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  const QString why = out + QString::fromUtf8(child.readAllStandardError());
  stub.terminate();
  stub.waitForFinished(5000);
  QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable("the child was ended: " + why));
  QVERIFY2(child.exitCode() == 0, qPrintable(why));
  const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
  const QStringList limits = lines.filter(QRegularExpression("^limits ")).value(0).split(' ');
  QCOMPARE(limits.size(), 3);
  const double softMs = limits[1].toDouble() / 1000.0;
  const double hardMs = limits[2].toDouble() / 1000.0;
  QVERIFY2(softMs < hardMs && hardMs <= 200.0, qPrintable(limits.join(' ')));
  const QStringList results = lines.filter(QRegularExpression("^round "));
  QCOMPARE(results.size(), rounds);
  for (const QString& result : results) {
    const QStringList fields = result.split(' ');
    QCOMPARE(fields.size(), 4);
    // The system counts real-time CPU in scheduler ticks.
    QVERIFY2(fields[2].toDouble() >= 0.9 * softMs, qPrintable(result));
    QCOMPARE(fields[3].toInt(), SCHED_OTHER);
  }
  const QStringList warnings = lines.filter(QRegularExpression("^warning "));
  QCOMPARE(warnings.size(), rounds);
  for (const QString& warning : warnings) {
    QVERIFY2(warning.contains("real-time limit") && warning.contains("without real-time scheduling"),
             qPrintable(warning));
  }
}

// A playing sound clock renders on a real-time thread; its engine thread,
// which runs commands, observers, logging and saves, is not real-time, but
// has a raised nice level.
void TstPlayerRealtime::onlyRenderingIsRealtime() {
  const QByteArray failure = qgetenv("VAND_AUDIO_ERROR");
  if (!failure.isEmpty()) QFAIL(qPrintable("The test sound server did not start: " + QString::fromUtf8(failure)));
  if (qgetenv("PULSE_SERVER").isEmpty()) {
    QFAIL("PULSE_SERVER is not set: the audio tests run through scripts/test, which starts a private sound server.");
  }
  struct Sink final : vand::player::BlockSink, vand::player::RenderSource {
    std::atomic<pid_t> engine{0};
    std::atomic<pid_t> render{0};
    void RunBlock(std::int64_t) override { engine.store(vand::player::CurrentThreadId()); }
    void OnClockFailure(std::exception_ptr) override {}
    RenderSource* Source() override { return this; }
    void Render(float* out, std::int64_t frames) override {
      std::fill(out, out + 2 * frames, 0.0f);
      if (vand::player::CurrentThreadId() != engine.load()) render.store(vand::player::CurrentThreadId());
    }
  } sink;
  vand::player::PulseClock clock;
  clock.Start(sink, 48000);
  QVERIFY(clock.WaitForOutput(std::chrono::seconds(10)));
  QTRY_VERIFY_WITH_TIMEOUT(sink.render.load() != 0 && sink.engine.load() != 0, 10000);
  QVERIFY2(clock.GetStats().realtime, "the sound clock's rendering thread was not granted real-time scheduling");
  const int render = sched_getscheduler(sink.render.load());
  const int engine = sched_getscheduler(sink.engine.load());
  const int engineNice = getpriority(PRIO_PROCESS, static_cast<id_t>(sink.engine.load()));
  // The rendering thread takes the overrun signal itself: another thread may
  // not be run in time on a busy machine.
  QFile status(QString("/proc/self/task/%1/status").arg(sink.render.load()));
  QVERIFY(status.open(QIODevice::ReadOnly));
  unsigned long long mask = ~0ULL;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigBlk:")) mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
  }
  clock.Stop();
  QVERIFY2((mask & (1ULL << (SIGXCPU - 1))) == 0, "the rendering thread blocks the overrun signal");
  QVERIFY2(engineNice < 0, qPrintable(QString("nice level %1").arg(engineNice)));
  QCOMPARE(render & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
  QCOMPARE(engine & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
}

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kOverrunChild) == 0) {
    return RunOverruns(std::atoi(argv[2]), std::strcmp(argv[3], "block") == 0, std::strcmp(argv[4], "one") == 0);
  }
  QCoreApplication app(argc, argv);
  TstPlayerRealtime test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_player_realtime.moc"
