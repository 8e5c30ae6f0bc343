/*
 * Backs the Output Paths window. The constructor builds the QML view, gives it the model, wires
 * the view's request signals to the slots and passes the model's add and remove signals on as the
 * controller's own. It lists this machine's output devices and joins the engine's paths with
 * device ids read from the device file in the show folder. An unreadable file is renamed aside; if
 * it cannot be, saving is blocked. The slots turn the view's selected row and device entry into
 * model changes inside Reported, which turns exceptions into `error` signals, and save the file
 * after a successful create or change.
 */
#include "audio/OutputPathsManagerController.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QQuickWindow>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "audio/DeviceNames.h"
#include "cmn/ShowIdentity.h"
#include "kit/Log.h"
#include "ui/ViewProperty.h"

namespace vand::qt {

namespace {

const char* kWindowUrl = "qrc:/qt/qml/com/tarnwick/musical_ui/qml/OutputPathsWindow.qml";
const char* kDeviceFileName = "outputpathdevices.json";
const char* kDefaultDeviceEntry = "(default)";
const char* kPathErrorTitle = "Output Path Not Changed";
const char* kSaveErrorTitle = "Error Saving Output Paths";

bool IsBlank(char c)
{
    // What ECMAScript's \s matches in a narrow string.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The number that an existing name carries when it is `name`, or `name`
// followed by one blank and digits: 1 for the bare name, the digits' value
// otherwise. False when it does not match or the number does not fit.
bool NumberOfMatchingName(const std::string& existing, const std::string& name, std::uint64_t& number)
{
    // Example with name "Drums": "Drums" gives 1, "Drums 3" gives 3, and "Drumsx" fails here or
    // below because what follows is not a blank and digits.
    if (existing.size() < name.size() || existing.compare(0, name.size(), name) != 0)
        return false;
    const std::string rest = existing.substr(name.size());
    if (rest.empty()) {
        number = 1;
        return true;
    }
    // The rest must be a blank plus at least one character: "Drums " alone fails, and a second
    // blank fails the digit test below.
    if (rest.size() < 2 || !IsBlank(rest[0]))
        return false;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The next name must still be countable: the largest number counted
        // is one below the 64-bit limit.
        if (value > (kMax - 1 - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    number = value;
    return true;
}

} // namespace

OutputPathsManagerController::OutputPathsManagerController(const std::map<std::string, CL::OutputPath>& paths,
                                                           QQmlEngine* engine, QObject* parent,
                                                           const std::string& showFolder)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent, true)
    , model_(std::make_shared<OutputPathsModel>())
{
    // Every later step reads or connects rootObject_, so a view that was not built stops
    // construction before any of them.
    if (!rootObject_)
        throw std::runtime_error("The Output Paths window could not be built.");
    // Example: showFolder "/s" gives "/s/outputpathdevices.json"; an empty showFolder falls back
    // to the current show directory.
    deviceFilePath_ = (showFolder.empty() ? Directories::GetShowDirectory() : showFolder) + "/" + kDeviceFileName;

    SetViewProperty(rootObject_, "model", QVariant::fromValue<QObject*>(model_.get()));
    // The string-based SIGNAL/SLOT forms are matched at run time, so a renamed QML signal leaves
    // that request unconnected instead of failing to compile.
    connect(rootObject_, SIGNAL(createPathRequest(QString, QString)), this,
            SLOT(onPathCreationRequest(QString, QString)));
    connect(rootObject_, SIGNAL(changePathRequest(QString, QString)), this,
            SLOT(onPathChangeRequest(QString, QString)));
    connect(rootObject_, SIGNAL(deleteOutputPath()), this, SLOT(onDeleteOutputPath()));
    connect(rootObject_, SIGNAL(closeWindow()), this, SLOT(onCloseWindow()));
    connect(model_.get(), &OutputPathsModel::AddOutputPathSignal, this,
            &OutputPathsManagerController::AddOutputPathSignal);
    connect(model_.get(), &OutputPathsModel::RemoveOutputPathSignal, this,
            &OutputPathsManagerController::RemoveOutputPathSignal);

    // Must run before the loop below, because DeviceNameForId looks the ids up in devices_.
    ListDevices();

    // The change log carries the devices of the machine that made the paths;
    // this machine's come from its own file.
    const std::map<std::string, CL::OutputPath> assigned = LoadDeviceFile();
    for (const auto& [id, path] : paths) {
        const auto entry = assigned.find(id);
        // A path missing from the file gets an empty device id. A device id that is not on this
        // machine keeps its id but gets an empty name.
        const std::string deviceId = entry == assigned.end() ? std::string() : entry->second.GetDeviceId();
        model_->AddOrUpdatePath(CL::OutputPath(path.GetId(), path.GetName(), deviceId, DeviceNameForId(deviceId)));
    }
    // Set only after LoadDeviceFile, which is where SetAside may fill notice_.
    SetViewProperty(rootObject_, "notice", notice_);
    if (model_->rowCount() > 0)
        SetViewProperty(rootObject_, "currentIndex", 0);
}

OutputPathsManagerController::~OutputPathsManagerController()
{
    if (auto* window = qobject_cast<QQuickWindow*>(rootObject_.data()))
        window->close();
}

void OutputPathsManagerController::ListDevices()
{
    devices_ = vand::audio::DeviceControlWin32().GetOutputDevices();
    // Parallel lists: entry 0 is the default device with an empty id, and entry n is
    // devices_[n-1]. DeviceOfEntry reads the view's chosen index with this same numbering.
    QStringList names{QString::fromLatin1(kDefaultDeviceEntry)};
    QStringList ids{QString()};
    for (const vand::audio::AudioDevice& device : devices_) {
        names << QString::fromStdString(DeviceDisplayName(device, devices_));
        ids << QString::fromStdString(device.narrowId);
    }
    // The view's lists are only rewritten when their contents differ, so refreshing with unchanged
    // devices leaves the view alone.
    if (rootObject_->property("deviceList").toStringList() != names)
        SetViewProperty(rootObject_, "deviceList", names);
    if (rootObject_->property("deviceIds").toStringList() != ids)
        SetViewProperty(rootObject_, "deviceIds", ids);
}

void OutputPathsManagerController::RefreshDevices()
{
    ListDevices();
    // A path on the default device keeps the name it was given.
    for (int row = 0; row < model_->rowCount(); ++row) {
        const CL::OutputPath path = model_->GetPath(row);
        // Rows on the default device keep their "(default)" name.
        if (path.GetDeviceId().empty())
            continue;
        // A device that has gone gives an empty name here, so the row keeps its id but shows no
        // device name.
        const std::string name = DeviceNameForId(path.GetDeviceId());
        if (name != path.GetDeviceName())
            model_->AddOrUpdatePath(CL::OutputPath(path.GetId(), path.GetName(), path.GetDeviceId(), name));
    }
}

std::string OutputPathsManagerController::DeviceNameForId(const std::string& deviceId) const
{
    // The first device with the id wins. DeviceDisplayName is given the whole list, so a shown
    // name can depend on the other devices.
    for (const vand::audio::AudioDevice& device : devices_) {
        if (device.narrowId == deviceId)
            return DeviceDisplayName(device, devices_);
    }
    return {};
}

std::string OutputPathsManagerController::DeviceIdForName(const std::string& deviceName) const
{
    for (const vand::audio::AudioDevice& device : devices_) {
        if (DeviceDisplayName(device, devices_) == deviceName)
            return device.narrowId;
    }
    return {};
}

std::string OutputPathsManagerController::MakeUniquePathName(const std::string& name) const
{
    // Example: rows "Main", "Main 4" and "Main 2x" with name "Main" give highest 4, so the result
    // is "Main 5". With no match, highest stays 0 and the name is returned unchanged.
    std::uint64_t highest = 0;
    for (int row = 0; row < model_->rowCount(); ++row) {
        std::uint64_t number = 0;
        if (NumberOfMatchingName(model_->GetPath(row).GetName(), name, number) && number > highest)
            highest = number;
    }
    if (highest == 0)
        return name;
    // highest + 1 cannot overflow, because NumberOfMatchingName rejects numbers above the 64-bit
    // limit minus one.
    return name + " " + std::to_string(highest + 1);
}

bool OutputPathsManagerController::DeviceOfEntry(int entry, std::string& deviceId, std::string& deviceName) const
{
    if (entry == 0) {
        deviceId.clear();
        deviceName = kDefaultDeviceEntry;
        return true;
    }
    // With 3 devices, entries 1 to 3 are valid; 4 or a negative entry gives false.
    if (entry < 0 || static_cast<size_t>(entry) > devices_.size())
        return false;
    const vand::audio::AudioDevice& device = devices_.at(static_cast<size_t>(entry - 1));
    deviceId = device.narrowId;
    deviceName = DeviceDisplayName(device, devices_);
    return true;
}

int OutputPathsManagerController::CurrentRow() const
{
    // -1 without a root object, which the callers treat as no selection.
    return rootObject_ ? rootObject_->property("currentIndex").toInt() : -1;
}

int OutputPathsManagerController::ChosenDeviceEntry() const
{
    return rootObject_ ? rootObject_->property("pathDeviceIndex").toInt() : -1;
}

template <typename Action>
void OutputPathsManagerController::Reported(const char* title, Action&& action)
{
    // Keeps exceptions from leaving a slot. Callers set their success flag last inside the action,
    // so a throw also skips the save that follows.
    try {
        action();
    } catch (const std::exception& e) {
        emit error(e.what(), title);
    } catch (...) {
        emit error("Unknown error.", title);
    }
}

void OutputPathsManagerController::onPathCreationRequest(QString pathName, QString)
{
    bool created = false;
    Reported(kPathErrorTitle, [&] {
        std::string deviceId;
        std::string deviceName;
        // No entry chosen: the default device.
        const int entry = std::max(0, ChosenDeviceEntry());
        if (!DeviceOfEntry(entry, deviceId, deviceName))
            throw std::runtime_error("The chosen output device is not in the list.");
        // Ids are fresh UUIDs without braces and never come from the typed name.
        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        model_->AddOrUpdatePath(CL::OutputPath(id, MakeUniquePathName(pathName.toStdString()), deviceId, deviceName));
        // Set only after the model accepted the row, so a throw above leaves the file unwritten.
        created = true;
    });
    if (created)
        SaveOutputPathDevices();
}

void OutputPathsManagerController::onPathChangeRequest(QString pathName, QString)
{
    const int row = CurrentRow();
    // No selected row, or an index past the end, makes the request do nothing.
    if (row < 0 || row >= model_->rowCount())
        return;
    bool changed = false;
    Reported(kPathErrorTitle, [&] {
        const CL::OutputPath old = model_->GetPath(row);
        std::string deviceId = old.GetDeviceId();
        std::string deviceName = old.GetDeviceName();
        // No entry chosen (the path's device is not on this machine): the
        // path keeps its device.
        const int entry = ChosenDeviceEntry();
        // Only -1 keeps the old device; any other entry outside the list throws and the row stays
        // unchanged.
        if (entry != -1 && !DeviceOfEntry(entry, deviceId, deviceName))
            throw std::runtime_error("The chosen output device is not in the list.");
        // The name is taken as typed: a change may repeat another path's name.
        changed = model_->setData(model_->index(row), QVariant::fromValue(CL::OutputPath(
                                                          old.GetId(), pathName.toStdString(), deviceId, deviceName)));
    });
    // Saved only when setData reported a change.
    if (changed)
        SaveOutputPathDevices();
}

void OutputPathsManagerController::onDeleteOutputPath()
{
    // The file keeps the deleted path's device until the next write.
    Reported(kPathErrorTitle, [&] { model_->RemovePath(CurrentRow()); });
}

void OutputPathsManagerController::onCloseWindow()
{
    std::cout << "CloseWindow_" << std::endl;
    // Only hides the window; the controller, its model and its rows stay alive.
    Reported(kPathErrorTitle, [&] { SetVisible(false); });
}

void OutputPathsManagerController::SaveOutputPathDevices()
{
    // Set by SetAside when an unreadable file could not be moved; this controller never clears it.
    if (writeBlocked_)
        return;
    std::map<std::string, CL::OutputPath> paths;
    for (int row = 0; row < model_->rowCount(); ++row) {
        CL::OutputPath path = model_->GetPath(row);
        // Keyed by id, so the file comes out in id order, and a later row with the same id
        // replaces an earlier one.
        paths[path.GetId()] = std::move(path);
    }
    // A failed write is reported under the save title; the rows stay as they are.
    Reported(kSaveErrorTitle, [&] { WriteOutputPathDevices(deviceFilePath_, std::move(paths)); });
}

std::map<std::string, CL::OutputPath> OutputPathsManagerController::LoadDeviceFile()
{
    std::error_code ec;
    // Only a confirmed missing file returns empty here. If the check itself fails, the code still
    // tries to read, and a read that fails then sets the file aside.
    if (!std::filesystem::exists(std::filesystem::u8path(deviceFilePath_), ec) && !ec)
        return {};
    try {
        return ReadOutputPathDevices(deviceFilePath_);
    } catch (const std::exception& e) {
        // After setting the file aside, an empty map is returned, so every path starts without a
        // device on this machine.
        SetAside(e.what());
    } catch (...) {
        SetAside("unknown error");
    }
    return {};
}

void OutputPathsManagerController::SetAside(const std::string& reason)
{
    const QString from = QString::fromStdString(deviceFilePath_);
    // The new name is the file's path plus ".unreadable-" plus the local time formatted as
    // yyyyMMdd-HHmmss.
    const QString stem = from + QStringLiteral(".unreadable-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString to = stem;
    // If that name is taken, "-2" to "-99" are tried in turn; if all are taken, the rename is
    // skipped and saving is blocked below.
    for (int n = 2; QFileInfo::exists(to) && n < 100; ++n)
        to = stem + QLatin1Char('-') + QString::number(n);
    if (!QFileInfo::exists(to) && QFile::rename(from, to)) {
        kit::Log(kit::LogLevel::Warning, "audio",
                 "The output path device file " + deviceFilePath_ + " could not be read (" + reason
                     + "); it was kept as " + to.toStdString() + ".");
        notice_ = QStringLiteral("The device file could not be read and was kept as \"%1\". "
                                 "Choose the output devices of the paths again.")
                      .arg(QFileInfo(to).fileName());
        return;
    }
    // The unreadable file stays in place, so nothing is written over it until a new controller is
    // built.
    writeBlocked_ = true;
    kit::Log(kit::LogLevel::Error, "audio",
             "The output path device file " + deviceFilePath_ + " could not be read (" + reason
                 + ") nor set aside: device choices are not saved until the show is loaded again.");
    notice_ = QStringLiteral("The device file \"%1\" could not be read nor set aside. "
                             "Device choices are not saved until the show is loaded again.")
                  .arg(QString::fromLatin1(kDeviceFileName));
}

} // namespace vand::qt
