// The GUI thread's longest stall while a large change log is fetched and
// loaded (run on demand; offscreen, with PULSE_SERVER naming a sound server
// to play on, e.g. the private one of scripts/start-audio): the small demo
// show at 1.0, and a show server (nginx, as the tests run it) that publishes
// 2.0 with N markers in song S (default 500 000 in song 1, the song shown
// at start: some 29 MB). A 1 ms timer
// on the GUI thread gives the longest gap between its ticks:
//   at rest        Download Latest Log with the song stopped, from the click
//                  until the version is loaded, and 4 s more
//   playing        the same while song 1 plays, until the answer (the
//                  version waits for the stop), and 1 s more
//   at the stop    the desk's /vand/stop after that, until the version is
//                  loaded, and 1 s more
//   newer local    a newer local 3.0 of N markers outranks the fetched 2.0
//                  (itself small then): loaded at rest, and 1 s more
//   save           Save of the large log as the next local version
//   share          Share of the large log (saved as the next major version
//                  and uploaded), from the click until the share ended
//   share offline  the same with no show server answering: the log is
//                  saved as the next local version
//   past logs      View Past Logs opened with the newer local 3.0 of N
//                  markers in the show folder, until both lists are read
//   rebuild 1, 2   with 2.0 loaded at rest, the current song loaded again,
//                  twice, until its lists are rebuilt, and 1 s more
// The goal is no stall over 100 ms. A step that loads a version is split
// into phases by the gaps' ends: until the load's first turn (fetch, or the
// wait for the stop), the load (from the turn in which the engine takes the
// version until the lists show it), the first frame drawn after it, and
// after (the label views made a few a turn, and the rest). Each figure is a
// gap on the clock with, in brackets, the processor time the GUI thread had
// in it: on a busy machine the thread also waits for a processor. Each line
// also gives the GUI thread's minor page faults during the step: fresh
// memory touched there.
//
//   bench_logstall [--markers N] [--song S] [--only GROUPS] [--trace]
//                  [--heap keep|default|mmap-only] [--heap-compare ROUNDS]
//                  [--write SHOW_FOLDER M.m]
//
// --only runs some of the groups rest (at rest, save, share), playing
// (playing, at the stop), newer (newer local, past logs) and rebuild.
// --trace lists every gap of 10 ms or more and the marks the phases are
// told by. --heap: keep (the default) keeps large blocks in the heap for
// reuse as the program does (vand::os::KeepLargeBlocksForReuse), default
// leaves glibc's heap as it comes, mmap-only only raises the mapping
// threshold to 32 MiB (which stops glibc raising the trim threshold with
// it). --heap-compare runs the rebuild group in children, ROUNDS times each
// with default, keep and mmap-only, one after the other.
// With --write, only writes the demo show's log with N markers as version
// M.m into SHOW_FOLDER (a demo show's folder), as the running application
// finds it there or on a show server.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CL/ChangeLog.h"
#include "DemoData.h"
#include "GapWatch.h"
#include "LargeLog.h"
#include "ShowServer.h"
#include "app/AppQmlEngineSetup.h"
#include "app/MusicalMainController.h"
#include "app/PelorinPlayerFactory.h"
#include "edit/EditController.h"
#include "edit/MarkerList.h"
#include "kit/File.h"
#include "model/ShowManager.h"
#include "show/ChangelogManagerController.h"
#include "showcontrol/OscMessage.h"
#include "ui/BackgroundTask.h"
#include "ui/DialogController.h"
#include "vand/os/Memory.h"
#include "vand_networking_http/Sha256.h"
#include "vand_player_core/Interface.h"

namespace {

namespace fs = std::filesystem;
using vand::qt::MusicalMainController;

constexpr std::chrono::milliseconds kLimit{120000};

// Runs the event loop until `ready` holds or the limit has passed.
bool Turn(const std::function<bool()>& ready, std::chrono::milliseconds limit = kLimit)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return ready();
}

void TurnFor(std::chrono::milliseconds span)
{
    Turn([] { return false; }, span);
}

// Runs `work` on a thread of its own and waits for it. The benchmark's own
// large blocks (a log's bytes, its parse, the server's copy) then come from
// that thread's heap and go back to it: on the GUI thread's heap they would
// leave tens of MB of touched pages that the program, which never makes
// them there, has not, and the GUI thread would fault in none of its lists.
void OffTheGuiThread(const std::function<void()>& work)
{
    std::thread(work).join();
}

