#include "DeviceControlWin32Impl.h"

#include "kit/Log.h"

#include <pulse/pulseaudio.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace vand::audio {

namespace {

// Hands out one wide copy of each device id for the life of the process, so a
// record's `id` never dangles whoever holds the record longest.
const wchar_t* internedId(const QString& id)
{
    static std::mutex mutex;
    static auto* ids = new std::set<std::wstring, std::less<>>; // outlives static destructors
    std::wstring wide = id.toStdWString();
    std::lock_guard<std::mutex> lock(mutex);
    return ids->insert(std::move(wide)).first->c_str();
}

// How long a look waits for the sound server to answer while it has no list
// from it: a server that is there answers in a few milliseconds, a missing
// one at once; one that answers later is listed by a later look.
constexpr std::chrono::milliseconds kAnswerWait{500};
// A connection that has not brought a list after this is given up.
constexpr pa_usec_t kConnectTimeoutUs = 3000 * PA_USEC_PER_MSEC;

struct Sink
{
    std::uint32_t index = 0;
    std::string name;
    std::string description;
};

struct Listing
{
    bool server = false; // a sound server answered
    std::vector<Sink> sinks;
};

// The sound server's sinks, as the server tells them. One connection for the
// process, on a libpulse event loop of its own: while it is up, the server's
// sink events keep the list current; a server that is missing or goes away
// is asked again at the next look, so a server that starts after the program
// is found (the list that Qt Multimedia keeps never sees it).
//
// Threads: Look from any thread; it never holds its own mutex while it takes
// the event loop's lock, and the event loop's callbacks take the mutex only to
// publish. Made at the first look and kept for the life of the process.
class SinkWatch
{
public:
    static SinkWatch& Instance()
    {
        static auto* watch = new SinkWatch; // its thread runs until the process ends
        return *watch;
    }

    Listing Look()
    {
        if (!loop_)
            return {};
        std::unique_lock lock(mutex_);
        if (!server_) {
            const std::uint64_t seen = answers_;
            Ask(lock);
            answered_.wait_until(lock, attemptSince_ + kAnswerWait, [&] { return answers_ != seen; });
        }
        return {server_, sinks_};
    }

    // What the last answer said, without waiting; with no server known, the
    // server is asked again for later calls.
    OutputDevices Peek()
    {
        if (!loop_)
            return OutputDevices::None;
        std::unique_lock lock(mutex_);
        const OutputDevices found = server_ && !sinks_.empty() ? OutputDevices::Some
                                    : answers_ == 0            ? OutputDevices::Unknown
                                                               : OutputDevices::None;
        if (!server_)
            Ask(lock);
        return found;
    }

private:
    SinkWatch()
    {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
        if (!loop_)
            kit::Log(kit::LogLevel::Error, "sfx", "Cannot start the event loop that lists the output devices.");
    }

    // Starts a connection unless one is under way; `lock` holds mutex_ and
    // holds it again on return.
    void Ask(std::unique_lock<std::mutex>& lock)
    {
        if (attempting_)
            return;
        attempting_ = true;
        attemptSince_ = std::chrono::steady_clock::now();
        lock.unlock();
        pa_threaded_mainloop_lock(loop_);
        Connect();
        pa_threaded_mainloop_unlock(loop_);
        lock.lock();
    }

    // --- under the event loop's lock ---

    void Connect()
    {
        if (context_)
            return;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Output devices");
        if (!context_) {
            Fail();
            return;
        }
        pa_context_set_state_callback(context_, &SinkWatch::OnState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            Fail();
            return;
        }
        timeout_ = pa_context_rttime_new(context_, pa_rtclock_now() + kConnectTimeoutUs, &SinkWatch::OnTimeout, this);
    }

    void ClearTimeout()
    {
        if (timeout_)
            pa_threaded_mainloop_get_api(loop_)->time_free(timeout_);
        timeout_ = nullptr;
    }

    // No server (any more): the list is empty until a look finds one.
    void Fail()
    {
        ClearTimeout();
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
                pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        querying_ = false;
        again_ = false;
        Publish(false, {});
    }

