// Server requests against a show server that accepts and never answers (run
// on demand, offscreen): Share Edits and Download Latest Log are started from
// the event loop of the main window on the small demo show, and run until
// they end (at the request's deadline, 3 s here); Share then saves locally,
// which is also measured alone (Save Edits). Meanwhile:
//   - a 1 ms timer on the GUI thread: the longest gap between its ticks
//     (goal <= 50 ms);
//   - a desk on another thread sends "/vand/stop" every 50 ms to the OSC
//     port: the time from each send to the engine's Stop (goal <= 100 ms).
// Then the same with a name server that does not answer (the stalled-lookup
// library preloaded; the benchmark starts itself again with it): the show
// server's host name is never looked up.
//   - Download Latest Log until its deadline ends it;
//   - the Event Log Manager asks for its versions, Cancel is pressed and the
//     window closed: the longest GUI-thread gap and the desk's latency while
//     the manager goes (goal <= 50 ms);
//   - Download Latest Log cancelled, then the main window goes (as at quit):
//     how long its destruction takes.
// Uses only the main window's slots and its message dialog.

#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../showcontrol/UdpBench.h"
#include "DemoData.h"
#include "GapWatch.h"
#include "StalledLookup.h"
#include "StampEngine.h"
#include "app/AppQmlEngineSetup.h"
#include "app/MusicalMainController.h"
#include "app/PelorinPlayerFactory.h"
#include "show/ChangelogManagerController.h"
#include "showcontrol/OscMessage.h"
#include "ui/BackgroundTask.h"
#include "ui/DialogController.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vand::bench::g_stops;
using vand::bench::Loopback;

// Accepts connections on 127.0.0.1 and holds them open, answering nothing.
class SilentServer
{
public:
    SilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0)
                    return;
                held_.push_back(client);
            }
        });
    }
    ~SilentServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (int fd : held_)
            ::close(fd);
    }
    quint16 Port() const { return port_; }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::vector<int> held_;
    std::thread thread_;
};

struct Figures
{
    double requestMs = 0;
    double longestGapMs = 0;
    std::vector<double> stopMs; // per /vand/stop, send to engine
    int lost = 0;
};

