#pragma once

// A large change log of the demo show for the benchmarks: many events in
// its first song.

#include <filesystem>
#include <string>

#include "CL/ChangeLog.h"
#include "CL/Events.h"
#include "cmn/Types.h"
#include "kit/File.h"
#include "kit/Json.h"

namespace vand::bench {

// The bytes of the demo show's change log in `show` with `events` events
// added to `song` (1: the song shown at start), spread over song 1's bars, as `version`, without indentation
// (a million markers take some 55 MB). No marker takes the identifier of
// one of the demo show's own events.
inline std::string LargeLogBytes(const std::filesystem::path& show, int events, bool mixed, cmn::VANDVersion version,
                                 const std::string& songNumber = "1")
{
    CL::ChangeLog log(show / "Demo Show-1.0.logdata", {});
    CL::SongLog& song = log.GetOrCreateSongLog(songNumber);
    constexpr UInt32 kFirst = 1000;
    constexpr UInt32 kSpan = 22000;
    for (int i = 0; i < events; ++i) {
        const UInt32 tick = kFirst + static_cast<UInt32>(static_cast<long long>(i) * kSpan / events);
        const std::string n = std::to_string(i);
        switch (mixed ? i % 3 : 0) {
        case 0:
            song.Add(CL::Marker(tick, "M" + n, "LM" + n));
            break;
        case 1:
            song.Add(CL::Caesura(tick, "N" + n, 0));
            break;
        default:
            song.Add(CL::Osc(tick, "S" + n, CL::OscProperties("/cue/" + n, "NETWORK0")));
            break;
        }
    }
    if (mixed) {
        // Regions never overlap: one kind after another, 5 ticks each.
        for (UInt32 t = kFirst, j = 0; t + 5 < kFirst + kSpan; t += 10, ++j) {
            const std::string n = std::to_string(j);
            switch (j % 7) {
            case 0:
                song.Add(CL::Vamp(t, t + 5, "V" + n, 0));
                break;
            case 1:
                song.Add(CL::Repeat(t, t + 5, "A" + n, 2));
                break;
            case 2:
                song.Add(CL::Cut(t, t + 5, "B" + n, 0));
                break;
            case 3:
                song.Add(CL::Transpose(t, t + 5, "C" + n, 1));
                break;
            case 4:
                song.Add(CL::TempoScale(t, t + 5, "D" + n, 1.1));
                break;
            case 5:
                song.Add(CL::Click(t, t + 5, "L" + n, 8));
                break;
            default:
                song.Add(CL::Fermata(t, t + 5, "M" + n, 0));
                break;
            }
        }
    }
    log.SetVersion(version);
    rapidjson::Document document;
    kit::json::Parse(document, log.ToJson());
    return kit::json::Write(document);
}

// The same written into `show` as that version's file, whose path it returns.
inline std::filesystem::path WriteLargeLog(const std::filesystem::path& show, int events, bool mixed,
                                           cmn::VANDVersion version, const std::string& songNumber = "1")
{
    const std::filesystem::path file = show / CL::ChangeLog::MakeFileName("Demo Show", version);
    kit::WriteFileAtomically(file, LargeLogBytes(show, events, mixed, version, songNumber));
    return file;
}

} // namespace vand::bench