// The server's log index: the published 1.0, and `version` with `bytes`.
void PublishLog(vand::test::ShowServer& server, const std::string& version, const std::string& bytes)
{
    OffTheGuiThread([&] {
        const std::string folder = "shows/demo/logs/";
        const std::string published =
            kit::ReadWholeFile(server.Root() / folder / "Demo Show-1.0.logdata", CL::ChangeLog::kMaxFileBytes);
        const std::string file = "Demo Show-" + version + ".logdata";
        const std::string major = version.substr(0, version.find('.'));
        const std::string minor = version.substr(version.find('.') + 1);
        server.WriteFile(folder + file, QByteArray::fromStdString(bytes));
        const std::string index =
            "[{\"major\":1,\"minor\":0,\"modified\":1700000000,\"file\":\"Demo Show-1.0.logdata\","
            "\"sha256\":\""
            + vand::networking::Sha256Hex(published) + "\"},{\"major\":" + major + ",\"minor\":" + minor
            + ",\"modified\":1700000000,\"file\":\"" + file + "\",\"sha256\":\"" + vand::networking::Sha256Hex(bytes)
            + "\"}]";
        server.WriteFile(folder + "index.json", QByteArray::fromStdString(index));
    });
}

// The longest gap of each phase of a step that loads a version, and in all.
struct Stalls
{
    enum Phase { kBefore, kLoad, kDraw, kAfter, kPhases };
    vand::bench::GapWatch::Gap longest[kPhases];
    vand::bench::GapWatch::Gap all;
    bool loaded = false; // the step loaded a version: the phases apply
};

class Bench
{
public:
    Bench(const vand::bench::DemoData& demo)
        : demo_(demo)
    {
        vand::qt::PrepareAppQmlEngine(qml_);
    }

    // A new main window on the show folder as it is. The script engine's
    // collector takes what the last window left before a step begins: the
    // program never replaces its window, and a step would otherwise pay for
    // the sweep of a whole window at its first collection.
    void Open()
    {
        controller_.reset();
        QCoreApplication::processEvents();
        controller_ = std::make_unique<MusicalMainController>(&qml_, &factory_);
        TurnFor(std::chrono::milliseconds(500));
        qml_.collectGarbage();
    }

    MusicalMainController& Controller() { return *controller_; }

    void Desk(const char* address)
    {
        desk_.writeDatagram(vand::osc::BuildOscPacket(QString::fromLatin1(address)), QHostAddress::LocalHost,
                            demo_.oscPort);
    }

    bool Playing() const { return controller_->GetPlayer() && controller_->GetPlayer()->GetIsPlaying(); }

    std::string Plays() const { return controller_->GetPlayer()->GetLogVersion(); }

    // The gaps while `step` runs from the event loop until `done`, and
    // `tail` after; Faults() then gives the GUI thread's minor page faults
    // meanwhile (fresh memory touched).
    Stalls Measure(const std::function<void()>& step, const std::function<bool()>& done, bool& ok,
                   std::chrono::milliseconds tail = std::chrono::milliseconds(1000))
    {
        const long faultsBefore = ThreadMinorFaults();
        {
            std::lock_guard lock(marksMutex_);
            marks_.clear();
        }
        gaps_.Start();
        const qint64 t0 = gaps_.Now();
        std::vector<QMetaObject::Connection> hooks;
        const auto mark = [this](const char* what) {
            std::lock_guard lock(marksMutex_);
            marks_.push_back({gaps_.Now(), what});
        };
        // The engine has taken the version: the last thing a load does.
        hooks.push_back(QObject::connect(controller_.get(), &MusicalMainController::SignalAttaccaUpdate,
                                         [mark] { mark(kLoaded); }));
        if (auto* edit = controller_->GetEditController()) {
            hooks.push_back(QObject::connect(edit->GetMarkerList()->GetModel(), &QAbstractItemModel::modelReset,
                                             [mark] { mark(kListed); }));
        }
        if (auto* window = qobject_cast<QQuickWindow*>(controller_->GetQmlObject())) {
            hooks.push_back(QObject::connect(
                window, &QQuickWindow::frameSwapped, window, [mark] { mark(kDrawn); }, Qt::DirectConnection));
        }
        QTimer::singleShot(0, controller_.get(), step);
        TurnFor(std::chrono::milliseconds(20));
        ok = Turn(done);
        TurnFor(tail);
        gaps_.Stop();
        for (const auto& hook : hooks)
            QObject::disconnect(hook);
        faults_ = ThreadMinorFaults() - faultsBefore;
        std::lock_guard lock(marksMutex_);
        if (trace_) {
            // The step's start on the monotonic clock (perf record -k CLOCK_MONOTONIC).
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("    start %.6f s (monotonic)\n", now.tv_sec + now.tv_nsec / 1e9 - (gaps_.Now() - t0) / 1e6);
            for (const auto& gap : gaps_.Gaps()) {
                std::printf("    gap %7.1f ms (cpu %6.1f)  %8.1f .. %8.1f\n", gap.Ms(), gap.CpuMs(),
                            (gap.startUs - t0) / 1000.0, (gap.endUs - t0) / 1000.0);
            }
            for (const auto& [at, what] : marks_)
                std::printf("    mark %-14s %8.1f\n", what, (at - t0) / 1000.0);
        }
        return Split();
    }

