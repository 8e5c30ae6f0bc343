/*
 * Implements a process-wide controller that owns sound-effect players by id, shares one cached
 * reader per effect id or user-file path, and indexes players by event id. reload_ reads the
 * repository records. loadSfx then builds or updates a player for each event on a reader from
 * effectFile_, and prunePlayers drops unlisted players and unused catalogue readers. When a reader
 * signals it is ready, onIsReady finds its FileEntry through filesByReader_ and fileReady_ starts
 * the plays waiting on it; a load failure cancels them and is reported. Mediator slots wrap each
 * operation in guarded_ (commands) or answer_ (queries that fill a promise), and per-player
 * lookups go through entry_, which throws on unknown ids.
 */
#include "sfx/SfxPlayerControllerImpl.h"

#include "SfxPlayerControllerParts.h"

#include "kit/Log.h"
#include "sfx/ActiveAudioListModel.h"
#include "sfx/CatalogueReader.h"
#include "sfx/PackagedVorbisFile.h"
#include "sfx/SfxPlayerConnectionMediator.h"
#include "sfx/SfxPlayerIds.h"
#include "sfx/SfxPlayerImpl.h"
#include "sfx/SfxRepository.h"
#include "sfx/UserAudioFile.h"

#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vand::audio {

using vand::audio::sfx::SfxDto;
using vand::sfx::ActiveAudioListModel;
using vand::sfx::CustomAudioException;

