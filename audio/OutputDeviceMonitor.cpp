/*
 * Announces each change of the output device, and of whether anything is heard, once, using three
 * flags: missingTold_, lostTold_ and returning_. Three paths lead in: the timer's Poll,
 * OutputChanged queued from the player's listener, and PlaybackStarted. Each takes the current
 * player from the source and ends in Watch, which asks whether the watched device is listed, or in
 * CheckHeard, which asks whether the output is lost. Check resets the device flags for a newly
 * chosen device. A shared Guard lets the listener, which may run on another thread, reach the
 * monitor only while it exists.
 */
#include "audio/OutputDeviceMonitor.h"

#include <QMetaObject>
#include <stdexcept>

#include "audio/DeviceNames.h"
#include "kit/Log.h"
#include "ui/QmlController.h"
#include "vand_player_core/Interface.h"

namespace vand::qt {

OutputDeviceMonitor::OutputDeviceMonitor(PlayerSource player, DeviceLister lister)
    : guard_(std::make_shared<Guard>())
    , player_(std::move(player))
    , lister_(std::move(lister))
{
    guard_->self = this;
    if (!lister_) {
        lister_ = [] { return vand::audio::DeviceControlWin32().KnownOutputDevices(); };
        // Asks the sound server now, so that the windows find a list.
        lister_();
    }
    timer_.setInterval(kPollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &OutputDeviceMonitor::Poll);
    timer_.start();
}

OutputDeviceMonitor::~OutputDeviceMonitor()
{
    // Clearing self under the mutex means a listener running right now either finishes its
    // invokeMethod first or sees null afterwards, never a monitor that is half destroyed.
    std::lock_guard lock(guard_->mutex);
    guard_->self = nullptr;
}

void OutputDeviceMonitor::Listen(Interface& player)
{
    // The shared_ptr is captured by value, so the Guard outlives the monitor for as long as the
    // player keeps the listener. The bool is ignored: OutputChanged reads the state from the
    // player itself.
    player.SetOutputListener([guard = guard_](bool) {
        // Queued on the monitor: what is still queued when it goes is dropped with it.
        std::lock_guard lock(guard->mutex);
        if (guard->self)
            QMetaObject::invokeMethod(guard->self, &OutputDeviceMonitor::OutputChanged, Qt::QueuedConnection);
    });
    OutputChanged();
}

std::string OutputDeviceMonitor::WarningText(const std::string& deviceName)
{
    return "The output device \"" + deviceName
           + "\" is not available. The show now plays through the system's default device, and goes back to \""
           + deviceName + "\" by itself once it is available again.";
}

std::string OutputDeviceMonitor::LostText(const std::string& deviceName)
{
    const std::string gone =
        deviceName.empty() ? std::string() : "The output device \"" + deviceName + "\" is not available. ";
    return gone
           + "No sound output can be opened: nothing is heard. Playback goes on silently, and the sound comes back by "
             "itself as soon as an output opens.";
}

std::string OutputDeviceMonitor::ReturnText(const std::string& deviceName)
{
    return "The output device \"" + deviceName + "\" is available again. The show now plays through it.";
}

std::string OutputDeviceMonitor::BackText(const std::string& missingDeviceName)
{
    if (!missingDeviceName.empty()) {
        return "The sound output is open again, through the system's default device: the output device \""
               + missingDeviceName
               + "\" was not available when it opened. The show goes back to it by itself once it "
                 "is available again.";
    }
    return "The sound output is open again: the show is heard.";
}

std::string OutputDeviceMonitor::NameOf(const std::string& deviceId) const
{
    // The raw id is used whenever this id is not the last device seen in a list.
    return knownId_ == deviceId && !knownName_.empty() ? knownName_ : deviceId;
}

bool OutputDeviceMonitor::Watch(const std::string& deviceId, Interface* player)
{
    const std::optional<std::vector<vand::audio::AudioDevice>> listed = lister_();
    // An unknown list counts as listed: nothing is said and no flag changes.
    if (!listed)
        return true;
    const std::vector<vand::audio::AudioDevice>& devices = *listed;
    for (const vand::audio::AudioDevice& device : devices) {
        if (device.narrowId == deviceId) {
            knownId_ = device.narrowId;
            knownName_ = DeviceDisplayName(device, devices);
            // A warning that the device is missing turns into a pending return. It stays pending
            // across polls until the player reports the device again with its output open.
            returning_ = returning_ || missingTold_;
            missingTold_ = false;
            // Said once the player plays there again: the player moves back
            // to the device by itself, a moment after the server lists it.
            if (returning_ && player && !player->IsOutputLost() && player->GetOutputDeviceUid() == deviceId) {
                returning_ = false;
                emit information(ReturnText(knownName_), kReturnTitle);
            }
            return true;
        }
    }
    // Not listed: any pending return is dropped, and the device is reported at most once until it
    // is listed again.
    returning_ = false;
    if (missingTold_)
        return false;
    missingTold_ = true;
    // The player keeps the device for when it is back: meanwhile the server
    // has moved the stream to its default device, or the player opened that
    // one.
    if (player && player->IsOutputLost()) {
        // Setting lostTold_ keeps CheckHeard from issuing a second warning about the same loss.
        lostTold_ = true;
        emit warning(LostText(NameOf(deviceId)), kLostTitle);
    } else {
        emit warning(WarningText(NameOf(deviceId)), kWarningTitle);
    }
    return false;
}

bool OutputDeviceMonitor::Check(const std::string& deviceId)
{
    // A new choice clears missingTold_ and returning_, so a device that is missing gets its own
    // warning even if the previous one was already reported. lostTold_ is kept, because the output
    // is still in the same state.
    chosen_ = deviceId;
    missingTold_ = false;
    returning_ = false;
    if (deviceId.empty())
        return true;
    // With no player, Watch can only say that the device is missing, never that the output is
    // lost.
    std::shared_ptr<Interface> player = player_ ? player_() : nullptr;
    return Watch(deviceId, player.get());
}

void OutputDeviceMonitor::Poll()
{
    try {
        std::shared_ptr<Interface> player = player_ ? player_() : nullptr;
        if (player)
            WatchDevice(*player);
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "audio", std::string("Checking the output device failed: ") + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "audio", "Checking the output device failed.");
    }
}

