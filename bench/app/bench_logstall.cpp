// The GUI thread's longest stall while a large change log is fetched and
// loaded (run on demand; offscreen, with PULSE_SERVER naming a sound server
// to play on, e.g. the private one of scripts/start-audio): the small demo
// show at 1.0, and a show server (nginx, as the tests run it) that publishes
// 2.0 with N markers in song S (default 500 000 in song 1, the song shown
// at start: some 29 MB). A 1 ms timer
// on the GUI thread gives the longest gap between its ticks:
//   at rest        Download Latest Log with the song stopped, from the click
//                  until the version is loaded, and 1 s more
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
// The goal is no stall over 100 ms. Each line also gives the GUI thread's
// minor page faults during the step: fresh memory touched there.
//
//   bench_logstall [--markers N] [--song S] [--write SHOW_FOLDER M.m]
//
// With --write, only writes the demo show's log with N markers as version
// M.m into SHOW_FOLDER (a demo show's folder), as the running application
// finds it there or on a show server.

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "CL/ChangeLog.h"
#include "DemoData.h"
#include "GapWatch.h"
#include "LargeLog.h"
#include "ShowServer.h"
#include "app/AppQmlEngineSetup.h"
#include "app/MusicalMainController.h"
#include "app/PelorinPlayerFactory.h"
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

// The server's log index: the published 1.0, and `version` with `bytes`.
void PublishLog(vand::test::ShowServer& server, const std::string& version, const std::string& bytes)
{
    const std::string folder = "shows/demo/logs/";
    const std::string published =
        kit::ReadWholeFile(server.Root() / folder / "Demo Show-1.0.logdata", CL::ChangeLog::kMaxFileBytes);
    const std::string file = "Demo Show-" + version + ".logdata";
    const std::string major = version.substr(0, version.find('.'));
    const std::string minor = version.substr(version.find('.') + 1);
    server.WriteFile(folder + file, QByteArray::fromStdString(bytes));
    const std::string index = "[{\"major\":1,\"minor\":0,\"modified\":1700000000,\"file\":\"Demo Show-1.0.logdata\","
                              "\"sha256\":\""
                              + vand::networking::Sha256Hex(published) + "\"},{\"major\":" + major
                              + ",\"minor\":" + minor + ",\"modified\":1700000000,\"file\":\"" + file
                              + "\",\"sha256\":\"" + vand::networking::Sha256Hex(bytes) + "\"}]";
    server.WriteFile(folder + "index.json", QByteArray::fromStdString(index));
}

class Bench
{
public:
    Bench(const vand::bench::DemoData& demo)
        : demo_(demo)
    {
        vand::qt::PrepareAppQmlEngine(qml_);
    }

    // A new main window on the show folder as it is.
    void Open()
    {
        controller_.reset();
        QCoreApplication::processEvents();
        controller_ = std::make_unique<MusicalMainController>(&qml_, &factory_);
        TurnFor(std::chrono::milliseconds(500));
    }

    MusicalMainController& Controller() { return *controller_; }

    void Desk(const char* address)
    {
        desk_.writeDatagram(vand::osc::BuildOscPacket(QString::fromLatin1(address)), QHostAddress::LocalHost,
                            demo_.oscPort);
    }

    bool Playing() const { return controller_->GetPlayer() && controller_->GetPlayer()->GetIsPlaying(); }

    std::string Plays() const { return controller_->GetPlayer()->GetLogVersion(); }

    // The longest gap while `step` runs from the event loop until `done`,
    // and one second after; Faults() then gives the GUI thread's minor page
    // faults meanwhile (fresh memory touched).
    double Measure(const std::function<void()>& step, const std::function<bool()>& done, bool& ok)
    {
        const long faultsBefore = ThreadMinorFaults();
        vand::bench::GapWatch gaps;
        gaps.Start();
        QTimer::singleShot(0, controller_.get(), step);
        TurnFor(std::chrono::milliseconds(20));
        ok = Turn(done);
        TurnFor(std::chrono::milliseconds(1000));
        gaps.Stop();
        faults_ = ThreadMinorFaults() - faultsBefore;
        return gaps.LongestMs();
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

private:
    static long ThreadMinorFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

    const vand::bench::DemoData& demo_;
    QQmlApplicationEngine qml_;
    vand::qt::PelorinPlayerFactory factory_;
    std::unique_ptr<MusicalMainController> controller_;
    QUdpSocket desk_;
    long faults_ = 0;
};

void Print(const char* what, double longestMs, bool ok, const std::string& plays, long faults)
{
    std::printf("%-14s longest GUI stall %8.1f ms (goal <= 100)   plays %s   GUI page faults %ld%s\n", what, longestMs,
                plays.c_str(), faults, ok ? "" : "   (did not finish)");
}

} // namespace