namespace {

// Thread cap of the play and fade pools, so at most 16 tasks run at once on each.
constexpr int kVoices = 16;
// Thrown by userFile_ once both attempts to open a user file have failed; the specific reason is
// reported first.
constexpr char kNotLoadedMessage[] =
    "SFX Files Map does not contain the desired file, likely due to an issue loading the source file.";

// Separates catalogue keys from user-file paths: "door.sfx" and ".sfx" qualify, "sfx" does not.
// The size test keeps compare in range for keys shorter than four characters.
bool IsEffectFileKey(const std::string& key)
{
    return key.size() > 3 && key.compare(key.size() - 4, 4, ".sfx") == 0;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// "catalogue <file> could not be read: <reason>", on one line.
std::string CatalogueFailure(const std::string& reason)
{
    // Trims the reason and collapses every line break, with its surrounding whitespace, into one
    // space: "bad json\n   at 3" becomes "bad json at 3". The file name falls back to
    // manifest.json when no catalogue path is known.
    QString text = QString::fromStdString(reason).trimmed();
    text.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
    const std::optional<std::string> file = vand::sfx::detail::CatalogueFilePath();
    return "catalogue " + file.value_or("manifest.json") + " could not be read: " + text.toStdString();
}

} // namespace

// call_once serialises concurrent first calls, so exactly one controller is built and only the
// first caller's repository pointer is moved from.
SfxPlayerControllerImpl* SfxPlayerControllerImpl::instance(std::unique_ptr<SfxRepository>& repository)
{
    static std::once_flag once;
    static SfxPlayerControllerImpl* controller = nullptr;
    std::call_once(once, [&repository] { controller = new SfxPlayerControllerImpl(std::move(repository)); });
    return controller;
}

SfxPlayerControllerImpl::SfxPlayerControllerImpl(std::unique_ptr<SfxRepository> repository)
    : playPool_(std::make_shared<QThreadPool>())
    , fadePool_(std::make_shared<QThreadPool>())
    , stopPool_(std::make_shared<QThreadPool>())
    , answerPool_(std::make_shared<QThreadPool>())
    , activeAudio_(std::make_shared<ActiveAudioListModel>())
    , repository_(std::move(repository))
{
    // Reading the catalogue may throw; manifest_ then stays empty and catalogueFailure_ keeps the
    // reason, which loadSfx and createSfxPlayer quote when they refuse catalogue effects.
    try {
        manifest_.emplace();
    } catch (const std::exception& e) {
        catalogueFailure_ = CatalogueFailure(e.what());
        kit::Log(kit::LogLevel::Error, "sfx", "The sound-effect " + catalogueFailure_ + ".");
    }
    // Connected directly and before the emit below, so the mediator registers the controller
    // synchronously while the constructor runs; emitting first would reach no one.
    connect(this, &SfxPlayerControllerImpl::sfxPlayerControllerImplCreated, SfxPlayerConnectionMediator::instance(),
            &SfxPlayerConnectionMediator::registerSfxPlayerController, Qt::DirectConnection);
    // Only the play and fade pools get time-critical priority and the voice cap; the stop pool
    // keeps Qt's defaults.
    for (QThreadPool* pool : {playPool_.get(), fadePool_.get()}) {
        pool->setThreadPriority(QThread::TimeCriticalPriority);
        pool->setMaxThreadCount(kVoices);
    }
    // A single thread, so questions to the sound server are answered one after another.
    answerPool_->setMaxThreadCount(1);
    emit sfxPlayerControllerImplCreated(*this);
    // Play, stop and pin changes made on the active-audio list come back to the controller through
    // these signals.
    connect(activeAudio_.get(), &ActiveAudioListModel::playTrack, this, &SfxPlayerControllerImpl::onPlaySfx);
    connect(activeAudio_.get(), &ActiveAudioListModel::stopTrack, this, &SfxPlayerControllerImpl::onStopSfx);
    connect(activeAudio_.get(), &ActiveAudioListModel::isPinnedChanged, this,
            &SfxPlayerControllerImpl::onIsPinnedChanged);
}

SfxPlayerControllerImpl::~SfxPlayerControllerImpl() = default;

std::size_t SfxPlayerControllerImpl::PlayerCount() const
{
    return players_.size() + retiring_.size();
}

// Any priority other than "warning" is logged as an error; the signal carries the priority string
// unchanged.
void SfxPlayerControllerImpl::report_(const QString& priority, const QString& message, const QString& what)
{
    kit::Log(priority == QLatin1String("warning") ? kit::LogLevel::Warning : kit::LogLevel::Error, "sfx",
             message.toStdString());
    emit soundEffectError(priority, message, what);
}

// Only players_ is searched, so a pruned player still finishing a run in retiring_ counts as
// unknown here and the caller gets out_of_range.
SfxPlayerControllerImpl::PlayerEntry& SfxPlayerControllerImpl::entry_(unsigned long long playerId)
{
    const auto it = players_.find(playerId);
    if (it == players_.end())
        throw std::out_of_range(NoPlayer_(playerId));
    return it->second;
}

SfxPlayerImpl& SfxPlayerControllerImpl::player_(unsigned long long playerId)
{
    return *entry_(playerId).player;
}

std::string SfxPlayerControllerImpl::NoPlayer_(unsigned long long playerId)
{
    return "No sound effect player has id " + std::to_string(playerId) + ".";
}

// Rejects NaN, infinities and negatives; zero and values above one pass, so 1.5 is accepted and
// -0.1 refused.
bool SfxPlayerControllerImpl::IsLevel_(double value)
{
    return std::isfinite(value) && value >= 0.0;
}

// Readers --------------------------------------------------------------------

std::shared_ptr<SfxPlayerControllerImpl::FileEntry> SfxPlayerControllerImpl::watch_(
    const std::string& key, std::shared_ptr<DecodedAudioFile> reader)
{
    // The entry is owned by files_ and by players using it; filesByReader_ holds it only weakly,
    // so a dropped entry is not kept alive by the index.
    auto file = std::make_shared<FileEntry>();
    file->key = key;
    file->reader = std::move(reader);
    // Readers announce through this thread's event loop, so nothing is
    // missed by connecting now.
    const std::weak_ptr<FileEntry> weak = file;
    // Entries whose FileEntry is gone are purged before each insertion, so the index does not grow
    // with readers of pruned files.
    std::erase_if(filesByReader_, [](const auto& named) { return named.second.expired(); });
    filesByReader_[file->reader.get()] = weak;
    connect(file->reader.get(), &DecodedAudioFile::isReady, this, &SfxPlayerControllerImpl::onIsReady);
    // The lambda holds a weak pointer, so a failure reported after the entry was dropped is
    // ignored.
    connect(file->reader.get(), &DecodedAudioFile::loadFailed, this,
            [this, weak](const QString& priority, const QString& message) {
                if (const auto f = weak.lock())
                    fileFailed_(*f, priority, message);
            });
    // Callers check files_ first, so this normally inserts; an existing key would be overwritten.
    files_[key] = file;
    return file;
}

// Cached by key: the path is used only when the reader is first created, and a later call with
// another path returns the existing reader.
std::shared_ptr<SfxPlayerControllerImpl::FileEntry> SfxPlayerControllerImpl::effectFile_(const std::string& key,
                                                                                         const std::string& path)
{
    if (const auto it = files_.find(key); it != files_.end())
        return it->second;
    return watch_(key, std::make_shared<PackagedVorbisFile>(path));
}

// The key is the user file's path. Opening is tried twice; the first CustomAudioException is
// swallowed and retried, and the second is reported and rethrown as the generic message. Nothing
// enters files_ because watch_ is never reached.
std::shared_ptr<SfxPlayerControllerImpl::FileEntry> SfxPlayerControllerImpl::userFile_(const std::string& key)
{
    if (const auto it = files_.find(key); it != files_.end())
        return it->second;
    for (int attempt = 1;; ++attempt) {
        try {
            return watch_(key, std::make_shared<UserAudioFile>(key));
        } catch (const CustomAudioException& e) {
            if (attempt == 2) {
                report_(Text(e.Priority()), Text(e.Message()), QString::fromUtf8(e.what()));
                throw CustomAudioException("error", kNotLoadedMessage);
            }
        }
    }
}

// Unknown senders and entries already dropped are ignored.
void SfxPlayerControllerImpl::onIsReady()
{
    // Readers live on this thread and announce through its event loop, so
    // the sender is alive here.
    const auto named = filesByReader_.find(sender());
    if (named == filesByReader_.end())
        return;
    if (const std::shared_ptr<FileEntry> file = named->second.lock())
        guarded_("onIsReady", [&] { fileReady_(*file); });
}

// Every player on this file gets the reader again so its duration is now known. Waiting ids are
// collected first and started afterwards, each looked up again and checked still waiting, so
// starting plays never happens mid-iteration over players_.
void SfxPlayerControllerImpl::fileReady_(FileEntry& file)
{
    file.state = FileEntry::State::Ready;
    emit sfxIsReady(Text(file.key));
    std::vector<unsigned long long> waiting;
    for (auto& [id, entry] : players_) {
        if (entry.file.get() != &file)
            continue;
        entry.player->UseFile(file.reader.get()); // the duration is known now
        if (entry.waiting)
            waiting.push_back(id);
    }
    for (unsigned long long id : waiting) {
        const auto it = players_.find(id);
        if (it != players_.end() && it->second.waiting)
            startWaiting_(id, it->second);
    }
}

// The failure is kept on the entry. Each player on this file loses its pending play, so Done can
// become true for it, and the file key is reported as what failed.
void SfxPlayerControllerImpl::fileFailed_(FileEntry& file, const QString& priority, const QString& message)
{
    file.state = FileEntry::State::Failed;
    file.failurePriority = priority;
    file.failureMessage = message;
    for (auto& [id, entry] : players_) {
        if (entry.file.get() == &file)
            entry.waiting.reset();
    }
    report_(priority, message, Text(file.key));
}

void SfxPlayerControllerImpl::PreloadFile(const std::string& key)
{
    if (files_.count(key))
        return;
    // A ".sfx" key doubles as its own path; any other key is opened as a user file.
    if (IsEffectFileKey(key)) {
        effectFile_(key, key);
        return;
    }
    try {
        userFile_(key);
    } catch (const CustomAudioException&) {
        // Reported by userFile_; nothing is stored.
    }
}

// Loading and pruning --------------------------------------------------------

void SfxPlayerControllerImpl::onSoundEffectsChanged()
{
    // Calls from other threads are re-posted queued to the controller's thread, so reload_ only
    // touches the maps there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &SfxPlayerControllerImpl::onSoundEffectsChanged, Qt::QueuedConnection);
        return;
    }
    guarded_("reload", [this] { reload_(); });
}