void OutputDeviceMonitor::OutputChanged()
{
    try {
        std::shared_ptr<Interface> player = player_ ? player_() : nullptr;
        if (!player)
            return;
        // One message: a loss names the device that went missing with it;
        // sound that is back says first where it plays.
        if (player->IsOutputLost()) {
            WatchDevice(*player);
            CheckHeard(*player);
        } else {
            CheckHeard(*player);
            WatchDevice(*player);
        }
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "audio", std::string("Checking the sound output failed: ") + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "audio", "Checking the sound output failed.");
    }
}

void OutputDeviceMonitor::WatchDevice(Interface& player)
{
    // With chosen_ empty and the player on "X", "X" is watched; with chosen_ "Y", "Y" is watched
    // whatever the player uses. If both are empty, nothing is watched.
    const std::string watched = chosen_.empty() ? player.GetOutputDeviceUid() : chosen_;
    if (!watched.empty())
        Watch(watched, &player);
}

void OutputDeviceMonitor::CheckHeard(Interface& player)
{
    // Messages come only on a change against lostTold_: lost while not yet reported, or heard
    // again after a loss was reported.
    const bool lost = player.IsOutputLost();
    if (lost && !lostTold_) {
        lostTold_ = true;
        emit warning(LostText(), kLostTitle);
    } else if (!lost && lostTold_) {
        lostTold_ = false;
        if (!chosen_.empty() && player.GetOutputDeviceUid() != chosen_) {
            // Setting missingTold_ keeps the next Watch from warning again about the same missing
            // device, since this message has named it already.
            missingTold_ = true;
            emit warning(BackText(NameOf(chosen_)), kWarningTitle);
        } else {
            // Heard on the chosen device: that says its return too.
            missingTold_ = false;
            returning_ = false;
            emit information(BackText(), kBackTitle);
        }
    }
}

void OutputDeviceMonitor::PlaybackStarted()
{
    try {
        std::shared_ptr<Interface> player = player_ ? player_() : nullptr;
        if (!player)
            return;
        // Unlike CheckHeard, this repeats the loss warning at every start of playback even when
        // lostTold_ is already set.
        if (player->IsOutputLost()) {
            lostTold_ = true;
            emit warning(LostText(), kLostTitle);
        } else {
            CheckHeard(*player);
        }
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "audio", std::string("Checking the sound output failed: ") + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "audio", "Checking the sound output failed.");
    }
}

} // namespace vand::qt