int main(int argc, char** argv)
{
    vand::os::KeepLargeBlocksForReuse();
    int markers = 500000;
    std::string song = "1";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--markers") == 0 && i + 1 < argc) {
            markers = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--song") == 0 && i + 1 < argc) {
            song = argv[++i];
        } else if (std::strcmp(argv[i], "--write") == 0 && i + 2 < argc) {
            const fs::path show = argv[i + 1];
            cmn::VANDVersion version;
            version.SetWithString(argv[i + 2]);
            const fs::path file = vand::bench::WriteLargeLog(show, markers, false, version, song);
            std::printf("%s: %d markers, %.1f MB\n", file.c_str(), markers, fs::file_size(file) / 1e6);
            return 0;
        }
    }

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
    const std::string large = vand::bench::LargeLogBytes(show, markers, false, cmn::VANDVersion(2, 0), song);
    std::printf("Server 2.0: %d markers in song %s, %.1f MB\n", markers, song.c_str(), large.size() / 1e6);

    Bench bench(demo);
    const auto reset = [&] {
        std::error_code ignored;
        for (const char* name :
             {"Demo Show-2.0.logdata", "Demo Show-2.1.logdata", "Demo Show-3.0.logdata", "Demo Show-3.1.logdata"})
            fs::remove(show / name, ignored);
        fs::remove_all(show / "kept", ignored);
    };
    bool ok = false;

    PublishLog(server, "2.0", large);
    reset();
    bench.Open();
    double gap = bench.Measure([&] { bench.Controller().GetLatestLogClicked_(); },
                               [&] { return bench.Answered() && bench.Plays() == "2.0"; }, ok);
    Print("at rest", gap, ok, bench.Plays(), bench.Faults());

    // Asked only once the save ended: the version is read under the log's
    // lock, which the save's worker holds while it copies the log.
    gap = bench.Measure([&] { bench.Controller().onSaveButton(); },
                        [&] { return !bench.Controller().IsSaving() && bench.Plays() == "2.1"; }, ok);
    Print("save", gap, ok, bench.Plays(), bench.Faults());

    // Ended once a message tells the outcome, nothing runs and nothing saves.
    const auto shared = [&](const char* title) {
        return bench.Answered() && !bench.Controller().IsSaving() && bench.Told() == QLatin1String(title);
    };
    gap = bench.Measure([&] { bench.Controller().onSaveAndUploadButton(); }, [&] { return shared("Share Complete"); },
                        ok);
    Print("share", gap, ok, bench.Plays(), bench.Faults());
    vand::test::WriteServerJson(demo.data, "http://127.0.0.1:1/");
    gap = bench.Measure([&] { bench.Controller().onSaveAndUploadButton(); },
                        [&] { return shared("Server Error on Save"); }, ok);
    Print("share offline", gap, ok, bench.Plays(), bench.Faults());
    vand::test::WriteServerJson(demo.data, server.ApiBase());
    PublishLog(server, "2.0", large);

    reset();
    bench.Open();
    bench.Desk("/vand/play");
    if (!Turn([&] { return bench.Playing(); }, std::chrono::milliseconds(10000)))
        std::printf("  song 1 does not play: is PULSE_SERVER set?\n");
    gap = bench.Measure([&] { bench.Controller().GetLatestLogClicked_(); },
                        [&] { return bench.Answered() && !bench.Controller().GetPendingLoad().empty(); }, ok);
    Print("playing", gap, ok && bench.Playing(), bench.Plays(), bench.Faults());
    gap = bench.Measure([&] { bench.Desk("/vand/stop"); },
                        [&] { return bench.Controller().GetPendingLoad().empty() && bench.Plays() == "2.0"; }, ok);
    Print("at the stop", gap, ok, bench.Plays(), bench.Faults());

    PublishLog(server, "2.0", vand::bench::LargeLogBytes(show, 10, false, cmn::VANDVersion(2, 0)));
    reset();
    bench.Open();
    vand::bench::WriteLargeLog(show, markers, false, cmn::VANDVersion(3, 0), song);
    gap = bench.Measure([&] { bench.Controller().GetLatestLogClicked_(); },
                        [&] { return bench.Answered() && bench.Plays() == "3.0"; }, ok);
    Print("newer local", gap, ok, bench.Plays(), bench.Faults());

    gap = bench.Measure([&] { bench.Controller().ShowChangelogManager_(); },
                        [&] {
                            const auto* manager = bench.Controller().GetChangelogManager();
                            return manager && !manager->IsBusy() && manager->GetLocalModel()->rowCount() > 0;
                        },
                        ok);
    Print("past logs", gap, ok, bench.Plays(), bench.Faults());
    return 0;
}
