#include "DeviceControlWin32Impl.h"

#include "kit/Log.h"
#include "vand_pelorin/SinkWatch.h"

#include <QString>

#include <atomic>
#include <chrono>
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

// How long a worker's look waits for the sound server to answer while it
// has no list from it. A server that is there answers in a few milliseconds
// and a missing one at once, but a busy machine holds either up for longer;
// the watch gives up a connection that is not answered (a hung server) after
// 3 s, and this bounds the wait should it not.
constexpr std::chrono::milliseconds kAnswerWait{5000};

using vand::player::SinkWatch;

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

// The devices of a listing, saying the finding once each time it changes;
// an unknown listing is no finding.
std::vector<AudioDevice> DevicesOf(const SinkWatch::Listing& listing)
{
    std::vector<AudioDevice> devices;
    devices.reserve(listing.sinks.size());
    for (const SinkWatch::Sink& sink : listing.sinks)
        devices.emplace_back(internedId(QString::fromStdString(sink.name)), sink.description, sink.name);
    if (listing.known == SinkWatch::Known::NoServer)
        SayFinding(Finding::NoServer);
    else if (listing.known == SinkWatch::Known::Listed)
        SayFinding(devices.empty() ? Finding::NoDevices : Finding::Devices);
    return devices;
}

} // namespace

DeviceControlWin32Impl::~DeviceControlWin32Impl() = default;

OutputDevices DeviceControlWin32Impl::OutputDevicesNow()
{
    const SinkWatch::Listing listing = SinkWatch::Instance().Now();
    switch (listing.known) {
    case SinkWatch::Known::Listed:
        return listing.sinks.empty() ? OutputDevices::None : OutputDevices::Some;
    case SinkWatch::Known::NoServer:
        return OutputDevices::None;
    case SinkWatch::Known::Unknown:
        break;
    }
    return OutputDevices::Unknown;
}

std::vector<AudioDevice> DeviceControlWin32Impl::WaitForOutputDevices()
{
    return DevicesOf(SinkWatch::Instance().WaitForAnswer(kAnswerWait));
}

std::optional<std::vector<AudioDevice>> DeviceControlWin32Impl::KnownOutputDevices() const
{
    const SinkWatch::Listing listing = SinkWatch::Instance().Now();
    std::vector<AudioDevice> devices = DevicesOf(listing);
    if (listing.known == SinkWatch::Known::Unknown)
        return std::nullopt;
    return devices;
}

std::vector<AudioDevice> DeviceControlWin32Impl::GetOutputDevices() const
{
    return KnownOutputDevices().value_or(std::vector<AudioDevice>{});
}

} // namespace vand::audio