// loadSfx runs before prunePlayers on the same records: when event e1 switches effect, loadSfx
// adds a new player and points eventIds_["e1"] at it, and prunePlayers then drops the old player
// because the map no longer names it.
void SfxPlayerControllerImpl::reload_()
{
    if (!repository_)
        throw std::runtime_error("Null pointer for sfx repository");
    const std::vector<SfxDto> records = repository_->Get();
    loadSfx(records);
    prunePlayers(records);
}

// The event id is copied before the record is moved into the player. The lambdas capture playerId,
// so the player's signals are mapped back to ids without a sender lookup.
unsigned long long SfxPlayerControllerImpl::addPlayer_(SfxDto record, const std::shared_ptr<FileEntry>& file,
                                                       unsigned long long playerId, bool custom)
{
    const std::string eventId = record.eventId();
    auto player = std::make_unique<SfxPlayerImpl>(std::move(record), playPool_, stopPool_, fadePool_);
    player->UseFile(file->reader.get());
    connect(player.get(), &SfxPlayerImpl::sfxFinished, this, [this, playerId] { runEnded_(playerId); });
    connect(player.get(), &SfxPlayerImpl::outputFailed, this,
            [this, playerId](const QString& eventId) { outputFailed_(playerId, eventId); });
    connect(player.get(), &SfxPlayerImpl::progress, this, &SfxPlayerControllerImpl::onProgress, Qt::UniqueConnection);
    // The promise is passed by reference, so the answer must be set within the emit; a queued
    // connection would leave it dangling.
    connect(player.get(), &SfxPlayerImpl::sfxFileRequested, this, &SfxPlayerControllerImpl::onSfxFileRequested,
            Qt::DirectConnection);
    idsByPlayer_[player.get()] = playerId;
    // Records without an event id get no index entry. A later player for the same event takes the
    // entry over, which marks the earlier one for pruning.
    if (!eventId.empty())
        eventIds_[eventId] = playerId;
    PlayerEntry entry;
    entry.player = std::move(player);
    entry.file = file;
    entry.custom = custom;
    players_.emplace(playerId, std::move(entry));
    return playerId;
}