// A desk on another thread that sends "/vand/stop" every 50 ms until End,
// timing each from the send to the engine's Stop. The GUI thread must turn
// its event loop meanwhile.
class Desk
{
public:
    Desk(quint16 oscPort, Figures& figures)
    {
        thread_ = std::thread([this, oscPort, &figures] {
            const QByteArray stop = vand::osc::BuildOscPacket(QStringLiteral("/vand/stop"));
            const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
            const sockaddr_in to = Loopback(oscPort);
            while (!ended_.load()) {
                const int before = g_stops.load();
                const auto sent = Clock::now();
                ::sendto(socket, stop.constData(), std::size_t(stop.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to);
                while (g_stops.load() == before && Clock::now() - sent < std::chrono::seconds(20))
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                if (g_stops.load() == before)
                    ++figures.lost;
                else
                    figures.stopMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(socket);
            done_ = true;
        });
    }
    ~Desk() { End(); }
    void End()
    {
        if (!thread_.joinable())
            return;
        ended_ = true;
        // The desk's last command still needs the loop.
        while (!done_.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        thread_.join();
    }

private:
    std::atomic<bool> ended_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Starts `request` from the event loop and runs the loop until the message
// dialog that ends it has opened.
Figures Measure(vand::qt::MusicalMainController& controller, quint16 oscPort, const std::function<void()>& request)
{
    Figures figures;
    vand::bench::GapWatch gaps;
    Desk desk(oscPort, figures);
    const vand::qt::DialogController* before = controller.GetMessageDialog();
    const auto start = Clock::now();
    gaps.Start();
    QTimer::singleShot(0, &controller, request);
    while (controller.GetMessageDialog() == before)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    figures.requestMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    gaps.Stop();
    desk.End();
    figures.longestGapMs = gaps.LongestMs();
    return figures;
}

// Runs the event loop until `ready` holds or `limit` has passed.
bool Turn(const std::function<bool()>& ready, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (!ready() && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return ready();
}

// The Event Log Manager opens and asks for its versions while the lookup of
// the server's host is held; Cancel, then its window closes. Measured from
// the close for `settle`: the time until the manager has gone, the GUI
// thread's gaps and the desk.
Figures MeasureManagerGoing(vand::qt::MusicalMainController& controller, quint16 oscPort,
                            const vand::test::StalledLookup& lookup, std::chrono::milliseconds settle)
{
    Figures figures;
    const long begun = lookup.Begun();
    controller.ShowChangelogManager_();
    if (!controller.GetChangelogManager() || !Turn([&] { return lookup.Begun() > begun; }, std::chrono::seconds(10))) {
        std::printf("  the manager's request did not reach the name lookup\n");
        return figures;
    }
    controller.GetChangelogManager()->Cancel();
    QPointer<QObject> window = controller.GetChangelogManager()->GetQmlObject();
    vand::bench::GapWatch gaps;
    Desk desk(oscPort, figures);
    Turn([] { return false; }, std::chrono::milliseconds(200));
    gaps.Start();
    const auto start = Clock::now();
    controller.ChangelogManagerClosing_();
    Turn([&] { return window.isNull(); }, std::chrono::seconds(120));
    figures.requestMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    Turn([] { return false; }, settle);
    gaps.Stop();
    desk.End();
    figures.longestGapMs = gaps.LongestMs();
    return figures;
}

void Print(const char* name, Figures figures)
{
    std::sort(figures.stopMs.begin(), figures.stopMs.end());
    const auto at = [&](double q) {
        return figures.stopMs.empty()
                   ? 0.0
                   : figures.stopMs[std::min(figures.stopMs.size() - 1, std::size_t(q * figures.stopMs.size()))];
    };
    std::printf("%-20s request %7.0f ms   longest GUI gap %8.1f ms (goal <= 50)   /vand/stop -> engine: %zu sent, "
                "p50 %6.1f ms, max %8.1f ms (goal <= 100)%s\n",
                name, figures.requestMs, figures.longestGapMs, figures.stopMs.size() + figures.lost, at(0.5),
                figures.stopMs.empty() ? 0.0 : figures.stopMs.back(), figures.lost ? "  (some never arrived)" : "");
}

// The benchmark runs with the stalled-lookup library preloaded: it starts
// itself again with it when it is not (a name lookup then holds for 10 s, as
// a resolver with the usual time limits does).
void PreloadStalledLookup(char** argv)
{
    if (vand::test::StalledLookup().Loaded() || qEnvironmentVariableIsSet("VAND_BENCH_PRELOADED"))
        return;
    qputenv("LD_PRELOAD", VAND_STALLED_LOOKUP_PATH);
    qputenv("VAND_STALL_SECONDS", "10");
    qputenv("VAND_BENCH_PRELOADED", "1");
    ::execv("/proc/self/exe", argv);
    std::perror("bench_server_requests: cannot start again with the stalled lookup");
}

void WriteServerJson(const fs::path& data, const std::string& host, quint16 port)
{
    std::ofstream(data / "server.json") << "{\"apiBase\": \"http://" << host << ":" << port
                                        << "/\", \"apiDeadlineMs\": 3000, \"fileDeadlineMs\": 3000}\n";
}

} // namespace

int main(int argc, char** argv)
{
    PreloadStalledLookup(argv);
    QTemporaryDir home;
    vand::bench::UseOffscreenHome(home.path());
    QGuiApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const vand::bench::DemoData demo(home.path());
    const fs::path data = demo.data;
    const quint16 oscPort = demo.oscPort;
    SilentServer server;
    WriteServerJson(data, "127.0.0.1", server.Port());

    QQmlApplicationEngine engine;
    vand::qt::PrepareAppQmlEngine(engine);
    vand::bench::StampFactory factory;
    auto owned = std::make_unique<vand::qt::MusicalMainController>(&engine, &factory);
    vand::qt::MusicalMainController& controller = *owned;
    QCoreApplication::processEvents();

    std::printf("Requests to a show server that never answers, the main window on the small demo show:\n");
    Print("Share Edits", Measure(controller, oscPort, [&] { controller.onSaveAndUploadButton(); }));
    Print("Download Latest Log", Measure(controller, oscPort, [&] { controller.GetLatestLogClicked_(); }));
    // What Share does on its own when the list does not come: a local save.
    Print("Save Edits (local)", Measure(controller, oscPort, [&] { controller.onSaveButton(); }));

    const vand::test::StalledLookup lookup;
    if (!lookup.Loaded()) {
        std::printf("The stalled-lookup library is not loaded: the name-lookup figures are left out.\n");
        return 0;
    }
    std::printf("\nThe same show server behind a name server that does not answer (a lookup holds 10 s):\n");
    WriteServerJson(data, vand::test::StalledLookup::kHost, server.Port());
    Print("Download Latest Log", Measure(controller, oscPort, [&] { controller.GetLatestLogClicked_(); }));
    const Figures closed = MeasureManagerGoing(controller, oscPort, lookup, std::chrono::milliseconds(1000));
    std::printf("%-20s manager gone in %7.1f ms   longest GUI gap %8.1f ms (goal <= 50)   /vand/stop -> engine: "
                "%zu sent, max %8.1f ms (goal <= 100)\n",
                "Event Log Manager, Cancel, close", closed.requestMs, closed.longestGapMs,
                closed.stopMs.size() + std::size_t(closed.lost),
                closed.stopMs.empty() ? 0.0 : *std::max_element(closed.stopMs.begin(), closed.stopMs.end()));

    // As at quit: the main window goes after its request was cancelled.
    const long begun = lookup.Begun();
    controller.GetLatestLogClicked_();
    if (Turn([&] { return lookup.Begun() > begun; }, std::chrono::seconds(10))) {
        controller.GetServerTask()->Cancel();
        const auto start = Clock::now();
        owned.reset();
        std::printf("%-20s main window gone in %7.1f ms (goal <= 50)\n", "Cancel, then quit",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    } else {
        std::printf("  the request did not reach the name lookup\n");
    }
    lookup.Release();
    return 0;
}
