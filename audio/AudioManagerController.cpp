/*
 * Builds the Audio Manager QML window from a player, fills its device list and volume slider, and
 * on the window's okay signal turns the slider and the selected entry back into a linear gain and
 * a device id. Entry 0 of the list is the default device and entries 1 to n are devices_ in order.
 * One extra last entry may hold a chosen device that is not listed. The slider position recorded
 * at construction tells OK whether the user moved it.
 */
#include "audio/AudioManagerController.h"

#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <stdexcept>

#include "audio/DeviceNames.h"
#include "audio/VolumeTaper.h"
#include "ui/ViewProperty.h"
#include "vand_player_core/Interface.h"

namespace vand::qt {

namespace {

const char* kWindowUrl = "qrc:/qt/qml/com/tarnwick/musical_ui/qml/AudioManager.qml";
const char* kErrorTitle = "Error Configuring Audio";
// Gains below this are silence.
constexpr double kSilentGain = 0.00002;

// Throws instead of returning 0 when the property is missing or not a number, so neither the
// constructor nor OK goes on with a made-up value.
double ReadReal(QObject* view, const char* name)
{
    bool ok = false;
    const double value = view->property(name).toDouble(&ok);
    if (!ok)
        throw std::runtime_error(std::string("The Audio Manager window has no number \"") + name + "\".");
    return value;
}

} // namespace

AudioManagerController::AudioManagerController(QQmlEngine* engine, std::shared_ptr<Interface> player, QObject* parent,
                                               std::optional<std::string> chosenDevice)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent, true)
    , player_(std::move(player))
{
    if (!rootObject_)
        throw std::runtime_error("The Audio Manager window could not be built.");
    if (!player_)
        throw std::runtime_error("No show is loaded.");

    const std::string inUse = player_->GetOutputDeviceUid();
    // An optional that holds an empty string means the default device and wins over the player's
    // report; only nullopt falls back to inUse.
    const std::string current = chosenDevice.value_or(inUse);
    devices_ = vand::audio::DeviceControlWin32().GetOutputDevices();

    QStringList names{QStringLiteral("(default)")};
    int preselected = 0;
    for (size_t i = 0; i < devices_.size(); ++i) {
        names << QString::fromStdString(DeviceDisplayName(devices_[i], devices_));
        // The entry index is i + 1 because "(default)" takes entry 0: a match with devices_[2]
        // preselects entry 3. If more than one id matched, the last match would win.
        if (devices_[i].narrowId == current)
            preselected = static_cast<int>(i) + 1;
    }
    // An empty id keeps entry 0 preselected. A non-empty id that is not listed gets its own entry
    // at devices_.size() + 1.
    if (!current.empty() && preselected == 0) {
        missingDevice_ = current;
        names << QString::fromStdString(current) + QStringLiteral(" (not available)");
        preselected = static_cast<int>(names.size()) - 1;
    }

    SetViewProperty(rootObject_, "outputDeviceModel", names);
    SetViewProperty(rootObject_, "outputVolume", PositionOfLinearGain(player_->GetVolume()));
    SetViewProperty(rootObject_, "outputDeviceIndex", preselected);
    // The slider keeps its value within its range.
    untouchedPosition_ = ReadReal(rootObject_, "outputVolume");

    connect(rootObject_, SIGNAL(okay()), this, SLOT(onOkayClicked_()));
}

AudioManagerController::~AudioManagerController() = default;

void AudioManagerController::onOkayClicked_()
{
    try {
        SetVisible(false);
        // The slider is hidden: untouched, it hands on the player's volume as
        // it is now (an OSC level set meanwhile included), not its own
        // rounding of it.
        double volume = 0.0;
        // Exact comparison is sound here: both numbers are read from the same view property, so an
        // unmoved slider gives the identical double.
        if (ReadReal(rootObject_, "outputVolume") == untouchedPosition_) {
            volume = player_->GetVolume();
        } else {
            volume = ReadReal(rootObject_, "outputVolumeLinear");
            if (volume < kSilentGain)
                volume = 0.0;
        }

        const int entry = rootObject_->property("outputDeviceIndex").toInt();
        QString deviceId;
        if (entry >= 1) {
            // Maps the entry back: entry 3 gives devices_[2], entry devices_.size() + 1 gives
            // missingDevice_, and entry 0 or below leaves deviceId empty, the default device.
            const auto index = static_cast<size_t>(entry) - 1;
            if (index < devices_.size())
                deviceId = QString::fromStdString(devices_[index].narrowId);
            else if (index == devices_.size() && !missingDevice_.empty())
                deviceId = QString::fromStdString(missingDevice_);
            else
                throw std::runtime_error("The chosen output device is not in the list.");
        }

        // Stored only after every step has succeeded: an exception leaves the previous choice
        // untouched, although the window is hidden already.
        volume_ = volume;
        deviceId_ = deviceId;
        emit audioSettingsUpdated();
    } catch (const std::exception& e) {
        emit error(e.what(), kErrorTitle);
    } catch (...) {
        emit error("Unknown error.", kErrorTitle);
    }
}

} // namespace vand::qt
