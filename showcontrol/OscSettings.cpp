/*
 * Loads and saves the OSC settings record as a small JSON file. Load reads the file up to
 * kMaxFileBytes and parses it. When it cannot read or parse the file, it leaves the record as it
 * is and returns a message that ends with InForce's account of the settings still in use. Before
 * reporting an unparsable file, it keeps a copy through KeepCopy, so a later Save does not leave
 * the only copy overwritten. Only a version "1.0" file fills the record, with the port checked by
 * ListenPortOf. Save writes the three members in a fixed order and replaces the file atomically.
 */
#include "showcontrol/OscSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kit/File.h"
#include "kit/Json.h"
#include "kit/Log.h"

namespace vand::osc {

namespace {

// The only version Load takes and the one Save writes; any other version string leaves the record
// untouched.
constexpr char kVersion[] = "1.0";
// Far beyond the three members of the file; a larger one is not read.
constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

// The port of a version "1.0" file, or 0 when it is not a whole number in
// the range of a UDP port.
int ListenPortOf(const kit::json::Value& value)
{
    // The bounds passed are 1 and 65535, so 0 can serve as the failure mark: for example, 70000 or
    // "abc" both give 0, and Load then falls back to 55037.
    try {
        return static_cast<int>(kit::json::IntegerValue(value, "oscListenPort", std::string(),
                                                        OscSettings::kMinListenPort, OscSettings::kMaxListenPort));
    } catch (const kit::json::Error&) {
        return 0;
    }
}

// A member's value as the warning shows it: numbers as plain numbers, every
// other value as its JSON text.
std::string JsonText(const kit::json::Value* value)
{
    if (!value)
        return "(missing)";
    // Numbers are shown with up to 17 significant digits, so a port of 55037.5 is quoted as
    // 55037.5 rather than cut to 55037.
    if (value->IsNumber())
        return QString::number(value->GetDouble(), 'g', 17).toStdString();
    return kit::json::Write(*value);
}

// The settings that stay in force when the file is not taken.
std::string InForce(const OscSettings& settings)
{
    // For example, enabled on port 55037 gives "...incoming OSC is on, on port 55037."
    return std::string("Until the OSC settings are saved again, incoming OSC is ")
           + (settings.oscEnabled ? "on, on port " + std::to_string(settings.oscListenPort) : std::string("off")) + ".";
}

// Keeps the bytes of an unreadable settings file beside it, under the first
// kept-copy name that is free or already holds them; says where.
std::string KeepCopy(const std::string& path, const std::string& bytes)
{
    // The search stops after 100 names, from ".unreadable" through ".unreadable-100".
    constexpr int kMostCopies = 100;
    for (int n = 1; n <= kMostCopies; ++n) {
        const std::string name = OscSettings::KeptCopyName(path, n);
        const std::filesystem::path copy = std::filesystem::u8path(name);
        std::error_code error;
        // A name that exists, or whose existence cannot be checked, is never overwritten. It is
        // reused only when it already holds these exact bytes, so loading the same bad file again
        // adds no new copy.
        if (std::filesystem::exists(copy, error) || error) {
            try {
                if (kit::ReadWholeFile(copy, kMaxFileBytes) == bytes)
                    return "A copy of it is kept as \"" + name + "\".";
            } catch (const std::runtime_error&) {
            }
            // The copy there holds other bytes or cannot be read, so the next number is tried.
            continue;
        }
        try {
            kit::WriteFileAtomically(copy, bytes);
            return "A copy of it is kept as \"" + name + "\".";
        } catch (const std::runtime_error& e) {
            kit::Log(kit::LogLevel::Warning, "osc", std::string("Cannot keep a copy of the OSC settings: ") + e.what());
            // A write failure ends the search instead of trying later names; the returned text
            // then says no copy was kept.
            break;
        }
    }
    return "No copy of it could be kept: copy it elsewhere before the OSC settings are saved again.";
}

} // namespace

std::string OscSettings::KeptCopyName(const std::string& path, int n)
{
    // For example, "a.vand" with n 1 gives "a.vand.unreadable", and with n 2 gives
    // "a.vand.unreadable-2".
    return path + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : std::string());
}