void SfxPlayerControllerImpl::loadSfx(const std::vector<SfxDto>& records)
{
    // Records are copied so the effect path can be set. User-provided records, and every record
    // while the catalogue is unread, get no path. For record "Door" of event "e1", which is "Door
    // (e1)".
    for (SfxDto record : records) {
        const QString which = Text(record.name()) + QStringLiteral(" (") + Text(record.eventId()) + QLatin1Char(')');
        const std::optional<std::string> path =
            record.type() == SfxType::USER_PROVIDED || !manifest_ ? std::nullopt : manifest_->path(record.effectId());
        if (!path) {
            // The catalogue's own failure is quoted only when it was unread and the record is not
            // user-provided; otherwise the missing effect is named.
            const QString cause =
                manifest_ || record.type() == SfxType::USER_PROVIDED
                    ? QStringLiteral("the catalogue has no effect \"%1\"").arg(Text(record.effectId()))
                    : QStringLiteral("the sound-effect ") + Text(catalogueFailure_);
            report_(QStringLiteral("error"),
                    QStringLiteral("The sound effect %1 was not loaded: %2.").arg(which, cause),
                    Text(record.eventId()));
            continue;
        }
        record.setEffectPath(*path);
        const std::shared_ptr<FileEntry> file = effectFile_(record.effectId(), *path);
        // An existing player of the same event and effect keeps its id, reader and runs and only
        // takes the new record. A changed effect gets a new player with a fresh id instead.
        if (const auto named = eventIds_.find(record.eventId()); named != eventIds_.end()) {
            const auto it = players_.find(named->second);
            if (it != players_.end() && it->second.player->SfxData().effectId() == record.effectId()) {
                it->second.player->ReplaceSfxData(record);
                continue;
            }
        }
        addPlayer_(std::move(record), file, detail::NextSfxPlayerId(), false);
    }
}

void SfxPlayerControllerImpl::prunePlayers(const std::vector<SfxDto>& records)
{
    // A player stays while its event lists its effect and the event ids map
    // names it for that event.
    std::vector<unsigned long long> gone;
    // Ids are collected first because the removal below extracts nodes from players_.
    for (const auto& [id, entry] : players_) {
        const SfxDto& own = entry.player->SfxData();
        const bool listed = std::any_of(records.begin(), records.end(), [&own](const SfxDto& r) {
            return r.eventId() == own.eventId() && r.effectId() == own.effectId();
        });
        const auto named = eventIds_.find(own.eventId());
        if (!listed || named == eventIds_.end() || named->second != id)
            gone.push_back(id);
    }
    for (unsigned long long id : gone) {
        auto node = players_.extract(id);
        // The event entry is removed only while it still names this id, so a newer player for the
        // same event keeps its mapping.
        const auto named = eventIds_.find(node.mapped().player->SfxData().eventId());
        if (named != eventIds_.end() && named->second == id)
            eventIds_.erase(named);
        retire_(id, std::move(node.mapped()));
    }
    // Readers of ".sfx" keys that no record uses leave the cache; user-file readers stay cached.
    for (auto it = files_.begin(); it != files_.end();) {
        const bool used =
            std::any_of(records.begin(), records.end(), [&it](const SfxDto& r) { return r.effectId() == it->first; });
        if (IsEffectFileKey(it->first) && !used)
            it = files_.erase(it); // players still playing it hold it
        else
            ++it;
    }
}

