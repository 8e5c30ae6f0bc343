/*
 * Implements the client side of a sound-effect player: each command emits one signal carrying the
 * player's id, while construction and queries also send a promise and block on its future through
 * Await. Await bounds each wait by the mediator's answer time limit and turns a timeout or a
 * broken promise into an SfxException that names the operation. The constructor connects itself to
 * the mediator directly before its single emission, so registration runs on the constructing
 * thread. SfxData keeps each distinct answer in a deque so that the reference it returns stays
 * valid.
 */
#include "sfx/SfxPlayerProxy.h"

#include "sfx/SfxFileInterface.h"
#include "sfx/SfxPlayerConnectionMediator.h"
#include "sfx/SfxPlayerIds.h"

#include <QThread>

#include <chrono>

namespace vand::audio {

using vand::audio::sfx::SfxDto;

namespace {

// Pause between the Done round trips of WaitUntilDone.
constexpr unsigned long kDonePollMs = 100;

// Waits for the controller's answer within the mediator's time limit. What
// the controller threw is thrown as it is; no answer in time, or a request
// dropped unanswered, is an SfxException that names the operation.
template <class T>
T Await(std::future<T>& answer, qulonglong id, const char* operation)
{
    // Prefix of every error, e.g. "Sound effect player 7, Volume: ".
    const std::string where = "Sound effect player " + std::to_string(id) + ", " + operation + ": ";
    const auto limit = SfxPlayerConnectionMediator::AnswerTimeLimit();
    if (answer.wait_for(limit) != std::future_status::ready) {
        throw SfxException(where + "the player controller did not answer within " + std::to_string(limit.count())
                           + " ms.");
    }
    // get rethrows whatever exception the controller set on the promise; only std::future_error,
    // which comes from a promise destroyed without a value, is translated here.
    try {
        return answer.get();
    } catch (const std::future_error&) {
        throw SfxException(where + "the player controller dropped the request.");
    }
}

// Equal in every field, the event id and the active intervals included.
bool SameRecord(const SfxDto& a, const SfxDto& b)
{
    // operator== alone does not decide: the event id and the interval count are checked too, and
    // equal counts let the loop index both lists in step.
    if (!(a == b) || a.eventId() != b.eventId() || a.activeIntervals().size() != b.activeIntervals().size())
        return false;
    for (std::size_t i = 0; i < a.activeIntervals().size(); ++i) {
        // An interval that is not a SongInterval, or is null, makes the records unequal, even when
        // both sides hold the same kind.
        const auto* x = dynamic_cast<const SongInterval*>(a.activeIntervals()[i].get());
        const auto* y = dynamic_cast<const SongInterval*>(b.activeIntervals()[i].get());
        if (!x || !y || x->type() != y->type() || x->index() != y->index() || x->start() != y->start()
            || x->end() != y->end())
            return false;
    }
    return true;
}

} // namespace

SfxPlayerProxy::SfxPlayerProxy(SfxDto record, QObject* parent)
    : QObject(parent)
    , id_(detail::NextSfxPlayerId())
{
    // The promise is held by shared_ptr so it can travel through the signal and live as long as
    // the mediator keeps it; only the future stays here.
    auto created = std::make_shared<std::promise<void>>();
    std::future<void> answer = created->get_future();
    // Direct: the mediator connects this proxy on its own thread, and its
    // refusal leaves this constructor.
    connect(this, &SfxPlayerProxy::createSfxPlayerImpl, SfxPlayerConnectionMediator::instance(),
            &SfxPlayerConnectionMediator::registerSfxPlayerProxy, Qt::DirectConnection);
    emit createSfxPlayerImpl(this, id_, std::move(record), std::move(created));
    // The future is awaited in this frame, so a refusal or timeout leaves the constructor as an
    // exception and no proxy is created.
    Await(answer, id_, "create");
}

SfxPlayerProxy::~SfxPlayerProxy() = default;

qulonglong SfxPlayerProxy::id() const
{
    return id_;
}

template <class T, class Ask>
T SfxPlayerProxy::ask_(const char* operation, Ask&& ask) const
{
    // The future is taken before the promise is handed to the lambda, so this frame keeps no
    // reference to the promise; the promise breaks once every receiver has dropped it unanswered.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    ask(std::move(promise));
    return Await(answer, id_, operation);
}

void SfxPlayerProxy::Play(double)
{
    emit playSfx(id_);
}

void SfxPlayerProxy::Stop(bool isUrgent)
{
    emit stopSfx(id_, isUrgent);
}

void SfxPlayerProxy::Stop()
{
    emit stopSfx(id_, false);
}

void SfxPlayerProxy::SetOutputDevice(const wchar_t* deviceId)
{
    // A null device id is sent as an empty string.
    emit setOutputDevice(id_, deviceId != nullptr ? std::wstring(deviceId) : std::wstring());
}

void SfxPlayerProxy::SetVolume(float volume)
{
    emit setVolume(id_, volume);
}

float SfxPlayerProxy::Volume()
{
    return ask_<float>("Volume", [this](std::shared_ptr<std::promise<float>> p) { emit volume(id_, std::move(p)); });
}

void SfxPlayerProxy::SetReverb(float reverb)
{
    emit setReverb(id_, reverb);
}

void SfxPlayerProxy::SetPan(float pan)
{
    emit setPan(id_, pan);
}

void SfxPlayerProxy::SetSfxPath(const std::string& path)
{
    emit setSfxPath(id_, path);
}

void SfxPlayerProxy::ReplaceSfxData(const SfxDto& other)
{
    emit replaceSfxData(id_, other);
}

float SfxPlayerProxy::GetDuration()
{
    return ask_<float>("GetDuration",
                       [this](std::shared_ptr<std::promise<float>> p) { emit getDuration(id_, std::move(p)); });
}

void SfxPlayerProxy::FadeTo(float volume, unsigned int milliseconds)
{
    // The volume is widened to double to match the signal's parameter.
    emit fadeRequested(id_, static_cast<double>(volume), milliseconds);
}

bool SfxPlayerProxy::Done()
{
    return ask_<bool>("Done", [this](std::shared_ptr<std::promise<bool>> p) { emit done(id_, std::move(p)); });
}

void SfxPlayerProxy::WaitUntilDone()
{
    // The signal goes first and polling follows; each poll is a full Done round trip, which can
    // throw on timeout and end the wait early.
    emit waitUntilDone(id_);
    while (!Done())
        QThread::msleep(kDonePollMs);
}

bool SfxPlayerProxy::PlaysSameSfx(const SfxDto& other)
{
    return ask_<bool>("PlaysSameSfx", [this, &other](std::shared_ptr<std::promise<bool>> p) {
        emit playsSameSfx(id_, other, std::move(p));
    });
}

const SfxDto& SfxPlayerProxy::SfxData() const
{
    // const_cast is needed because emitting a signal requires a non-const object.
    auto* self = const_cast<SfxPlayerProxy*>(this);
    SfxDto answer = ask_<SfxDto>(
        "SfxData", [self](std::shared_ptr<std::promise<SfxDto>> p) { emit self->sfxData(self->id_, std::move(p)); });
    // The lock covers only the deque, so concurrent callers wait for their answers in parallel.
    std::lock_guard lock(answersLock_);
    // A linear search returns a reference handed out earlier when its record matches, so repeated
    // calls against an unchanged record do not grow the deque.
    for (const SfxDto& earlier : answers_) {
        if (SameRecord(earlier, answer))
            return earlier;
    }
    // emplace_back on a deque never moves existing elements, so references returned earlier stay
    // valid.
    return answers_.emplace_back(std::move(answer));
}

} // namespace vand::audio
