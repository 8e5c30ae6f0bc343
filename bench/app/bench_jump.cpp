// Jumps far into a long song, heard on the default sink's monitor (run on
// demand, offscreen, with a sound server: scripts/start-audio DIR and its
// PULSE_SERVER):
//
//   bench_jump [JUMPS]
//       For each audio rate (44.1 kHz, which the engine resamples to 48 kHz,
//       and 48 kHz), a show whose song 1 lasts 6 minutes (198 bars at 132 bpm)
//       with a marker at bar 184 (333 s), opened by the main window on the
//       real sound output. JUMPS times per path: song 3 is loaded (song 1's
//       audio is let go), then song 1 is loaded and played from its start;
//       as soon as the monitor hears it, the jump is made
//         - window: the main controller's Jump to Bar to bar 193 (349 s);
//         - desk:   "/vand/song/1/event/E184/go" sent to the OSC port.
//       Measured: the command to the first loud sample on the monitor (the
//       first 16 bars of every song play at a twentieth of the level, the
//       bars jumped to at full level). Goal: within 50 ms.
//
//   bench_jump write-show DATA_FOLDER [RATE]
//       Writes a full-length show (30 songs of 3 to 6 minutes, 16 quiet bars
//       at the start of each, a marker 10 bars before each song's end) into
//       DATA_FOLDER/shows/long and makes it the current show: for trying
//       jumps in the application (XDG_DATA_HOME=... with DATA_FOLDER its
//       "pelorin" folder).
//
//   bench_jump app OSC_PORT [JUMPS]
//       Jumps in the running application, on that show (its PulseAudio server
//       in PULSE_SERVER, its X display in DISPLAY, xdotool installed). JUMPS
//       times for each bar of 20, 60, 100, 140, 180 and 193: the desk plays
//       song 5, then song 1 from its start ("/vand/song/N/play"), and once
//       the monitor hears it the window jumps (Ctrl+B, the bar, Return typed
//       with xdotool; timed from just before the Return, so xdotool's own
//       start counts too). The desk's jump, "/vand/song/1/event/E188/go"
//       (bar 188), is measured the same way; for comparison, each window
//       jump is made once more, from bar 2, to its place decoded by then.
//
// Each figure line ends with the load average at its time.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <pulse/simple.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../showcontrol/UdpBench.h"
#include "CL/ChangeLog.h"
#include "CL/Events.h"
#include "DemoData.h"
#include "DemoShow.h"
#include "app/AppQmlEngineSetup.h"
#include "app/MusicalMainController.h"
#include "app/PelorinPlayerFactory.h"
#include "cmn/ShowIdentity.h"
#include "engine/SongGrid.h"
#include "showcontrol/OscMessage.h"
#include "showcontrol/OscSettings.h"
#include "vand_player_core/Interface.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kQuietBars = 16;
constexpr float kHeard = 0.004f; // the quiet start is above this
constexpr float kLoud = 0.2f;    // only the full level reaches this

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", one, five, fifteen);
    return text;
}

vand::player::SongDefinition Song(int number, double bpm, int beatsPerBar, int bars)
{
    vand::player::SongDefinition s;
    s.number = std::to_string(number);
    s.name = "Song " + s.number;
    s.audio = "audio/" + s.number + ".ogg";
    s.barCount = bars;
    s.tempos = {{"1", bpm}};
    s.meters = {{"1", beatsPerBar, 4}};
    s.keys = {{"1", (number % 7) - 3, 0}};
    return s;
}

// The tick of the first beat of bar `label`.
UInt32 BarTick(const vand::player::SongDefinition& song, int bar)
{
    const auto grid = vand::player::BuildSongGrid(song);
    for (const auto& e : grid.beats) {
        if (e.label == std::to_string(bar) && e.beat == 1)
            return e.tick;
    }
    throw std::logic_error("song " + song.number + " has no bar " + std::to_string(bar));
}

