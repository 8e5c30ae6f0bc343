#pragma once

// The enumerator behind DeviceControlWin32 (library-internal, not exported).

#include "sfx/DeviceControlWin32.h"

namespace vand::audio {

// Whether the sound server has output devices, as far as the library knows.
enum class OutputDevices { Some, None, Unknown };

class DeviceControlWin32Impl : public DeviceControlInterface
{
public:
    ~DeviceControlWin32Impl() override;
    // What the library's connection to the sound server last heard; never
    // waits on the server, says nothing, any thread. Unknown until the server
    // has answered once. With no server known it asks again, so that a
    // server that starts later is seen by a later call.
    static OutputDevices OutputDevicesNow();
    std::vector<AudioDevice> GetOutputDevices() const override;
};

} // namespace vand::audio
