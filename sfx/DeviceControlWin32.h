#pragma once

// The machine's audio output devices: the sinks of the sound server
// (PulseAudio's protocol), under the ids and descriptions Qt Multimedia gives
// them, from a server that was there at start-up or came later.
//
// Threads: any thread (the application calls them on its GUI thread); they
// never wait on the server. One connection to the server for the process,
// on a thread of its own, keeps the list current, and a call answers from
// what it last heard; while it has no list from a server, a call asks the
// server again, and a later call sees its answer. An enumerator holds no
// state between calls; separate objects are independent. The endpoint-id
// texts that records point to live as long as the process.

#include "sfx/SfxExport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vand::audio {

// One output device. Copying a record copies the `id` pointer; the text it
// points to belongs to the library and stays valid for the life of the
// process, so records, audio paths and lists may keep it.
class SFX_EXPORT AudioDevice
{
public:
    AudioDevice(const wchar_t* id, std::string name, std::string narrowId);

    // The device id as wide text.
    const wchar_t* id;
    // The device's description, UTF-8; shown in device lists.
    std::string name;
    // The device id as UTF-8: what the player engine's output-device
    // selection and the output-path device file take.
    std::string narrowId;
};

class SFX_EXPORT DeviceControlInterface
{
public:
    virtual ~DeviceControlInterface();
    virtual std::vector<AudioDevice> GetOutputDevices() const = 0;
};

class DeviceControlWin32Impl;

class SFX_EXPORT DeviceControlWin32 : public DeviceControlInterface
{
public:
    DeviceControlWin32();
    // The source is left without an implementation and lists nothing.
    DeviceControlWin32(DeviceControlWin32&& other) noexcept;
    DeviceControlWin32& operator=(DeviceControlWin32&& other) noexcept;
    DeviceControlWin32(const DeviceControlWin32&) = delete;
    DeviceControlWin32& operator=(const DeviceControlWin32&) = delete;
    ~DeviceControlWin32() override;

    // The active output devices in the server's order, as Qt lists them; the
    // default device is neither marked nor moved. Never throws for a missing
    // or failing sound system: the list is then empty, and one line on the
    // standard error stream says so, once each time the finding changes (no
    // server, or a server without devices). Empty on a moved-from object,
    // and while no list is known.
    std::vector<AudioDevice> GetOutputDevices() const override;
    // As GetOutputDevices, but nothing while no list is known: the server has
    // not answered yet, or takes connections and does not answer (hung).
    std::optional<std::vector<AudioDevice>> KnownOutputDevices() const;

private:
    std::unique_ptr<DeviceControlWin32Impl> impl_;
};

} // namespace vand::audio