    void Publish(bool server, std::vector<Sink> sinks)
    {
        {
            std::lock_guard lock(mutex_);
            server_ = server;
            sinks_ = std::move(sinks);
            attempting_ = false;
            ++answers_;
        }
        answered_.notify_all();
    }

    // Asks for the whole list; events during a query ask again after it.
    void Query()
    {
        if (querying_) {
            again_ = true;
            return;
        }
        querying_ = true;
        again_ = false;
        pending_.clear();
        pa_operation* op = pa_context_get_sink_info_list(context_, &SinkWatch::OnSink, this);
        if (!op) {
            Fail();
            return;
        }
        pa_operation_unref(op);
    }

    static void OnState(pa_context* c, void* self)
    {
        auto* watch = static_cast<SinkWatch*>(self);
        if (c != watch->context_)
            return;
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(c, &SinkWatch::OnEvent, watch);
            if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr))
                pa_operation_unref(op);
            watch->Query();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            watch->Fail();
            break;
        default:
            break;
        }
    }

    static void OnEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* self)
    {
        auto* watch = static_cast<SinkWatch*>(self);
        if (c == watch->context_ && (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK)
            watch->Query();
    }

    static void OnSink(pa_context* c, const pa_sink_info* info, int eol, void* self)
    {
        auto* watch = static_cast<SinkWatch*>(self);
        if (c != watch->context_)
            return;
        if (info) {
            watch->pending_.push_back(
                Sink{info->index, info->name ? info->name : "", info->description ? info->description : ""});
        }
        if (!eol)
            return;
        watch->querying_ = false;
        if (watch->again_) {
            watch->Query();
            return;
        }
        watch->ClearTimeout();
        // In the server's order of sinks, as Qt Multimedia lists them.
        std::vector<Sink> sinks = std::move(watch->pending_);
        std::sort(sinks.begin(), sinks.end(), [](const Sink& a, const Sink& b) { return a.index < b.index; });
        watch->Publish(true, std::move(sinks));
    }

    static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        auto* watch = static_cast<SinkWatch*>(self);
        watch->Fail();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    // Under the event loop's lock.
    pa_context* context_ = nullptr;
    pa_time_event* timeout_ = nullptr;
    std::vector<Sink> pending_;
    bool querying_ = false;
    bool again_ = false;

    std::mutex mutex_;
    std::condition_variable answered_;
    bool attempting_ = false; // a connection is under way and has not answered
    std::chrono::steady_clock::time_point attemptSince_;
    std::uint64_t answers_ = 0; // outcomes published so far
    bool server_ = false;
    std::vector<Sink> sinks_;
};

// What the last look found, so that each finding is said once.
enum class Finding { Devices, NoDevices, NoServer };
std::atomic<Finding> lastFinding{Finding::Devices};

void SayFinding(Finding finding)
{
    if (lastFinding.exchange(finding) == finding)
        return;
    if (finding == Finding::NoServer)
        kit::Log(kit::LogLevel::Warning, "sfx", "No audio output devices found: no sound server answers.");
    else if (finding == Finding::NoDevices)
        kit::Log(kit::LogLevel::Warning, "sfx", "No audio output devices found.");
}

} // namespace

DeviceControlWin32Impl::~DeviceControlWin32Impl() = default;

OutputDevices DeviceControlWin32Impl::OutputDevicesNow()
{
    return SinkWatch::Instance().Peek();
}

std::vector<AudioDevice> DeviceControlWin32Impl::GetOutputDevices() const
{
    const Listing listing = SinkWatch::Instance().Look();
    std::vector<AudioDevice> devices;
    devices.reserve(listing.sinks.size());
    for (const Sink& sink : listing.sinks)
        devices.emplace_back(internedId(QString::fromStdString(sink.name)), sink.description, sink.name);
    SayFinding(!listing.server ? Finding::NoServer : devices.empty() ? Finding::NoDevices : Finding::Devices);
    return devices;
}

} // namespace vand::audio