// Takes the entry by value, so an idle player is deleted when this returns. A player with runs is
// stopped and parked in retiring_ until its runs end, keeping its id mapping.
void SfxPlayerControllerImpl::retire_(unsigned long long playerId, PlayerEntry entry)
{
    entry.waiting.reset();
    if (entry.runs > 0) {
        entry.player->Stop(true);
        retiring_.emplace(playerId, std::move(entry));
        return;
    }
    dropRow_(playerId);
    idsByPlayer_.erase(entry.player.get());
}

// Does nothing when the player has no row; otherwise the pin is cleared before the row is removed.
void SfxPlayerControllerImpl::dropRow_(unsigned long long playerId)
{
    if (!activeAudio_->contains(playerId))
        return;
    activeAudio_->setData(playerId, false, ActiveAudioListModel::IsPinnedRole);
    activeAudio_->removeTrack(playerId);
}

// Players made for others ----------------------------------------------------

void SfxPlayerControllerImpl::createSfxPlayer(qulonglong playerId, SfxDto sfx,
                                              std::shared_ptr<std::promise<void>> playerCreated)
{
    answer_(playerCreated, [&] {
        // Ids of retiring players are refused as well, so a new proxy cannot take the id of a
        // player that is still finishing.
        if (players_.count(playerId) || retiring_.count(playerId))
            throw SfxException("The sound effect player id " + std::to_string(playerId) + " is already taken.");
        std::shared_ptr<FileEntry> file;
        if (sfx.type() == SfxType::USER_PROVIDED) {
            file = userFile_(sfx.effectPath());
        } else {
            if (!manifest_)
                throw SfxException("The sound-effect " + catalogueFailure_ + ".");
            const std::optional<std::string> path = manifest_->path(sfx.effectId());
            if (!path)
                throw SfxException("The sound-effect catalogue has no effect \"" + sfx.effectId() + "\".");
            // The record stays as the client sent it: the client knows its
            // player by it.
            file = effectFile_(sfx.effectId(), *path);
        }
        addPlayer_(std::move(sfx), file, playerId, false);
        // fileReady_ has already run for a ready file and will not announce it to this player, so
        // the client is told here.
        if (file->state == FileEntry::State::Ready)
            emit sfxIsReady(Text(file->key));
    });
}

// Slots of the mediator -------------------------------------------------------

void SfxPlayerControllerImpl::onActiveRepositoryRequested(std::promise<SfxRepository*>* promise)
{
    // A null promise is ignored; the repository stays owned by the controller.
    if (promise)
        promise->set_value(repository_.get());
}

void SfxPlayerControllerImpl::onActiveAudioListRequested(
    std::shared_ptr<std::promise<std::shared_ptr<ActiveAudioListModel>>> promise)
{
    answer_(promise, [this] { return activeAudio_; });
}

void SfxPlayerControllerImpl::onPreloadCustomAudio(QString file)
{
    guarded_("preload", [&] { PreloadFile(file.toStdString()); });
}

// Looks up files_ only, so unknown or pruned keys give null; user files are keyed by path.
void SfxPlayerControllerImpl::onSfxFileRequested(std::string effectId, std::promise<const SfxFileInterface*>& file)
{
    const auto it = files_.find(effectId);
    file.set_value(it == files_.end() ? nullptr : it->second->reader.get());
}

// Per-player operations --------------------------------------------------------

float SfxPlayerControllerImpl::GetDuration(unsigned long long playerId)
{
    return player_(playerId).GetDuration();
}

void SfxPlayerControllerImpl::SetOutputDevice(unsigned long long playerId, const wchar_t* deviceId)
{
    player_(playerId).SetOutputDevice(deviceId);
}

void SfxPlayerControllerImpl::SetVolume(unsigned long long playerId, float volume)
{
    // The player is looked up before the level is checked, so an unknown id is reported ahead of a
    // bad volume. Reverb and pan below are passed on unchecked.
    SfxPlayerImpl& player = player_(playerId);
    if (!IsLevel_(volume))
        throw std::invalid_argument("The volume " + std::to_string(volume) + " is refused: it is no level.");
    player.SetVolume(volume);
}

float SfxPlayerControllerImpl::Volume(unsigned long long playerId)
{
    return player_(playerId).Volume();
}

void SfxPlayerControllerImpl::SetReverb(unsigned long long playerId, float reverb)
{
    player_(playerId).SetReverb(reverb);
}

void SfxPlayerControllerImpl::SetPan(unsigned long long playerId, float pan)
{
    player_(playerId).SetPan(pan);
}