    // How often `what` was marked in the last Measure (so far).
    int Marked(const char* what)
    {
        std::lock_guard lock(marksMutex_);
        return static_cast<int>(std::count_if(
            marks_.begin(), marks_.end(), [what](const auto& mark) { return std::strcmp(mark.second, what) == 0; }));
    }

    long Faults() const { return faults_; }

    bool Answered() const { return !controller_->GetServerTask()->IsRunning(); }

    // The title of the message on screen; "" when none is.
    QString Told() const
    {
        const auto* dialog = controller_->GetMessageDialog();
        QObject* window = dialog ? dialog->GetQmlObject() : nullptr;
        return window && window->property("visible").toBool() ? window->property("title").toString() : QString();
    }

    void SetTrace(bool on) { trace_ = on; }

    static constexpr const char* kLoaded = "version loaded";
    static constexpr const char* kListed = "marker list";
    static constexpr const char* kDrawn = "frame swapped";

private:
    static long ThreadMinorFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

    // Splits the gaps into phases by where they end: the load begins with
    // the gap in which the engine takes the version and ends with the gap in
    // which the marker list last shows the song; the first frame drawn after
    // that ends the first draw.
    Stalls Split() const
    {
        Stalls stalls;
        const auto& gaps = gaps_.Gaps();
        for (const auto& gap : gaps) {
            if (gap.Ms() > stalls.all.Ms())
                stalls.all = gap;
        }
        const auto first = [&](const char* what, qint64 after) -> std::optional<qint64> {
            for (const auto& [at, name] : marks_) {
                if (at > after && std::strcmp(name, what) == 0)
                    return at;
            }
            return std::nullopt;
        };
        const auto last = [&](const char* what) -> std::optional<qint64> {
            std::optional<qint64> found;
            for (const auto& [at, name] : marks_) {
                if (std::strcmp(name, what) == 0)
                    found = at;
            }
            return found;
        };
        // The gap that holds `at` begins (or ends) there; else `at` itself.
        const auto gapStart = [&](qint64 at) {
            for (const auto& gap : gaps) {
                if (gap.startUs < at && at <= gap.endUs)
                    return gap.startUs;
            }
            return at;
        };
        const auto gapEnd = [&](qint64 at) {
            for (const auto& gap : gaps) {
                if (gap.startUs < at && at <= gap.endUs)
                    return gap.endUs;
            }
            return at;
        };
        const std::optional<qint64> loaded = first(kLoaded, 0);
        if (!loaded) {
            stalls.longest[Stalls::kBefore] = stalls.all;
            return stalls;
        }
        stalls.loaded = true;
        const qint64 loadStart = gapStart(*loaded);
        const std::optional<qint64> listed = last(kListed);
        const qint64 loadEnd = gapEnd(std::max(*loaded, listed.value_or(*loaded)));
        const std::optional<qint64> drawn = first(kDrawn, loadEnd);
        const qint64 drawEnd = drawn ? gapEnd(*drawn) : loadEnd;
        for (const auto& gap : gaps) {
            const Stalls::Phase phase = gap.endUs <= loadStart ? Stalls::kBefore
                                        : gap.endUs <= loadEnd ? Stalls::kLoad
                                        : gap.endUs <= drawEnd ? Stalls::kDraw
                                                               : Stalls::kAfter;
            if (gap.Ms() > stalls.longest[phase].Ms())
                stalls.longest[phase] = gap;
        }
        return stalls;
    }