std::string OscSettings::Load(const std::string& path)
{
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::string bytes;
    try {
        bytes = kit::ReadWholeFile(file, kMaxFileBytes);
    } catch (const std::runtime_error& e) {
        kit::Log(kit::LogLevel::Warning, "osc", "Failed to open osc settings file.");
        std::error_code error;
        // The first warning is logged for every read failure. Only a file known to be absent
        // returns silently; when its existence cannot be checked, it is reported like an
        // unreadable file.
        if (!std::filesystem::exists(file, error) && !error)
            return std::string();
        const std::string text =
            "The OSC settings file cannot be read: " + std::string(e.what()) + " " + InForce(*this);
        kit::Log(kit::LogLevel::Warning, "osc", text);
        return text;
    }
    rapidjson::Document root;
    std::string why;
    try {
        kit::json::Parse(root, bytes);
        // Valid JSON that is an array or a plain value is rejected too, so the lookups below only
        // ever see an object.
        if (!root.IsObject())
            why = "it does not hold a JSON object";
    } catch (const kit::json::Error& e) {
        why = e.what();
    }
    if (!why.empty()) {
        std::string text = "The OSC settings file \"" + path + "\" cannot be read: " + why + ". " + InForce(*this);
        // The copy is made before the text is returned, so the text can name where the copy is.
        text += " " + KeepCopy(path, bytes);
        kit::Log(kit::LogLevel::Warning, "osc", text);
        return text;
    }
    const kit::json::Value* version = kit::json::Find(root, "version");
    if (!version || !version->IsString()
        || std::string_view(version->GetString(), version->GetStringLength()) != kVersion)
        return std::string();

    const kit::json::Value* enabled = kit::json::Find(root, "oscEnabled");
    // Only a JSON true enables OSC; for example, a missing member or the string "true" reads as
    // false.
    oscEnabled = enabled && enabled->IsBool() && enabled->GetBool();

    const auto port = root.FindMember("oscListenPort");
    // A missing member leaves portValue null, which JsonText shows as "(missing)".
    const kit::json::Value* portValue = port == root.MemberEnd() ? nullptr : &port->value;
    oscListenPort = portValue ? ListenPortOf(*portValue) : 0;
    if (oscListenPort != 0)
        return std::string();
    // The default is set only in the record; the file keeps its bad value until the next Save.
    oscListenPort = kDefaultListenPort;
    const std::string given = JsonText(portValue);
    kit::Log(kit::LogLevel::Warning, "osc",
             "Invalid OSC listen port " + given + " in " + path + " (a whole number from 1 to 65535 is needed); using "
                 + std::to_string(kDefaultListenPort));
    return "The OSC listen port " + given + " in \"" + path
           + "\" is not a whole number from 1 to 65535, so OSC uses port " + std::to_string(kDefaultListenPort)
           + ". Set the port again in the OSC manager.";
}

void OscSettings::Save(const std::string& path) const
{
    // Members in key order, four-space indentation, a newline at the end.
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // Keys are written in alphabetical order with four-space indentation, matching the layout of
    // the file in the header.
    writer.SetIndent(' ', 4);
    writer.StartObject();
    writer.Key("oscEnabled");
    writer.Bool(oscEnabled);
    writer.Key("oscListenPort");
    writer.Int(oscListenPort);
    writer.Key("version");
    writer.String(kVersion);
    writer.EndObject();
    const std::string text = std::string(buffer.GetString(), buffer.GetSize()) + "\n";

    const QString fileName = QString::fromStdString(path);
    const QString folder = QFileInfo(fileName).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Failed to create path for saving osc settings: " + folder.toStdString());

    try {
        kit::WriteFileAtomically(std::filesystem::u8path(path), text);
    } catch (const std::runtime_error& e) {
        // The message is rewrapped to name the path; the atomic write leaves any earlier file in
        // place.
        throw std::runtime_error("Failed to save osc settings to " + path + ": " + e.what());
    }
}

} // namespace vand::osc
