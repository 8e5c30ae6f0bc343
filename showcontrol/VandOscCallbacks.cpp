/*
 * Carries out decoded OSC commands on the player Interface. Most commands first check the show
 * name against the show's OSC name and the song against the current song number. A mismatch drops
 * the command silently, and an empty name matches anything. Multi-step changes hold the engine's
 * commands through HeldCommands. Fades leave as signals with times in milliseconds and clamped
 * levels, and RequestPlayQueudOscEvents is emitted after most plays and continues.
 */
#include "showcontrol/VandOscCallbacks.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "CL/ActiveChangeLog.h"
#include "showcontrol/OscCommand.h"
#include "vand_audio/VolumeType.h"
#include "vand_player_core/Interface.h"

namespace vand {

namespace {

// The engine takes a cue's commands together: taken in part on a busy
// machine, a jump's pause or a song change's load was heard as silence until
// the new place was decoded.
class HeldCommands
{
public:
    explicit HeldCommands(Interface& player)
        : player_(player)
    {
        // The hold starts in the constructor and is released in the destructor, so it ends even
        // when a call in between throws; copying is deleted, so each hold is released once.
        player_.HoldCommands(true);
    }
    ~HeldCommands() { player_.HoldCommands(false); }
    HeldCommands(const HeldCommands&) = delete;
    HeldCommands& operator=(const HeldCommands&) = delete;

private:
    Interface& player_;
};

// A linear level the engine may take: from silence to its highest gain.
float ClampLevel(float level)
{
    if (std::isnan(level))
        throw std::invalid_argument("The OSC level is not a number.");
    // The NaN check comes first because std::clamp lets a NaN through unchanged; for example, -0.3
    // becomes 0.
    return std::clamp(level, 0.0f, static_cast<float>(vand_audio::kMaxGain));
}

float FadeMilliseconds(float seconds)
{
    if (std::isnan(seconds))
        throw std::invalid_argument("The OSC fade time is not a number.");
    // For example, 2.5 seconds gives 2500 ms, and -1 gives 0.
    return std::clamp(seconds, 0.0f, VandOscCallbacks::kMaxFadeSeconds) * 1000.0f;
}

} // namespace

VandOscCallbacks::VandOscCallbacks(std::shared_ptr<Interface> player, std::string showName)
    : QObject(nullptr)
    , player_(std::move(player))
    , showName_(std::move(showName))
    , oscShowName_(osc::ToOscName(showName_))
{
    // Every method uses player_ without a check, so a null player is refused here.
    if (!player_)
        throw std::invalid_argument("The OSC command handler needs a player.");
}

VandOscCallbacks::~VandOscCallbacks() = default;

bool VandOscCallbacks::ShowMatches(const std::string& show) const
{
    return show.empty() || show == oscShowName_;
}

bool VandOscCallbacks::SongMatches(const std::string& song) const
{
    // The song is compared as given against the engine's current song number string.
    const std::string current = player_->GetCurrentSongNumber();
    return song.empty() || song == current;
}

void VandOscCallbacks::Stop(const std::string& show, const std::string& song)
{
    if (!ShowMatches(show) || !SongMatches(song))
        return;
    player_->Stop();
}

void VandOscCallbacks::Play(const std::string& show, const std::string& song)
{
    if (!ShowMatches(show))
        return;
    // The hold covers both branches, including a failed load, and ends at return or on the
    // exception.
    const HeldCommands held(*player_);
    if (SongMatches(song)) {
        // The same song is restarted with Stop then Play instead of being loaded again.
        player_->Stop();
        player_->Play();
        emit RequestPlayQueudOscEvents();
        return;
    }
    try {
        // A missing song is thrown so that it reaches the same report as a failing load.
        if (!player_->SongExists(song))
            throw std::runtime_error("Song " + song + " does not exist.");
        player_->LoadSong(player_->GetActualSongNumber(song));
        player_->Play();
        emit RequestPlayQueudOscEvents();
    } catch (const std::exception& e) {
        // Play is the only command here that reports a failure instead of dropping it.
        Error(e.what(), kPlayErrorContext);
    }
}

void VandOscCallbacks::FadeOut(const std::string& show, const std::string& song, float seconds)
{
    if (!ShowMatches(show) || !SongMatches(song))
        return;
    emit FadeRequested(FadeMilliseconds(seconds));
}

void VandOscCallbacks::FadeTo(const std::string& show, const std::string& song, float seconds, float level,
                              bool gotoNextSong)
{
    if (!ShowMatches(show) || !SongMatches(song))
        return;
    // A NaN time or level throws before the signal, so nothing is emitted.
    emit FadeToRequested(FadeMilliseconds(seconds), ClampLevel(level), gotoNextSong);
}

void VandOscCallbacks::SetVolume(float level)
{
    // Volume takes no show or song, so it applies whatever show is loaded.
    player_->SetVolume(static_cast<double>(ClampLevel(level)));
}

void VandOscCallbacks::Advance(const std::string& show, const std::string& song)
{
    if (!ShowMatches(show) || !SongMatches(song))
        return;
    player_->Continue();
    emit RequestPlayQueudOscEvents();
}

void VandOscCallbacks::Pause(const std::string& show, const std::string& song)
{
    if (!ShowMatches(show) || !SongMatches(song))
        return;
    // The command toggles: paused resumes and asks for the queued events, while playing pauses.
    if (player_->GetIsPaused()) {
        player_->Continue();
        emit RequestPlayQueudOscEvents();
    } else {
        player_->Pause(false);
    }
}

void VandOscCallbacks::EventCommand(const std::string& show, const std::string& song, const std::string& eventId)
{
    if (!ShowMatches(show) || !SongMatches(song))
        return;
    // The current song's own events: the editor's selection may still name
    // the previous song right after a song change.
    const CL::SongLog* songLog = player_->GetSongLog();
    if (!songLog)
        return;
    bool found = false;
    unsigned start = 0;
    unsigned end = 0;
    {
        // Song logs change on this thread only; the lock keeps out the
        // sound-effect calls of other threads while the records are read.
        std::lock_guard lock(CL::ActiveChangeLogMutex());
        // The first event with the id wins.
        for (const cmn::VandEvent* event : songLog->GetAllEvents()) {
            if (event->EventId() == eventId) {
                start = event->start();
                end = event->end();
                found = true;
                break;
            }
        }
    }
    if (!found)
        return;

    const unsigned playhead = player_->GetTickIndex();
    // An event with an end tick acts as a range. For example, with start 100 and end 200, a
    // playhead at 150 continues, and one at 50 jumps to 200.
    if (end != 0) {
        if (start <= playhead && playhead <= end)
            player_->Continue();
        else
            JumpTo(end);
        return;
    }
    // An event without an end tick continues only when the playhead is exactly on its start;
    // otherwise it jumps there.
    if (playhead == start) {
        player_->Continue();
        emit RequestPlayQueudOscEvents();
    } else {
        JumpTo(start);
    }
}

void VandOscCallbacks::JumpTo(unsigned tick)
{
    const HeldCommands held(*player_);
    const std::string current = player_->GetCurrentSongNumber();
    // A tick before the song's audio end is reached by pausing, seeking and continuing; a later
    // tick moves on to the next song.
    if (tick < player_->GetSongAudioEndTick(current)) {
        player_->Pause(false);
        player_->Seek(tick);
        player_->Continue();
        emit RequestPlayQueudOscEvents();
        return;
    }
    // The attacca is read before NextSong, while current still names the song being left; only the
    // value 1 continues the next song at once.
    const unsigned char attacca = player_->GetAttacca(current);
    player_->NextSong();
    if (attacca == 1) {
        player_->Continue();
        emit RequestPlayQueudOscEvents();
    }
}

void VandOscCallbacks::Notification(const osc::OscMessage&)
{
    // The message's content is ignored; only the signal without arguments is emitted.
    emit Notification();
}

} // namespace vand