    const vand::bench::DemoData& demo_;
    QQmlApplicationEngine qml_;
    vand::qt::PelorinPlayerFactory factory_;
    std::unique_ptr<MusicalMainController> controller_;
    QUdpSocket desk_;
    long faults_ = 0;
    vand::bench::GapWatch gaps_;
    std::mutex marksMutex_;
    std::vector<std::pair<qint64, const char*>> marks_;
    bool trace_ = false;
};

std::string Figure(const vand::bench::GapWatch::Gap& gap)
{
    char text[64];
    std::snprintf(text, sizeof text, "%6.1f (%5.1f)", gap.Ms(), gap.CpuMs());
    return text;
}

// `before` names the phase before the load ("fetch", or the wait for the stop).
void Print(const std::string& what, const Stalls& stalls, bool ok, const std::string& plays, long faults,
           const char* before = "fetch")
{
    std::printf("%-14s longest GUI stall %s ms (goal <= 100)", what.c_str(), Figure(stalls.all).c_str());
    if (stalls.loaded) {
        std::printf("   %s %s   load %s   first draw %s   after %s", before,
                    Figure(stalls.longest[Stalls::kBefore]).c_str(), Figure(stalls.longest[Stalls::kLoad]).c_str(),
                    Figure(stalls.longest[Stalls::kDraw]).c_str(), Figure(stalls.longest[Stalls::kAfter]).c_str());
    }
    std::printf("   plays %s   GUI page faults %ld%s\n", plays.c_str(), faults, ok ? "" : "   (did not finish)");
}