// Writes the show (Ogg Vorbis at `rate`) and a change log with a marker "E<bar>"
// at each song's `markerBar`.
void WriteShow(const fs::path& folder, const std::vector<vand::player::SongDefinition>& songs,
               const std::vector<int>& markerBars, int rate)
{
    vand::player::ShowDefinition show;
    show.identifier = "long";
    show.showName = "Long Show";
    show.songs = songs;
    vand::demo::AudioStyle style;
    style.sampleRate = rate;
    // Every song is quiet for its first 16 bars; the tempo of song 1 decides.
    style.quietMs = BarTick(songs.front(), kQuietBars + 1);
    vand::demo::WriteShowFolder(folder, show, style);
    CL::ChangeLog log;
    log.SetVersion(cmn::VANDVersion(1, 0));
    log.SetShowIdentifier(show.identifier);
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const int bar = markerBars[i];
        log.GetOrCreateSongLog(songs[i].number)
            .Add(CL::Marker(BarTick(songs[i], bar), "Bar " + std::to_string(bar), "E" + std::to_string(bar)));
    }
    log.SaveToFile(folder / CL::ChangeLog::MakeFileName(show.showName, log.GetVersion()));
}

void MakeCurrent(const fs::path& data)
{
    vand::ShowIdentityService(data).SetCurrent({"long", "Long Show", vand::demo::kDemoOrganisation, "shows/long"});
}

int WriteFullShow(const fs::path& data, int rate)
{
    std::vector<vand::player::SongDefinition> songs;
    std::vector<int> markers;
    const double tempos[] = {132.0, 96.0, 120.0, 144.0, 108.0};
    for (int i = 1; i <= 30; ++i) {
        const double bpm = tempos[(i - 1) % 5];
        const int beats = i % 3 == 0 ? 3 : 4;
        const double minutes = i == 1 ? 6.0 : 3.0 + (i * 7 % 13) / 4.0; // 3 to 6
        const int bars = static_cast<int>(minutes * bpm / beats);
        songs.push_back(Song(i, bpm, beats, bars));
        markers.push_back(bars - 10);
    }
    // The quiet start follows song 1's tempo: 16 bars of 132 bpm, 29 s.
    WriteShow(data / "shows" / "long", songs, markers, rate);
    MakeCurrent(data);
    std::printf("%zu songs written to %s\n", songs.size(), (data / "shows" / "long").c_str());
    return 0;
}

