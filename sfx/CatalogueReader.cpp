/*
 * Finds and reads the sound-effects manifest, a JSON file under the second generic data location
 * the platform lists, and turns one of its two lists into catalogue entries. ReadCatalogueList
 * returns nothing when the manifest is absent. It throws std::runtime_error when the manifest does
 * not parse or lacks metadata, a supported version or the list. Otherwise it sizes the caller's
 * list from the metadata's count and returns each entry with its path joined onto the manifest's
 * folder.
 */
#include "sfx/CatalogueReader.h"

#include "FileBytes.h"
#include "cmn/VANDVersion.h"

#include <QStandardPaths>
#include <QStringList>

#include "kit/Json.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace vand::sfx::detail {

using vand::audio::SfxType;
namespace fs = std::filesystem;

namespace {

constexpr char kManifestFolder[] = "vand_data/sfx";
constexpr char kManifestFile[] = "manifest.json";

// The folder that holds the manifest, or nothing when the platform names fewer
// than two generic data locations.
std::optional<fs::path> manifestFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (locations.size() < 2)
        return std::nullopt;
    // Index 1, the second location the platform lists, is used; the first is passed over.
    return fs::path(locations.at(1).toStdString()) / kManifestFolder;
}

// "count" / "ambientCount": only a reserve, so a missing or non-integer value
// reserves nothing and the list grows as entries come.
std::size_t reservedSlots(const kit::json::Value& metadata, const char* key)
{
    const kit::json::Value* count = kit::json::Find(metadata, key);
    if (!count || !count->IsInt())
        return 0;
    // A negative count becomes a size no list can have, which Resize refuses.
    return static_cast<std::size_t>(static_cast<std::int64_t>(count->GetInt()));
}

bool supportedVersion(const kit::json::Value& metadata)
{
    // A manifest without a string version counts as 1.0, which falls below the supported range and
    // is refused.
    cmn::FileVersion version(1, 0);
    const kit::json::Value* text = kit::json::Find(metadata, "version");
    if (text && text->IsString())
        version = cmn::FileVersion(std::string(text->GetString(), text->GetStringLength()));
    // Accepts 1.x from 1.1 up: for example 1.1 and 1.9 pass, while 1.0 and 2.0 do not.
    return version >= cmn::FileVersion(1, 1) && version < cmn::FileVersion(2, 0);
}

const kit::json::Value* stringMember(const kit::json::Value& entry, const char* key)
{
    const kit::json::Value* member = kit::json::Find(entry, key);
    return member && member->IsString() ? member : nullptr;
}

std::string text(const kit::json::Value& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

} // namespace

std::optional<std::string> CatalogueFilePath()
{
    const std::optional<fs::path> folder = manifestFolder();
    if (!folder)
        return std::nullopt;
    return (*folder / kManifestFile).string();
}

std::optional<std::vector<CatalogueEntry>> ReadCatalogueList(SfxType type, vand::audio::sfx::SfxVector& list)
{
    const bool primary = type == SfxType::PRIMARY;
    // PRIMARY reads the "sfx" list and its "count"; any other type reads "ambient" and
    // "ambientCount".
    const char* listKey = primary ? "sfx" : "ambient";

    const std::optional<fs::path> folder = manifestFolder();
    std::error_code error;
    // The error_code form of exists does not throw; a filesystem error reads as a missing
    // manifest.
    if (!folder || !fs::exists(*folder / kManifestFile, error)) {
        // Standard output, as the installer's support notes expect.
        std::cout << "No SFX Manifest Found. Returning with no SFX in Manager.\n" << std::flush;
        return std::nullopt;
    }
    const std::string folderText = folder->string();

    // An unreadable file reads as empty text, which does not parse.
    rapidjson::Document document;
    try {
        kit::json::Parse(document, ReadFileBytes(*folder / kManifestFile).value_or(std::string()));
    } catch (const kit::json::Error&) {
        throw std::runtime_error("Error parsing sound effects manifest");
    }

    const kit::json::Value* metadata = kit::json::Find(document, "metadata");
    if (!metadata || !metadata->IsObject())
        throw std::runtime_error("No metadata available for sound effects");

    // The caller's list is resized before the version is checked, so it is already resized when an
    // unsupported version throws.
    list.Resize(reservedSlots(*metadata, primary ? "count" : "ambientCount"));

    if (!supportedVersion(*metadata))
        throw std::runtime_error("Unsupported sfx manifest version");

    const kit::json::Value* entries = kit::json::Find(document, listKey);
    if (!entries || !entries->IsArray())
        throw std::runtime_error("No sound effects available");

    std::vector<CatalogueEntry> read;
    for (const kit::json::Value& entry : entries->GetArray()) {
        const kit::json::Value* id = stringMember(entry, "id");
        const kit::json::Value* name = stringMember(entry, "name");
        const kit::json::Value* file = stringMember(entry, "path");
        if (!id || !name || !file) {
            // The entry number in the message is its index in the list, since every earlier entry
            // was pushed before this one.
            throw std::runtime_error("Invalid sound effects manifest: entry " + std::to_string(read.size()) + " of \""
                                     + listKey + "\" needs the strings \"id\", \"name\" and \"path\"");
        }
        std::string fullPath = folderText + "/" + text(*file);
        // Backslashes anywhere in the joined path become forward slashes, the folder's included:
        // "a\b.wav" under /d/vand_data/sfx gives /d/vand_data/sfx/a/b.wav.
        std::replace(fullPath.begin(), fullPath.end(), '\\', '/');
        read.push_back({text(*id), text(*name), std::move(fullPath)});
    }
    return read;
}

} // namespace vand::sfx::detail
