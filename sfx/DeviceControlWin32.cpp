/*
 * Forwards DeviceControlWin32's device queries to the DeviceControlWin32Impl it owns, which
 * answers from the sound-server watch; a moved-from object has no implementation and answers with
 * empty lists instead.
 */
#include "sfx/DeviceControlWin32.h"

#include "DeviceControlWin32Impl.h"

#include <utility>

namespace vand::audio {

AudioDevice::AudioDevice(const wchar_t* id, std::string name, std::string narrowId)
    : id(id)
    , name(std::move(name))
    , narrowId(std::move(narrowId))
{
}

DeviceControlInterface::~DeviceControlInterface() = default;

DeviceControlWin32::DeviceControlWin32()
    : impl_(std::make_unique<DeviceControlWin32Impl>())
{
}

DeviceControlWin32::DeviceControlWin32(DeviceControlWin32&& other) noexcept = default;

DeviceControlWin32& DeviceControlWin32::operator=(DeviceControlWin32&& other) noexcept = default;

DeviceControlWin32::~DeviceControlWin32() = default;

std::vector<AudioDevice> DeviceControlWin32::GetOutputDevices() const
{
    if (!impl_)
        return {};
    return impl_->GetOutputDevices();
}

std::optional<std::vector<AudioDevice>> DeviceControlWin32::KnownOutputDevices() const
{
    // A known empty list rather than nothing, so a moved-from object reads as having no devices
    // instead of as still waiting for the server.
    if (!impl_)
        return std::vector<AudioDevice>{};
    return impl_->KnownOutputDevices();
}

} // namespace vand::audio