// Records the default sink's monitor (left channel) from its own thread, each
// sample with the time it was heard.
class Recorder
{
public:
    Recorder()
    {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = 240 * 8;
        stream_ = pa_simple_new(nullptr, "bench_jump", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec, nullptr,
                                &attr, nullptr);
        if (stream_)
            thread_ = std::thread([this] { Run(); });
    }
    ~Recorder()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (stream_)
            pa_simple_free(stream_);
    }
    bool Ok() const { return stream_ != nullptr; }

    // When the first sample louder than `level` was heard at or after `from`;
    // waits up to `patience`, turning the event loop.
    std::optional<Clock::time_point> FirstAbove(float level, Clock::time_point from, Clock::duration patience)
    {
        const auto until = Clock::now() + patience;
        while (Clock::now() < until) {
            {
                std::lock_guard lock(mutex_);
                for (const Fragment& f : fragments_) {
                    for (std::size_t i = 0; i < f.left.size(); ++i) {
                        const auto at = f.first + std::chrono::nanoseconds(static_cast<long long>(i * 1e9 / 48000));
                        if (at >= from && std::abs(f.left[i]) > level)
                            return at;
                    }
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

private:
    struct Fragment
    {
        Clock::time_point first; // when its first sample was heard
        std::vector<float> left;
    };

    void Run()
    {
        std::vector<float> stereo(240 * 2);
        while (!stop_) {
            if (pa_simple_read(stream_, stereo.data(), stereo.size() * sizeof(float), nullptr) < 0)
                return;
            const auto returned = Clock::now();
            // What the server captured and we have not read yet came after these.
            const auto unread = std::chrono::microseconds(pa_simple_get_latency(stream_, nullptr));
            Fragment f;
            f.first = returned - unread - std::chrono::microseconds(5000);
            f.left.resize(240);
            for (std::size_t i = 0; i < 240; ++i)
                f.left[i] = stereo[2 * i];
            std::lock_guard lock(mutex_);
            fragments_.push_back(std::move(f));
            while (fragments_.size() > 2000) // 10 s
                fragments_.pop_front();
        }
    }

    pa_simple* stream_ = nullptr;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::deque<Fragment> fragments_;
    std::thread thread_;
};

void Pump(Clock::duration d)
{
    const auto until = Clock::now() + d;
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Result
{
    std::vector<double> ms;
    int missed = 0;
};

void Report(const char* what, int rate, Result r)
{
    std::sort(r.ms.begin(), r.ms.end());
    if (r.ms.empty()) {
        std::printf("%5.1f kHz %-7s no jump was heard (%d missed)   %s\n", rate / 1000.0, what, r.missed,
                    LoadAverage().c_str());
        return;
    }
    std::string all;
    for (double ms : r.ms)
        all += " " + std::to_string(static_cast<int>(std::lround(ms)));
    std::printf("%5.1f kHz %-7s command -> sound: median %7.1f ms  min %7.1f  max %7.1f  (%zu jumps%s)   %s\n"
                "          all (ms):%s\n",
                rate / 1000.0, what, r.ms[r.ms.size() / 2], r.ms.front(), r.ms.back(), r.ms.size(),
                r.missed ? ", some never heard" : "", LoadAverage().c_str(), all.c_str());
}

int MeasureRate(int argc, char** argv, int rate, int jumps)
{
    QTemporaryDir home;
    vand::bench::UseOffscreenHome(home.path());
    const fs::path data = fs::path(home.path().toStdString()) / "pelorin";
    std::printf("writing a show with a 6-minute song at %d Hz ...\n", rate);
    std::fflush(stdout);
    std::vector<vand::player::SongDefinition> songs{Song(1, 132.0, 4, 198), Song(2, 132.0, 4, 30),
                                                    Song(3, 132.0, 4, 30)};
    WriteShow(data / "shows" / "long", songs, {184, 20, 20}, rate);
    MakeCurrent(data);
    vand::SetDefaultDataFolder(data);
    const quint16 oscPort = vand::bench::FreePort();
    vand::osc::OscSettings(true, oscPort).Save((data / "osc_settings.vand").string());

    QGuiApplication application(argc, argv);
    Recorder recorder;
    if (!recorder.Ok()) {
        std::fprintf(stderr, "cannot record the default sink's monitor (PULSE_SERVER?)\n");
        return 1;
    }
    QQmlApplicationEngine engine;
    vand::qt::PrepareAppQmlEngine(engine);
    vand::qt::PelorinPlayerFactory factory;
    vand::qt::MusicalMainController controller(&engine, &factory);
    Pump(2500ms); // a null sink takes a new stream up within its idle block
    const std::shared_ptr<Interface> player = controller.GetPlayer();
    if (!player) {
        std::fprintf(stderr, "the show did not open\n");
        return 1;
    }

    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in desk = vand::bench::Loopback(oscPort);
    const QByteArray go = vand::osc::BuildOscPacket(QStringLiteral("/vand/song/1/event/E184/go"));
    Result window, fromDesk;
    for (int i = 0; i < 2 * jumps; ++i) {
        const bool byWindow = i % 2 == 0;
        player->LoadSong("3");
        Pump(500ms); // song 1 is let go
        player->LoadSong("1");
        player->Play();
        const auto played = Clock::now();
        if (!recorder.FirstAbove(kHeard, played, 10s)) {
            std::fprintf(stderr, "song 1 was not heard\n");
            return 1;
        }
        const auto command = Clock::now();
        if (byWindow) {
            QMetaObject::invokeMethod(&controller, "JumpToBar_", Qt::DirectConnection, Q_ARG(QString, "193"));
        } else {
            ::sendto(socket, go.constData(), std::size_t(go.size()), 0, reinterpret_cast<const sockaddr*>(&desk),
                     sizeof desk);
        }
        Result& r = byWindow ? window : fromDesk;
        if (auto heard = recorder.FirstAbove(kLoud, command, 20s)) {
            r.ms.push_back(std::chrono::duration<double, std::milli>(*heard - command).count());
        } else {
            ++r.missed;
        }
        player->Stop();
        Pump(300ms);
    }
    ::close(socket);
    Report("window", rate, window);
    Report("desk", rate, fromDesk);
    return 0;
}

void Send(int socket, quint16 port, const QString& address)
{
    const QByteArray packet = vand::osc::BuildOscPacket(address);
    const sockaddr_in to = vand::bench::Loopback(port);
    ::sendto(socket, packet.constData(), std::size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
}

int MeasureApp(int argc, char** argv, quint16 port, int jumps)
{
    QCoreApplication application(argc, argv);
    Recorder recorder;
    if (!recorder.Ok()) {
        std::fprintf(stderr, "cannot record the default sink's monitor (PULSE_SERVER?)\n");
        return 1;
    }
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::system("xdotool search --name '^Pelorin - ' windowfocus >/dev/null 2>&1");
    // Plays song 1 from its start, song 5 first so that song 1 is decoded anew.
    auto start = [&] {
        Send(socket, port, QStringLiteral("/vand/song/5/play"));
        Pump(1500ms);
        Send(socket, port, QStringLiteral("/vand/song/1/play"));
        return recorder.FirstAbove(kHeard, Clock::now(), 10s).has_value();
    };
    auto measure = [&](const char* what, const std::function<void()>& jump, Result& r) {
        const auto command = Clock::now();
        jump();
        if (auto heard = recorder.FirstAbove(kLoud, command, 20s)) {
            r.ms.push_back(std::chrono::duration<double, std::milli>(*heard - command).count());
        } else {
            ++r.missed;
            std::fprintf(stderr, "%s: not heard\n", what);
        }
    };
    auto window = [&](int bar, Result& r) {
        std::system(("xdotool key ctrl+b sleep 0.3 type " + std::to_string(bar)).c_str());
        measure(
            "window", [] { std::system("xdotool key Return"); }, r);
    };
    // For comparison: jumps to a place already decoded (from the quiet start).
    Result decoded;
    for (int bar : {20, 60, 100, 140, 180, 193}) {
        Result r;
        for (int i = 0; i < jumps; ++i) {
            if (!start())
                return 1;
            window(bar, r);
            Pump(300ms);
            std::system("xdotool key ctrl+b sleep 0.3 type 2");
            std::system("xdotool key Return");
            Pump(500ms);
            window(bar, decoded);
        }
        const std::string what = "bar " + std::to_string(bar);
        Report(what.c_str(), 44100, r);
    }
    Report("decoded", 44100, decoded);
    Result desk;
    for (int i = 0; i < jumps; ++i) {
        if (!start())
            return 1;
        measure(
            "desk", [&] { Send(socket, port, QStringLiteral("/vand/song/1/event/E188/go")); }, desk);
    }
    Report("desk", 44100, desk);
    Send(socket, port, QStringLiteral("/vand/stop"));
    ::close(socket);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write-show") {
        if (argc < 3) {
            std::fprintf(stderr, "usage: bench_jump write-show DATA_FOLDER [RATE]\n");
            return 2;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(argc, argv);
        return WriteFullShow(argv[2], argc > 3 ? std::atoi(argv[3]) : 44100);
    }
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "PULSE_SERVER is not set: start a private server with scripts/start-audio\n");
        return 2;
    }
    if (mode == "app" && argc > 2)
        return MeasureApp(argc, argv, static_cast<quint16>(std::atoi(argv[2])), argc > 3 ? std::atoi(argv[3]) : 3);
    const int jumps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // One process per rate: each opens its own show and window.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    if (mode == "rate" && argc > 3)
        return MeasureRate(argc, argv, std::atoi(argv[2]), std::atoi(argv[3]));
    int status = 0;
    for (int rate : {44100, 48000}) {
        const std::string command = self + " rate " + std::to_string(rate) + " " + std::to_string(jumps);
        status |= std::system(command.c_str());
    }
    return status == 0 ? 0 : 1;
}