// Runs this program once more with `arguments`, waits for it; false when it failed.
bool RunChild(const char* program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::execv("/proc/self/exe", argv.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    int markers = 500000;
    std::string song = "1";
    std::string only;
    std::string heap = "keep";
    int compareRounds = 0;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--markers") == 0 && i + 1 < argc) {
            markers = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--song") == 0 && i + 1 < argc) {
            song = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--heap") == 0 && i + 1 < argc) {
            heap = argv[++i];
        } else if (std::strcmp(argv[i], "--heap-compare") == 0 && i + 1 < argc) {
            compareRounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
        } else if (std::strcmp(argv[i], "--write") == 0 && i + 2 < argc) {
            const fs::path show = argv[i + 1];
            cmn::VANDVersion version;
            version.SetWithString(argv[i + 2]);
            const fs::path file = vand::bench::WriteLargeLog(show, markers, false, version, song);
            std::printf("%s: %d markers, %.1f MB\n", file.c_str(), markers, fs::file_size(file) / 1e6);
            return 0;
        }
    }
    if (heap != "keep" && heap != "default" && heap != "mmap-only") {
        std::printf("--heap takes keep, default or mmap-only, not %s\n", heap.c_str());
        return 2;
    }
    if (compareRounds > 0) {
        bool ran = true;
        for (int round = 0; round < compareRounds; ++round) {
            for (const char* variant : {"default", "keep", "mmap-only"}) {
                ran = RunChild(argv[0], {"--only", "rebuild", "--heap", variant, "--markers", std::to_string(markers),
                                         "--song", song})
                      && ran;
            }
        }
        return ran ? 0 : 1;
    }
    // Before any thread starts, as the program does.
    if (heap == "keep")
        vand::os::KeepLargeBlocksForReuse();
    if (heap == "mmap-only")
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);

    QTemporaryDir home;
    vand::bench::UseOffscreenHome(home.path());
    QGuiApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const vand::bench::DemoData demo(home.path());
    const fs::path show = demo.data / "shows" / "demo";

    vand::test::ShowServer server;
    if (!server.Start()) {
        std::printf("The show server did not start: %s\n", qPrintable(server.Error()));
        return 1;
    }
    server.Publish(show);
    vand::test::WriteServerJson(demo.data, server.ApiBase());
    std::string large;
    OffTheGuiThread([&] { large = vand::bench::LargeLogBytes(show, markers, false, cmn::VANDVersion(2, 0), song); });
    std::printf("Server 2.0: %d markers in song %s, %.1f MB; heap: %s\n", markers, song.c_str(), large.size() / 1e6,
                heap.c_str());

    Bench bench(demo);
    bench.SetTrace(trace);
    const auto reset = [&] {
        std::error_code ignored;
        for (const char* name :
             {"Demo Show-2.0.logdata", "Demo Show-2.1.logdata", "Demo Show-3.0.logdata", "Demo Show-3.1.logdata"})
            fs::remove(show / name, ignored);
        fs::remove_all(show / "kept", ignored);
    };
    const auto runs = [&](const char* group) { return only.empty() || only.find(group) != std::string::npos; };
    bool ok = false;
    Stalls stalls;

    if (runs("rest")) {
        PublishLog(server, "2.0", large);
        reset();
        bench.Open();
        stalls = bench.Measure([&] { bench.Controller().GetLatestLogClicked_(); },
                               [&] { return bench.Answered() && bench.Plays() == "2.0"; }, ok,
                               std::chrono::milliseconds(4000));
        Print("at rest", stalls, ok, bench.Plays(), bench.Faults());

        // Asked only once the save ended: the version is read under the log's
        // lock, which the save's worker holds while it copies the log.
        stalls = bench.Measure([&] { bench.Controller().onSaveButton(); },
                               [&] { return !bench.Controller().IsSaving() && bench.Plays() == "2.1"; }, ok);
        Print("save", stalls, ok, bench.Plays(), bench.Faults());

        // Ended once a message tells the outcome, nothing runs and nothing saves.
        const auto shared = [&](const char* title) {
            return bench.Answered() && !bench.Controller().IsSaving() && bench.Told() == QLatin1String(title);
        };
        stalls = bench.Measure([&] { bench.Controller().onSaveAndUploadButton(); },
                               [&] { return shared("Share Complete"); }, ok);
        Print("share", stalls, ok, bench.Plays(), bench.Faults());
        vand::test::WriteServerJson(demo.data, "http://127.0.0.1:1/");
        stalls = bench.Measure([&] { bench.Controller().onSaveAndUploadButton(); },
                               [&] { return shared("Server Error on Save"); }, ok);
        Print("share offline", stalls, ok, bench.Plays(), bench.Faults());
        vand::test::WriteServerJson(demo.data, server.ApiBase());
    }

    if (runs("playing")) {
        PublishLog(server, "2.0", large);
        reset();
        bench.Open();
        bench.Desk("/vand/play");
        if (!Turn([&] { return bench.Playing(); }, std::chrono::milliseconds(10000)))
            std::printf("  song 1 does not play: is PULSE_SERVER set?\n");
        stalls = bench.Measure([&] { bench.Controller().GetLatestLogClicked_(); },
                               [&] { return bench.Answered() && !bench.Controller().GetPendingLoad().empty(); }, ok);
        Print("playing", stalls, ok && bench.Playing(), bench.Plays(), bench.Faults());
        stalls =
            bench.Measure([&] { bench.Desk("/vand/stop"); },
                          [&] { return bench.Controller().GetPendingLoad().empty() && bench.Plays() == "2.0"; }, ok);
        Print("at the stop", stalls, ok, bench.Plays(), bench.Faults(), "stop");
    }

    if (runs("newer")) {
        std::string small;
        OffTheGuiThread([&] { small = vand::bench::LargeLogBytes(show, 10, false, cmn::VANDVersion(2, 0)); });
        PublishLog(server, "2.0", small);
        reset();
        bench.Open();
        OffTheGuiThread([&] { vand::bench::WriteLargeLog(show, markers, false, cmn::VANDVersion(3, 0), song); });
        stalls = bench.Measure([&] { bench.Controller().GetLatestLogClicked_(); },
                               [&] { return bench.Answered() && bench.Plays() == "3.0"; }, ok);
        Print("newer local", stalls, ok, bench.Plays(), bench.Faults());

        stalls = bench.Measure([&] { bench.Controller().ShowChangelogManager_(); },
                               [&] {
                                   const auto* manager = bench.Controller().GetChangelogManager();
                                   return manager && !manager->IsBusy() && manager->GetLocalModel()->rowCount() > 0;
                               },
                               ok);
        Print("past logs", stalls, ok, bench.Plays(), bench.Faults());
    }

    if (runs("rebuild")) {
        PublishLog(server, "2.0", large);
        reset();
        bench.Open();
        bench.Measure([&] { bench.Controller().GetLatestLogClicked_(); },
                      [&] { return bench.Answered() && bench.Plays() == "2.0"; }, ok);
        for (const char* which : {"rebuild 1", "rebuild 2"}) {
            stalls = bench.Measure([&] { bench.Controller().ReloadCurrentSong(); },
                                   [&] { return bench.Marked(Bench::kListed) > 0; }, ok);
            Print(std::string(which) + " " + heap, stalls, ok, bench.Plays(), bench.Faults());
        }
    }
    return 0;
}