void SfxPlayerControllerImpl::SetSfxPath(unsigned long long playerId, const std::string& path)
{
    player_(playerId).SetSfxPath(path);
}

// A player whose play waits for its file or for the sound server is not done, even while it
// reports itself done.
bool SfxPlayerControllerImpl::Done(unsigned long long playerId)
{
    PlayerEntry& entry = entry_(playerId);
    return !entry.waiting && entry.player->Done();
}

// Polls every 100 ms and blocks the calling thread; it throws out_of_range if the player is pruned
// meanwhile.
void SfxPlayerControllerImpl::WaitUntilDone(unsigned long long playerId)
{
    while (!Done(playerId))
        QThread::msleep(100);
}

bool SfxPlayerControllerImpl::PlaysSameSfx(unsigned long long playerId, const SfxDto& other)
{
    return player_(playerId).PlaysSameSfx(other);
}

// Never empty: an unknown id throws instead.
std::optional<const SfxDto*> SfxPlayerControllerImpl::SfxData(unsigned long long playerId)
{
    return &player_(playerId).SfxData();
}

// Empty for an unknown event or a mapping whose player is gone, unlike the id overload, which
// throws.
std::optional<SfxPlayerInterface*> SfxPlayerControllerImpl::GetPlayer(const std::string& eventId)
{
    const auto named = eventIds_.find(eventId);
    const auto it = named == eventIds_.end() ? players_.end() : players_.find(named->second);
    if (it == players_.end())
        return std::nullopt;
    return it->second.player.get();
}

std::optional<SfxPlayerInterface*> SfxPlayerControllerImpl::GetPlayer(unsigned long long playerId)
{
    return &player_(playerId);
}

std::shared_ptr<ActiveAudioListModel> SfxPlayerControllerImpl::getActiveAudioList()
{
    return activeAudio_;
}

void SfxPlayerControllerImpl::onGetDuration(qulonglong playerId, std::shared_ptr<std::promise<float>> answer)
{
    answer_(answer, [&] { return GetDuration(playerId); });
}

void SfxPlayerControllerImpl::onVolume(qulonglong playerId, std::shared_ptr<std::promise<float>> answer)
{
    answer_(answer, [&] { return Volume(playerId); });
}

void SfxPlayerControllerImpl::onDone(qulonglong playerId, std::shared_ptr<std::promise<bool>> answer)
{
    answer_(answer, [&] { return Done(playerId); });
}

void SfxPlayerControllerImpl::onPlaysSameSfx(qulonglong playerId, SfxDto sfx,
                                             std::shared_ptr<std::promise<bool>> answer)
{
    answer_(answer, [&] { return PlaysSameSfx(playerId, sfx); });
}

void SfxPlayerControllerImpl::onSfxData(qulonglong playerId, std::shared_ptr<std::promise<SfxDto>> answer)
{
    // A copy, so the client never holds a reference into the player's record.
    answer_(answer, [&] { return SfxDto(player_(playerId).SfxData()); });
}

void SfxPlayerControllerImpl::onWaitUntilDone(qulonglong playerId)
{
    // Only checks that the player exists; entry_ throws for an unknown id and guarded_ receives
    // the exception.
    guarded_("WaitUntilDone", [&] { entry_(playerId); });
}

void SfxPlayerControllerImpl::onSetOutputDevice(qulonglong playerId, std::wstring deviceId)
{
    guarded_("SetOutputDevice", [&] { SetOutputDevice(playerId, deviceId.c_str()); });
}

void SfxPlayerControllerImpl::onSetVolume(qulonglong playerId, float volume)
{
    guarded_("SetVolume", [&] { SetVolume(playerId, volume); });
}

void SfxPlayerControllerImpl::onSetReverb(qulonglong playerId, float reverb)
{
    guarded_("SetReverb", [&] { SetReverb(playerId, reverb); });
}

void SfxPlayerControllerImpl::onSetPan(qulonglong playerId, float pan)
{
    guarded_("SetPan", [&] { SetPan(playerId, pan); });
}

void SfxPlayerControllerImpl::onSetSfxPath(qulonglong playerId, std::string path)
{
    guarded_("SetSfxPath", [&] { SetSfxPath(playerId, path); });
}

void SfxPlayerControllerImpl::onReplaceSfxData(qulonglong playerId, SfxDto sfx)
{
    // The new record is taken as sent, without checking the catalogue.
    guarded_("ReplaceSfxData", [&] { player_(playerId).ReplaceSfxData(sfx); });
}

} // namespace vand::audio
