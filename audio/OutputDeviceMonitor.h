#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sfx/DeviceControlWin32.h"

class Interface;

namespace vand::qt {

// Watches the player's output device: the device chosen last (Check), else
// the one the player plays on. Every poll takes the device list as last heard
// from the sound server (never waiting on it; a list not known yet is no
// news); while the device is not in it the player plays through the default
// device (the sound server moves the stream there, or the player opens the
// default when it reopens its output) and `warning` says so, once until the
// device is listed again. The player keeps the chosen device and goes back to
// it by itself once it is listed again; `information` says so when the player
// plays on it again.
//
// It also follows whether anything is heard, as the player tells it (Listen):
// when the player has lost its sound output, `warning` says at once that
// nothing is heard (never that the show plays on some device), again at every
// start of playback while it lasts, and `information` says at once when sound
// is back on the chosen device; sound back on the default device instead is a
// `warning` that says so. Each message is true when it is emitted.
//
// GUI thread only, but for the listener Listen gives the player, which only
// queues OutputChanged here (and does nothing once the monitor is gone).
class OutputDeviceMonitor : public QObject
{
    Q_OBJECT
public:
    using PlayerSource = std::function<std::shared_ptr<Interface>()>;
    // The devices, or nothing while no list is known (no news).
    using DeviceLister = std::function<std::optional<std::vector<vand::audio::AudioDevice>>()>;

    static constexpr int kPollIntervalMs = 2000;
    static constexpr const char* kWarningTitle = "Audio Device Not Available";
    static constexpr const char* kLostTitle = "No Sound Output";
    static constexpr const char* kBackTitle = "Sound Output Back";
    static constexpr const char* kReturnTitle = "Audio Device Available Again";

    // Polls the device list every kPollIntervalMs from now on. Without a
    // lister the machine's devices are listed (vand::audio::DeviceControlWin32).
    explicit OutputDeviceMonitor(PlayerSource player, DeviceLister lister = {});
    ~OutputDeviceMonitor() override;

    // Checks a device the player was just asked to use, and watches it from
    // now on: true when it is the default device (empty), listed, or no list
    // is known yet; otherwise `warning` says that the show plays through the
    // default device meanwhile (or that nothing is heard) and the result is
    // false. Throws what the player throws.
    bool Check(const std::string& deviceId);
    const QTimer& Timer() const { return timer_; }
    // Hears from now on of each loss and return of `player`'s sound output
    // (the player the source gives; a new one is listened to when it is
    // made), and says at once what holds now.
    void Listen(Interface& player);

    // The text of the warning for a device of that name.
    static std::string WarningText(const std::string& deviceName);
    // The text while nothing is heard; `deviceName` names a device that went
    // away, when one did.
    static std::string LostText(const std::string& deviceName = {});
    // The text when the player plays on a device again that had gone away.
    static std::string ReturnText(const std::string& deviceName);
    // The text when sound is back; `missingDeviceName` names the chosen
    // device when the show came back on the default device instead.
    static std::string BackText(const std::string& missingDeviceName = {});

signals:
    void warning(std::string message, std::string title);
    void information(std::string message, std::string title);

public slots:
    // Checks whether the player's current device is listed; failures go to
    // the log.
    void Poll();
    // The player's output was lost or is back: says what holds now, naming a
    // device that went away with it; failures go to the log.
    void OutputChanged();
    // Playback started: while nothing is heard, says so again.
    void PlaybackStarted();

private:
    // What the player's listener reaches, from any thread; cleared when the
    // monitor goes.
    struct Guard
    {
        std::mutex mutex;
        OutputDeviceMonitor* self = nullptr;
    };
    std::shared_ptr<Guard> guard_;
    PlayerSource player_;
    DeviceLister lister_;
    QTimer timer_;
    // The device last seen in a list, so that a device that went away is
    // named as the user knew it.
    std::string knownId_;
    std::string knownName_;
    std::string chosen_;       // the device last checked; empty: the default device
    bool missingTold_ = false; // said that the watched device is not listed
    bool lostTold_ = false;    // the last word on the output was that nothing is heard
    bool returning_ = false;   // the watched device is listed again; its return is not said yet
    // Whether the device is listed (remembering its name); otherwise says so
    // unless it was said already.
    bool Watch(const std::string& deviceId, Interface* player);
    // Watches the device last chosen, else the one the player uses.
    void WatchDevice(Interface& player);
    std::string NameOf(const std::string& deviceId) const;
    void CheckHeard(Interface& player);
};

} // namespace vand::qt
