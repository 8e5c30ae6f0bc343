// The player controller's playback commands and its upkeep of the
// active-audio list. Rows follow the runs the controller starts: a row is
// added (or marked playing) when a run starts, and goes, or stays not playing
// when pinned, once every run started on its player has reported its end. A
// late end of a run that a restart replaced therefore leaves the new run's
// row alone.

#include "sfx/SfxPlayerControllerImpl.h"

#include <algorithm>

#include "SfxPlayerControllerParts.h"

#include "DeviceControlWin32Impl.h"
#include "kit/Log.h"
#include "sfx/ActiveAudioListModel.h"
#include "sfx/DecodedAudioFile.h"
#include "sfx/SfxPlayerIds.h"
#include "sfx/SfxPlayerImpl.h"

#include <QUuid>

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vand::audio {

using vand::audio::sfx::SfxDto;
using vand::sfx::ActiveAudioListModel;
using vand::sfx::CustomAudioException;

namespace {

// A row whose progress is above this resumes there.
constexpr double kResumeFrom = 2.220446049250313e-16;

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The whole text as a decimal player id; nothing when it is not one.
std::optional<unsigned long long> DecimalId(const std::string& text)
{
    unsigned long long value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, 10);
    // The whole text must be used: "42" gives 42, "42a" stops at 'a', "-1" fails on the sign of an
    // unsigned value, and a 30-digit id is out of range; each of the last three gives nothing.
    if (text.empty() || error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// The record a user audio file plays with: what the parameters say, as the
// record's types hold them.
SfxDto CustomRecord(const CustomAudioParameters& parameters, const std::string& eventId)
{
    // Narrows volume, reverb and pan to float and the fades to 16 bits; play runs
    // CheckCustomParameters first, so its fades of at most 65535 pass unchanged.
    return SfxDto::builder()
        .name(parameters.name().toStdString())
        .effectPath(parameters.file().toStdString())
        .repeats(parameters.repeats())
        .type(SfxType::USER_PROVIDED)
        .volume(static_cast<float>(parameters.volume()))
        .reverb(static_cast<float>(parameters.reverb()))
        .pan(static_cast<float>(parameters.pan()))
        .fadeIn(static_cast<std::uint16_t>(parameters.fadeIn()))
        .fadeOut(static_cast<std::uint16_t>(parameters.fadeOut()))
        .eventId(eventId)
        .build();
}

void CheckCustomParameters(const CustomAudioParameters& parameters)
{
    constexpr std::uint32_t kMaxFade = std::numeric_limits<std::uint16_t>::max();
    const double volume = parameters.volume();
    // Volume must be finite and at least 0, reverb and pan only finite, and each fade at most
    // 65535; a fadeIn of 70000 throws before any player is looked at.
    if (!std::isfinite(volume) || volume < 0.0 || !std::isfinite(parameters.reverb())
        || !std::isfinite(parameters.pan()) || parameters.fadeIn() > kMaxFade || parameters.fadeOut() > kMaxFade) {
        throw CustomAudioException("error",
                                   "The audio file " + parameters.file().toStdString()
                                       + " was not played: its volume, reverb, pan or fades are out of range.");
    }
}

} // namespace

// Whether the sound server has an output is known a moment after the program
// asks, later on a busy machine. While it is not known to have one, a play is
// taken and waits for the server's answer, which comes back to the event
// loop: the play starts then, or is refused and reported. So a play is
// answered the same whenever it comes, and one made before the answer is
// never said to play while nothing can be heard.
bool SfxPlayerControllerImpl::playOrWait_(unsigned long long playerId, PlayerEntry& entry, double position)
{
    // A play while one waits is answered with it.
    if (entry.waiting) {
        // Further plays only count up and keep the first play's position; a later refusal reports
        // once per counted play.
        ++entry.waiting->plays;
        return true;
    }
    // A loading file keeps the play as a wait with its position and a place in waitOrder_;
    // outputsAnswered_ passes over it until the file is Ready.
    switch (entry.file->state) {
    case FileEntry::State::Loading:
        entry.waiting = PlayerEntry::Waiting{position, 1, ++waitOrder_};
        return true;
    case FileEntry::State::Failed:
        report_(entry.file->failurePriority, entry.file->failureMessage, Text(entry.file->key));
        return false;
    case FileEntry::State::Ready:
        break;
    }
    // Behind plays that wait for the answer, a play waits with them.
    if (!outputsAsked_ && DeviceControlWin32Impl::OutputDevicesNow() == OutputDevices::Some)
        return startRun_(playerId, entry, position);
    // True means the play was taken: outputsAnswered_ later starts the run or refuses it.
    entry.waiting = PlayerEntry::Waiting{position, 1, ++waitOrder_};
    askOutputs_();
    return true;
}

void SfxPlayerControllerImpl::startWaiting_(unsigned long long playerId, PlayerEntry& entry)
{
    if (outputsAsked_ || DeviceControlWin32Impl::OutputDevicesNow() != OutputDevices::Some) {
        askOutputs_();
        return;
    }
    // The wait comes off before the run starts, so the entry is not seen waiting once it plays;
    // the caller must hold a wait, because it is read here without a check.
    const double position = std::exchange(entry.waiting, std::nullopt)->position;
    startRun_(playerId, entry, position);
}

void SfxPlayerControllerImpl::askOutputs_()
{
    // At most one ask is outstanding, and every wait made meanwhile is answered by its single
    // reply.
    if (outputsAsked_)
        return;
    outputsAsked_ = true;
    // The worker may block for up to kAnswerWait, so it runs on answerPool_; a listing that throws
    // counts as no devices, so the Ready waiters are refused.
    answerPool_->start([this] {
        bool some = false;
        try {
            // Asks again when no list is known, so a server that has just
            // started is heard.
            some = !DeviceControlWin32Impl::WaitForOutputDevices().empty();
        } catch (const std::exception& e) {
            kit::Log(kit::LogLevel::Error, "sfx", std::string("The output devices could not be listed: ") + e.what());
        }
        // Queued back, so outputsAnswered_ runs on the controller's thread under guarded_.
        QMetaObject::invokeMethod(
            this, [this, some] { guarded_("play", [&] { outputsAnswered_(some); }); }, Qt::QueuedConnection);
    });
}

void SfxPlayerControllerImpl::outputsAnswered_(bool some)
{
    // Cleared first, so a play made by a listener during this answer asks the server afresh.
    outputsAsked_ = false;
    // Only Ready waiters are answered, earliest wait first: order 3 on player 7 starts before
    // order 5 on player 2, whatever the map's order.
    std::vector<unsigned long long> waiting;
    for (const auto& [playerId, entry] : players_) {
        if (entry.waiting && entry.file->state == FileEntry::State::Ready)
            waiting.push_back(playerId);
    }
    std::sort(waiting.begin(), waiting.end(), [this](unsigned long long a, unsigned long long b) {
        return players_.at(a).waiting->order < players_.at(b).waiting->order;
    });
    // Refusals are said once the entries are settled: a listener may play again.
    std::vector<std::pair<unsigned long long, int>> refused;
    for (unsigned long long playerId : waiting) {
        // Looked up again and skipped once it is no longer waiting, since an earlier start emits
        // signals whose listeners may stop or remove this player.
        const auto it = players_.find(playerId);
        if (it == players_.end() || !it->second.waiting)
            continue;
        PlayerEntry& entry = it->second;
        const PlayerEntry::Waiting play = *std::exchange(entry.waiting, std::nullopt);
        if (some) {
            startRun_(playerId, entry, play.position);
            continue;
        }
        // A refused wait with no run of its own ends its row; a player still playing keeps its
        // row.
        if (entry.runs == 0)
            rowEnded_(playerId);
        refused.emplace_back(playerId, play.plays);
    }
    // Reported after the loop, so a listener that plays again finds the entries settled.
    for (const auto& [playerId, plays] : refused) {
        const auto it = players_.find(playerId);
        // A player gone by now leaves the event id empty; there is one error per counted play, so
        // three plays made while waiting give three reports.
        const QString eventId = it != players_.end() ? Text(it->second.player->SfxData().eventId()) : QString();
        for (int i = 0; i < plays; ++i)
            outputFailed_(playerId, eventId);
    }
}

bool SfxPlayerControllerImpl::startRun_(unsigned long long playerId, PlayerEntry& entry, double position)
{
    // Play may emit playRefused or outputFailed before it returns; the direct connections set
    // these locals and are cut right after Play.
    bool refused = false;
    bool noOutput = false;
    const auto refusal = connect(
        entry.player.get(), &SfxPlayerImpl::playRefused, this, [&refused] { refused = true; }, Qt::DirectConnection);
    // Reported by outputFailed_.
    const auto failure = connect(
        entry.player.get(), &SfxPlayerImpl::outputFailed, this, [&noOutput] { noOutput = true; }, Qt::DirectConnection);
    entry.player->Play(position);
    disconnect(refusal);
    disconnect(failure);
    const SfxDto& record = entry.player->SfxData();
    if (refused) {
        report_(QStringLiteral("warning"),
                QStringLiteral("The sound effect %1 was not played: every voice is busy.").arg(Text(record.name())),
                Text(record.eventId()));
    }
    // A refused play counts no run, and with no earlier run left its row ends.
    if (refused || noOutput) {
        if (entry.runs == 0)
            rowEnded_(playerId);
        return false;
    }
    // One count per started run; runEnded_ takes one off per end, and the row ends only at zero.
    ++entry.runs;
    emit playingSfx(playerId, Text(record.eventId()));
    const QString path = Text(record.effectPath());
    // A custom player's row is titled by its file path, any other by its record's name; progress
    // starts at the position played from.
    activeAudio_->addOrPlayTrack(playerId, entry.custom ? path : Text(record.name()), path, record.volume(),
                                 entry.file->reader->Duration(), position, true, false);
    return true;
}

bool SfxPlayerControllerImpl::play(unsigned long long playerId)
{
    const auto it = players_.find(playerId);
    if (it == players_.end()) {
        report_(QStringLiteral("error"), Text(NoPlayer_(playerId)), QStringLiteral("play"));
        return false;
    }
    PlayerEntry& entry = it->second;
    // A stopped row at progress 0.4 resumes at 0.4, and a running player restarts from 0; a
    // waiting one keeps its first position, since playOrWait_ only counts the play.
    double position = 0.0;
    if (!entry.waiting) {
        if (entry.runs > 0)
            entry.player->Restart();
        else if (activeAudio_->progress(playerId) > kResumeFrom)
            position = activeAudio_->progress(playerId);
    }
    return playOrWait_(playerId, entry, position);
}

unsigned long long SfxPlayerControllerImpl::play(const std::string& id)
{
    if (players_.empty())
        guarded_("reload", [this] { reload_(); });
    // Matches are gathered first and played after the walk over players_.
    std::vector<unsigned long long> matches;
    for (const auto& [playerId, entry] : players_) {
        const SfxDto& record = entry.player->SfxData();
        if (record.name() == id || record.eventId() == id)
            matches.push_back(playerId);
    }
    // The last match that was taken, in gathered order; 0 when each was refused, and no decimal
    // fallback follows a match.
    unsigned long long played = 0;
    for (unsigned long long playerId : matches) {
        PlayerEntry& entry = players_.at(playerId);
        if (entry.runs > 0)
            entry.player->Restart();
        if (playOrWait_(playerId, entry, 0.0))
            played = playerId;
    }
    if (!matches.empty())
        return played;

    // Only text that matches no name or event is read as an id: "12" plays player 12, which
    // reports itself when missing.
    const std::optional<unsigned long long> number = DecimalId(id);
    if (!number) {
        kit::Log(kit::LogLevel::Debug, "sfx",
                 "Invalid request from OSC: cannot play sound effect player with event id " + id);
        return 0;
    }
    if (play(*number))
        return *number;
    kit::Log(kit::LogLevel::Debug, "sfx", "Invalid sound effect id");
    return 0;
}

void SfxPlayerControllerImpl::play(const CustomAudioParameters& parameters)
{
    CheckCustomParameters(parameters);
    const SfxDto wanted = CustomRecord(parameters, std::string());
    // Idle means user-provided, with no run and no wait, and the same sound by PlaysSameSfx; every
    // idle match plays, and only when there is none is a new player made.
    std::vector<unsigned long long> idle;
    for (const auto& [playerId, entry] : players_) {
        if (entry.player->SfxData().type() == SfxType::USER_PROVIDED && entry.runs == 0 && !entry.waiting
            && entry.player->PlaysSameSfx(wanted))
            idle.push_back(playerId);
    }
    for (unsigned long long playerId : idle)
        playOrWait_(playerId, players_.at(playerId), 0.0);
    if (!idle.empty())
        return;
    const unsigned long long playerId = createCustomAudioPlayer(parameters);
    playOrWait_(playerId, players_.at(playerId), 0.0);
}

unsigned long long SfxPlayerControllerImpl::createCustomAudioPlayer(const CustomAudioParameters& parameters)
{
    const std::shared_ptr<FileEntry> file = userFile_(parameters.file().toStdString());
    // A new user-audio player gets a fresh UUID text as its event id and the next process-wide
    // player id.
    return addPlayer_(CustomRecord(parameters, QUuid::createUuid().toString().toStdString()), file,
                      detail::NextSfxPlayerId(), true);
}

void SfxPlayerControllerImpl::stop(bool isUrgent)
{
    // Waits are dropped first, so a later server answer starts nothing; rows are left to the runs'
    // ends.
    for (auto& [playerId, entry] : players_) {
        entry.waiting.reset();
        entry.player->Stop(isUrgent);
    }
}

void SfxPlayerControllerImpl::stop()
{
    stop(false);
}

void SfxPlayerControllerImpl::stop(unsigned long long playerId)
{
    const auto it = players_.find(playerId);
    if (it == players_.end()) {
        report_(QStringLiteral("error"), Text(NoPlayer_(playerId)), QStringLiteral("stop"));
        return;
    }
    it->second.waiting.reset();
    it->second.player->Stop();
}

void SfxPlayerControllerImpl::stop(const std::string& id)
{
    std::vector<unsigned long long> matches;
    for (const auto& [playerId, entry] : players_) {
        const SfxDto& record = entry.player->SfxData();
        if (record.name() == id || record.eventId() == id)
            matches.push_back(playerId);
    }
    for (unsigned long long playerId : matches)
        stop(playerId);
    if (!matches.empty())
        return;
    // As in play by text: only when no name or event matches is the text read as a decimal id.
    const std::optional<unsigned long long> number = DecimalId(id);
    if (!number) {
        kit::Log(kit::LogLevel::Debug, "sfx",
                 "Invalid request from OSC: cannot stop sound effect player with id " + id);
        return;
    }
    stop(*number);
}

void SfxPlayerControllerImpl::stop(const CustomAudioParameters& parameters)
{
    // Unchecked by CheckCustomParameters; every user-provided player that PlaysSameSfx matches
    // stops, whether playing or idle.
    const SfxDto wanted = CustomRecord(parameters, parameters.file().toStdString());
    std::vector<unsigned long long> matches;
    for (const auto& [playerId, entry] : players_) {
        if (entry.player->SfxData().type() == SfxType::USER_PROVIDED && entry.player->PlaysSameSfx(wanted))
            matches.push_back(playerId);
    }
    for (unsigned long long playerId : matches)
        stop(playerId);
}

void SfxPlayerControllerImpl::FadeTo(std::string eventId, float volume, float milliseconds)
{
    // Either value failing IsLevel_, or a time above unsigned int such as 5e9, is refused, so the
    // cast below is defined.
    if (!IsLevel_(volume) || !IsLevel_(milliseconds)
        || milliseconds > static_cast<float>(std::numeric_limits<unsigned int>::max())) {
        report_(QStringLiteral("warning"),
                QStringLiteral("The fade of %1 to %2 over %3 ms was refused: a level and a time must be real "
                               "amounts of at least 0.")
                    .arg(Text(eventId))
                    .arg(volume)
                    .arg(milliseconds),
                QStringLiteral("FadeTo"));
        return;
    }
    const auto named = eventIds_.find(eventId);
    // eventIds_ may still name a player that is gone, which is reported like an unknown event.
    if (named == eventIds_.end() || !players_.count(named->second)) {
        report_(QStringLiteral("error"),
                QStringLiteral("No sound effect player plays the event %1.").arg(Text(eventId)),
                QStringLiteral("FadeTo"));
        return;
    }
    players_.at(named->second).player->FadeTo(volume, static_cast<unsigned int>(milliseconds));
}

void SfxPlayerControllerImpl::SetPosition(unsigned long long playerId, double position)
{
    const auto it = players_.find(playerId);
    // A non-finite position or an unknown id is ignored; the range 0 to 1 is not checked here.
    if (it != players_.end() && std::isfinite(position))
        it->second.player->SetPosition(position);
}

// Slots ------------------------------------------------------------------------

void SfxPlayerControllerImpl::onPlaySfx(qulonglong playerId)
{
    guarded_("play", [&] { play(static_cast<unsigned long long>(playerId)); });
}

void SfxPlayerControllerImpl::onStopSfx(qulonglong playerId, bool isUrgent)
{
    guarded_("stop", [&] {
        // A non-urgent stop goes through stop(id), which reports an unknown id; an urgent one
        // stops through entry_.
        if (!isUrgent) {
            stop(static_cast<unsigned long long>(playerId));
            return;
        }
        PlayerEntry& entry = entry_(playerId);
        entry.waiting.reset();
        entry.player->Stop(true);
    });
}

void SfxPlayerControllerImpl::onFadeRequested(qulonglong playerId, double volume, uint duration)
{
    if (!IsLevel_(volume)) {
        report_(QStringLiteral("warning"),
                QStringLiteral("The fade of player %1 to %2 was refused: a level must be a real amount of at least 0.")
                    .arg(playerId)
                    .arg(volume),
                QStringLiteral("FadeTo"));
        return;
    }
    guarded_("FadeTo", [&] { player_(playerId).FadeTo(static_cast<float>(volume), duration); });
}

void SfxPlayerControllerImpl::restart(qulonglong playerId)
{
    guarded_("restart", [&] {
        // Restarts and plays from 0, never from the row's progress; a waiting player only counts
        // one more play.
        PlayerEntry& entry = entry_(playerId);
        entry.player->Restart();
        playOrWait_(playerId, entry, 0.0);
    });
}

void SfxPlayerControllerImpl::onPlayerDone(QString eventId)
{
    const auto named = eventIds_.find(eventId.toStdString());
    const auto it = named == eventIds_.end() ? players_.end() : players_.find(named->second);
    if (it == players_.end()) {
        report_(QStringLiteral("error"), QStringLiteral("No sound effect player plays the event %1.").arg(eventId),
                QStringLiteral("onPlayerDone"));
        return;
    }
    // A done while a run is counted or a play waits leaves the row to runEnded_ or
    // outputsAnswered_.
    if (it->second.runs == 0 && !it->second.waiting)
        rowEnded_(it->first);
}

void SfxPlayerControllerImpl::onProgress(double progress)
{
    // sender() is the emitting player; retiring players stay in idsByPlayer_ until their last run
    // ends.
    const auto it = idsByPlayer_.find(sender());
    if (it != idsByPlayer_.end())
        activeAudio_->setData(it->second, progress, ActiveAudioListModel::ProgressRole);
}

void SfxPlayerControllerImpl::onIsPinnedChanged(qulonglong playerId, bool isPinned)
{
    if (isPinned)
        return;
    // The list announces the change from inside its own write of the row, so
    // the row goes once that write is over.
    QMetaObject::invokeMethod(
        this,
        [this, playerId] {
            // Checked when the queued call runs: a player that started playing or waiting
            // meanwhile keeps its row.
            const auto it = players_.find(playerId);
            if (it != players_.end() && (it->second.runs > 0 || it->second.waiting))
                return;
            activeAudio_->removeTrack(playerId);
        },
        Qt::QueuedConnection);
}

// Row upkeep -------------------------------------------------------------------

void SfxPlayerControllerImpl::outputFailed_(unsigned long long playerId, const QString& eventId)
{
    // With the player gone, the event id stands in as its name.
    const auto it = players_.find(playerId);
    const QString name = it != players_.end() ? Text(it->second.player->SfxData().name()) : eventId;
    report_(QStringLiteral("error"),
            QStringLiteral("The sound effect %1 was not played: no audio output can be opened.").arg(name), eventId);
}

void SfxPlayerControllerImpl::runEnded_(unsigned long long playerId)
{
    if (const auto it = players_.find(playerId); it != players_.end()) {
        // Never taken below zero, so an unmatched end leaves the count at 0.
        if (it->second.runs > 0)
            --it->second.runs;
        if (it->second.runs == 0 && !it->second.waiting)
            rowEnded_(playerId);
        return;
    }
    // A retiring player stays here until its last run ends; then its row, its sender mapping and
    // its entry go.
    if (const auto it = retiring_.find(playerId); it != retiring_.end()) {
        if (--it->second.runs > 0)
            return;
        dropRow_(playerId);
        idsByPlayer_.erase(it->second.player.get());
        retiring_.erase(it);
    }
}

void SfxPlayerControllerImpl::rowEnded_(unsigned long long playerId)
{
    // When removeTrack keeps the row, as for a pinned one, it is marked not playing; a player
    // without a row changes nothing.
    if (activeAudio_->contains(playerId) && !activeAudio_->removeTrack(playerId))
        activeAudio_->setData(playerId, false, ActiveAudioListModel::IsPlayingRole);
}

} // namespace vand::audio
