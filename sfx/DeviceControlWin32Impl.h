#pragma once

// The enumerator behind DeviceControlWin32 (library-internal, not exported).

#include "sfx/DeviceControlWin32.h"

#include <optional>

namespace vand::audio {

// Whether the sound server has output devices, as far as the library knows.
enum class OutputDevices { Some, None, Unknown };

class DeviceControlWin32Impl : public DeviceControlInterface
{
public:
    ~DeviceControlWin32Impl() override;
    // What the connection to the sound server last heard; never waits on
    // the server, says nothing, any thread. Unknown until the server has
    // answered, and while it does not (hung). With no server known it asks
    // again, so that a server that starts later is seen by a later call.
    static OutputDevices OutputDevicesNow();
    // The devices; without a list from the server, asks it and waits for
    // its answer, at most 5 s. Worker threads only.
    static std::vector<AudioDevice> WaitForOutputDevices();
    std::optional<std::vector<AudioDevice>> KnownOutputDevices() const;
    std::vector<AudioDevice> GetOutputDevices() const override;
};

} // namespace vand::audio
